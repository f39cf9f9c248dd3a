#!/usr/bin/env bash
# Runs IXO TV with the reference web UI on the demo playlist, with no internet access:
# installs what is missing, builds the Linux shell, generates the demo media, serves them on
# 127.0.0.1 and starts the shell on that playlist. Extra arguments go to the shell.
#
# Usage: scripts/run-demo.sh [shell arguments...]
#   IXO_DEMO_DIR  where the demo media are kept (default: build/demo)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo=${IXO_DEMO_DIR:-$repo/build/demo}

# The shell opens a window: without a display there is nothing to build it for.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: no display (DISPLAY and WAYLAND_DISPLAY are empty), so the window cannot open here." >&2
  echo "run-demo: on a machine without a screen, run it on a virtual one (xvfb, which scripts/setup.sh installs):" >&2
  echo "run-demo:   xvfb-run -a bash scripts/run-demo.sh" >&2
  exit 1
fi

[ -n "${IXO_DEMO_AS_USER:-}" ] || bash "$repo/scripts/setup.sh"

# Root is for the packages only. Started with sudo, the build and the player run as the user
# who asked: no root-owned files in their tree, no browser or player running as root.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  settings=(IXO_DEMO_AS_USER=1 "IXO_DEMO_DIR=$demo")
  runtime="/run/user/$(id -u "$SUDO_USER")"  # the session's folder: bus, lock of the shell
  [ ! -d "$runtime" ] || settings+=("XDG_RUNTIME_DIR=$runtime")
  for name in DISPLAY XAUTHORITY WAYLAND_DISPLAY; do  # only those set: an empty one misleads
    [ -z "${!name:-}" ] || settings+=("$name=${!name}")
  done
  exec sudo -u "$SUDO_USER" -H env "${settings[@]}" bash "$repo/scripts/run-demo.sh" "$@"
fi

cmake --preset linux -S "$repo" >/dev/null
cmake --build "$repo/build/linux" --target ixotv
bash "$repo/scripts/make-demo-media.sh" "$demo"

# A small loopback file server that answers byte ranges (the player seeks with them).
port_file=$(mktemp)
python3 - "$demo" "$port_file" <<'PY' &
import os, re, sys
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from functools import partial

class RangeHandler(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def send_head(self):
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        path = self.translate_path(self.path)
        if not match or not os.path.isfile(path):
            return super().send_head()
        size = os.path.getsize(path)
        first = int(match.group(1))
        last = min(int(match.group(2) or size - 1), size - 1)
        if first >= size:
            self.send_error(416)
            return None
        f = open(path, "rb")
        f.seek(first)
        self.send_response(206)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        self.send_header("Content-Length", str(last - first + 1))
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()
        self.range_left = last - first + 1
        return f
    def copyfile(self, source, output):
        left = getattr(self, "range_left", None)
        while left is None or left > 0:
            chunk = source.read(65536 if left is None else min(65536, left))
            if not chunk:
                break
            try:
                output.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                break
            if left is not None:
                left -= len(chunk)

server = ThreadingHTTPServer(("127.0.0.1", 0), partial(RangeHandler, directory=sys.argv[1]))
with open(sys.argv[2], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
PY
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; rm -f "$port_file"' EXIT
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
port=$(cat "$port_file")
[ -n "$port" ] || { echo "run-demo: the demo server did not start" >&2; exit 1; }

base="http://127.0.0.1:$port"
sed "s|__BASE__|$base|g" "$demo/demo.m3u" > "$demo/demo-local.m3u"
echo "run-demo: demo playlist at $base/demo-local.m3u"
"$repo/build/linux/src/platform/linux/ixotv" --web="$repo/ui" --playlist="$base/demo-local.m3u" "$@"
