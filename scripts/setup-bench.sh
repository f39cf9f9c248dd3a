#!/usr/bin/env bash
# Installs what the benchmarks compare against, beside what scripts/setup.sh installs:
# mpv (the video player of the Linux host benchmark) and nginx (the reference relay of the
# relay benchmark, started by the benchmark itself on loopback). Not needed to build or test.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/setup.sh"

packages=(mpv nginx)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup-bench: missing packages (run as root): ${missing[*]}" >&2
    exit 1
  fi
  echo "setup-bench: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # The package would start a system nginx on port 80; the benchmark runs its own.
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if command -v systemctl >/dev/null && systemctl is-active --quiet nginx 2>/dev/null; then
    systemctl disable --now nginx >/dev/null 2>&1 || true
  fi
fi
echo "setup-bench: all packages present"
