#!/bin/sh
# Runs one Windows program under Wine for CTest and returns its exit code.
#   run-under-wine.sh [--display] <program.exe> [arguments...]
# --display runs it on a virtual X display (programs that open windows), in a prefix of its own
# whose wineserver ends with the display; such tests must not run in parallel with each other.
# The Wine prefix lives beside the program (IXO_WINE_PREFIX overrides it); for programs without
# windows a persistent wineserver keeps each run fast. Wine writes to files, not pipes: its helper processes keep
# pipes open after the program has ended. The program's output is printed when it fails.
set -u
display=0
if [ "${1:-}" = "--display" ]; then display=1; shift; fi
exe=$1
shift
[ -f "$exe" ] || { echo "run-under-wine: no such program: $exe" >&2; exit 2; }

dir=$(cd "$(dirname "$exe")" && pwd)
name=$(basename "$exe" .exe)
if [ "$display" = 1 ]; then
  export WINEPREFIX="${IXO_WINE_PREFIX:-$dir/wineprefix-x}"
else
  export WINEPREFIX="${IXO_WINE_PREFIX:-$dir/wineprefix}"
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="  # no Mono/Gecko installers, no menus

# Create the prefix once, under a lock: tests run in parallel. On the virtual display no window
# manager runs: Wine's windows are left unmanaged, or every hide waits two seconds for one.
# The prefix counts as made once its marker exists, written after its wineserver has ended: a test
# that saw wineboot's first files and started its program in the prefix would keep that server
# up, and the wait below would last as long as that program.
ready="$WINEPREFIX.ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  IXO_DISPLAY=$display IXO_READY=$ready flock "$WINEPREFIX.lock" sh -c '
    if [ ! -f "$IXO_READY" ]; then
      wineboot -i
      [ "$IXO_DISPLAY" = 1 ] && wine reg add "HKCU\Software\Wine\X11 Driver" /v Managed /d N /f
      wineserver -w && touch "$IXO_READY"
    fi' >"$WINEPREFIX.init.log" 2>&1
fi
[ "$display" = 1 ] || wineserver -p30 >/dev/null 2>&1 || true  # up 30 s after the last program

log="$dir/$name.wine.log"
if [ "$display" = 1 ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'wine "$@"; code=$?; wineserver -w; exit $code' sh "$exe" "$@" >"$log" 2>&1
else
  wine "$exe" "$@" >"$log" 2>&1
fi
code=$?
if [ "$code" -ne 0 ]; then
  echo "run-under-wine: $name exited with $code; the end of its output ($log):"
  tail -n 60 "$log"
else
  grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$log" || true
fi
exit "$code"
