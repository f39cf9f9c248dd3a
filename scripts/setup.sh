#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, and the extra packages
# named as arguments (scripts/setup-bench.sh). Idempotent: when everything is present it only
# checks and returns. Root is needed only when something is missing: as root it installs
# directly, otherwise through sudo when sudo is there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Linux host and core backends
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev libnotify-dev
  libvlc-dev libvlccore-dev vlc-plugin-base vlc-plugin-video-output
  libvlc-bin  # its package trigger writes libVLC's plugin cache: without it every start scans them all
  libarchive-dev  # the updater extracts its archive in the process
  libyuv-dev  # the Linux host converts and scales video frames with it
  libwayland-dev libwayland-bin wayland-protocols  # the video's own Wayland surface (wayland-scanner, presentation-time)
  # tests and demo
  xvfb xauth ffmpeg imagemagick python3 nodejs libarchive-tools curl dbus-x11 procps
  libxtst6  # the end-to-end tests type and click through XTest
  xcompmgr  # the end-to-end tests also watch the video under a compositing manager
  weston  # ... and the shell as a Wayland client of a headless compositor (its screenshooter reads
          # the screen), as do the tests of the video's own Wayland surface
  libglib2.0-bin  # gdbus: the end-to-end tests play the desktop's media controls
  stress-ng  # scripts/stress-suite.sh: a CPU hog beside the tests pinned to a few cores
  locales  # locale sources: the player test compiles a French locale (decimal comma)
  # Windows cross-build and Wine
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
  # packages: the Debian package's checks, the Windows installer
  dpkg-dev lintian desktop-file-utils appstream nsis
  osslsigncode  # optional signing of the Windows programs, checked with a throw-away certificate
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup: missing packages, and installing them needs root (sudo is not installed):" >&2
      echo "setup:   as root: apt-get install ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "setup: installing ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "setup: all packages present"
