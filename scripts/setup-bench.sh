#!/usr/bin/env bash
# Installs what the benchmarks compare against, beside what scripts/setup.sh installs:
# mpv (the video player of the Linux host benchmark), the desktops that benchmark measures on
# (weston; mutter and kwin-wayland, GNOME's and KDE's compositors, run headless with a virtual
# monitor, xwayland for their X11 clients, python3-gi for the keyboard and pointer the benchmark
# drives through mutter's remote desktop session; the compositing manager for X, xcompmgr, comes
# with setup.sh) and nginx (the reference relay of the relay
# benchmark, started by the benchmark itself on loopback). Not needed to build or test.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
had_nginx=$(dpkg-query -W -f='${Status}' nginx 2>/dev/null | grep -c "install ok installed" || true)
bash "$here/setup.sh" mpv nginx weston mutter kwin-wayland xwayland python3-gi
# The nginx package starts a system nginx on port 80; the benchmark runs its own.
if [ "$had_nginx" = 0 ] && command -v systemctl >/dev/null && systemctl is-active --quiet nginx 2>/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then systemctl disable --now nginx >/dev/null 2>&1 || true
  else sudo systemctl disable --now nginx >/dev/null 2>&1 || true; fi
fi
