#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the Linux build: unit, integration (loopback servers, libVLC on generated media),
#      page-script (node) and end-to-end tests (the shell under Xvfb), and the Debian package
#      (built, checked with lintian, installed with apt, started, removed);
#   2. the portable core's tests again under ASan+UBSan and under TSan, and the Linux host's
#      threads under TSan;
#   3. the Windows cross-build, diver-windows.zip and the installer, and the tests under Wine
#      (a group of their own, the installer's included);
#   4. short libFuzzer runs of every fuzz target (clang).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

# Each group says how long it took, so a slow machine shows where its time goes.
group_started=$SECONDS
group() {
  [ -z "${group_name:-}" ] || echo "== ${group_name}: $((SECONDS - group_started)) s"
  group_name=$1
  group_started=$SECONDS
  [ -z "$group_name" ] || echo "== $group_name"
}
trap 'group ""' EXIT

group "Linux build and tests"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -LE 'wine|fuzz' -j "$jobs"

# The core's tests under AddressSanitizer+UBSan, then under ThreadSanitizer. libVLC's plugins
# keep allocations for the life of the process: leak checks stay off there.
for preset in linux-asan linux-tsan; do
  group "Core tests under $preset"
  cmake --preset "$preset" -DIXO_CORE_ONLY=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -LE 'e2e|wine|fuzz|vlc' -j "$jobs"
  ASAN_OPTIONS=detect_leaks=0 ctest --preset "$preset" -L vlc -j "$jobs"
done

# The Linux host's own threads under ThreadSanitizer: the video picture's, the download
# notice's and the Wayland video layer's (against a headless weston).
group "Linux host threads under linux-tsan"
cmake --preset linux-tsan-host >/dev/null
cmake --build --preset linux-tsan-host -j "$jobs"
ctest --preset linux-tsan-host -j "$jobs"

group "Windows cross-build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --build --preset windows --target package-windows
# The archive the updater installs: DivER.exe at the top, the UI in web/.
bsdtar -tf build/windows/diver-windows.zip | grep -qx 'DivER.exe'
bsdtar -tf build/windows/diver-windows.zip | grep -qx 'web/index.html'
# The installer made from the same files (run under Wine by the test wine_installer).
cmake --build --preset windows --target package-windows-installer

group "Windows tests under Wine"
if ctest --test-dir build/linux -N -L wine | grep -q 'Total Tests: [1-9]'; then
  ctest --test-dir build/linux -L wine --output-on-failure
fi

group "Fuzz smoke runs"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"
