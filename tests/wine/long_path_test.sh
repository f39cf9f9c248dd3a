#!/bin/sh
# DivER.exe unzipped deep in a folder tree: its path is over 300 characters (past the classic
# 260-character limit), and it must still find its web\ folder beside it. Wine's own CreateProcess
# stops at 260 characters, so the program is started the way Wine starts a Unix path
# (run-under-wine.sh), with the stand-in WebView2 loader in mode "start": the page asks for its
# start file once, then closes the shell.
#   long_path_test.sh <wine-build folder>
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work="$build/long-path-test"
rm -rf "$work"
deep="$work"
while [ ${#deep} -lt 330 ]; do deep="$deep/dossier-de-paquet-profond"; done
mkdir -p "$deep/web" "$work/data"
cp "$build/src/platform/windows/DivER.exe" "$build/tests-wine/WebView2Loader.dll" "$deep/"
printf '<p>profond</p>' >"$deep/web/index.html"

fail() {
  printf 'FAILED: %s\n' "$1"
  echo "--- coque.log:"; cat "$work/data/coque.log" 2>/dev/null
  echo "--- record:"; cat "$work/data/record.txt" 2>/dev/null
  exit 1
}

# The display prefix of the other DivER tests (they take turns through the same lock).
export IXO_WINE_PREFIX="$build/tests-wine/wineprefix-x"
export WINEPREFIX="$IXO_WINE_PREFIX"
"$here/run-under-wine.sh" --display "$build/tests-wine/winhost_test_win.exe" --gtest_filter=NoSuchTest >/dev/null \
  || fail "the prefix could not be made"
# The Windows form of a Unix path (winepath itself stops at 260 characters): drive Z: is /.
dos() { printf 'Z:%s' "$1" | tr / '\\'; }
export IXO_DATA_DIR="$(dos "$work/data")"
export IXO_TEST_WEBVIEW=start
export IXO_TEST_WEBVIEW_RECORD="$(dos "$work/data")\\record.txt"
# A shell that cannot find what lies beside it waits on its "runtime missing" box: 120 s at most.
if ! timeout 120 "$here/run-under-wine.sh" --display "$deep/DivER.exe"; then
  wineserver -k 2>/dev/null
  fail "DivER.exe did not end with 0"
fi

web="$(dos "$deep")\\web"
[ ${#web} -gt 300 ] || fail "the web folder's path is only ${#web} characters: $web"
grep -qF "interface  chargee depuis $web" "$work/data/coque.log" || fail "web\\ not found at $web"
grep -qF "resource start: 200 OK | Content-Type: text/html; charset=utf-8" "$work/data/record.txt" \
  || fail "the start page was not served"
grep -qF "<p>profond</p>" "$work/data/record.txt" || fail "the start page's content is wrong"
rm -rf "$work"
printf '1 passed: the shell found its web folder at a path of %s characters\n' ${#web}
