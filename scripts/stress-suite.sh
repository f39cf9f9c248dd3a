#!/usr/bin/env bash
# The test groups on a busy machine: each group's tests pinned to a few cores while a CPU hog
# (stress-ng) runs on the same cores, every test repeated until it fails. A test that passes
# here does not depend on which thread wins a race or on how fast the machine is; run it before
# stopping work on anything with threads, timers, child processes or a display.
#
#   scripts/stress-suite.sh [--groups linux,asan,tsan,wine] [--cores 0,1] [--repeat 5]
#                           [--build-jobs N] [--no-build] [-- more ctest arguments]
#
#   --groups      which groups, comma-separated: linux (the Linux build without wine/fuzz, as
#                 scripts/test.sh runs it), asan and tsan (the core under the sanitizers),
#                 wine (the Windows programs under Wine). Default: all four.
#   --cores       the CPUs the tests and the hog share (taskset list). Default: 0,1.
#   --repeat      runs of each test; the first failure stops that test. Default: 5.
#   --build-jobs  parallel jobs of the builds, which run first, unpinned and without the hog.
#                 Default: the number of CPUs.
#   --no-build    run what is built already.
#   after --       passed to every ctest run, e.g. -R VideoPicture.
# Exit status: 0 when every selected group passed every run.
set -euo pipefail
cd "$(dirname "$0")/.."

groups=linux,asan,tsan,wine
cores=0,1
repeat=5
build_jobs=$(nproc)
build=1
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --groups) groups=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --build-jobs) build_jobs=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "stress-suite: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
IFS=, read -r -a selected <<<"$groups"
for group in "${selected[@]}"; do
  case "$group" in linux|asan|tsan|wine) ;; *) echo "stress-suite: unknown group $group" >&2; exit 2 ;; esac
done
if ! command -v stress-ng >/dev/null; then
  echo "stress-suite: stress-ng is missing; run sudo bash scripts/setup.sh" >&2
  exit 1
fi
# nproc counts the CPUs of its own affinity: the tests run as many at once as they have cores.
test_jobs=$(taskset -c "$cores" nproc)

build_group() {
  case "$1" in
    linux) cmake --preset linux >/dev/null && cmake --build --preset linux -j "$build_jobs" ;;
    asan|tsan)
      cmake --preset "linux-$1" -DIXO_CORE_ONLY=ON >/dev/null
      cmake --build --preset "linux-$1" -j "$build_jobs" ;;
    wine)
      cmake --preset linux >/dev/null
      # The Windows test programs, built here rather than by the first test on busy cores.
      CMAKE_BUILD_PARALLEL_LEVEL=$build_jobs cmake --build build/linux --target wine-build ;;
  esac
}

pinned_ctest() {
  taskset -c "$cores" ctest --repeat "until-fail:$repeat" -j "$test_jobs" --output-on-failure "$@" "${extra[@]}"
}

# The same tests scripts/test.sh runs in each group (libVLC's plugins keep allocations for the
# life of the process: leak checks stay off for the vlc tests).
run_group() {
  case "$1" in
    linux) pinned_ctest --test-dir build/linux -LE 'wine|fuzz' ;;
    asan|tsan)
      local status=0
      pinned_ctest --test-dir "build/linux-$1" -LE 'e2e|wine|fuzz|vlc' || status=1
      ASAN_OPTIONS=detect_leaks=0 pinned_ctest --test-dir "build/linux-$1" -L vlc || status=1
      return $status ;;
    wine) pinned_ctest --test-dir build/linux -L wine ;;
  esac
}

if [ "$build" = 1 ]; then
  for group in "${selected[@]}"; do
    echo "== stress-suite: building $group"
    build_group "$group"
  done
fi

hog=
stop_hog() {
  if [ -n "$hog" ]; then
    kill "$hog" 2>/dev/null || true
    wait "$hog" 2>/dev/null || true
    hog=
  fi
}
trap stop_hog EXIT INT TERM

summary=()
failed=0
for group in "${selected[@]}"; do
  echo "== stress-suite: $group on CPUs $cores ($test_jobs tests at once) beside stress-ng, each test up to $repeat runs"
  stress-ng --cpu "$test_jobs" --taskset "$cores" --quiet &
  hog=$!
  start=$SECONDS
  if run_group "$group"; then result=passed; else result=FAILED; failed=1; fi
  stop_hog
  summary+=("$(printf '%-6s %-7s %5d s' "$group" "$result" $((SECONDS - start)))")
done

echo "== stress-suite: CPUs $cores, each test up to $repeat runs"
printf '%s\n' "${summary[@]}"
exit $failed
