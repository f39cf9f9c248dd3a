"""Reference UI at a provider's scale, measured side by side with the same UI on 100 channels:
the shell started with --playlist= on a generated M3U (accents, CRLF, logos, 8 groups), the
reference UI with a probe that reports what it shows (tests/e2e/reference-ui-probe.js).

For each playlist size it gives
  - arrived_to_shown_s: from the loopback server having sent the playlist to the first tiles
    painted (the probe's report reaching the server);
  - spawn_to_shown_s: from starting the program to the same moment;
  - search_ms: keystroke (typed through XTest into the search field) to the updated list
    painted, median and worst of typing a word and erasing it;
  - idle_web_cpu: cores used by the web process (and by the whole program) with nothing playing
    and no input, measured after the list has settled.
Nothing here passes or fails.

Usage: python3 bench/ui_playlist_bench.py --shell build/linux/src/platform/linux/ixotv
         [--ui DIR] [--channels 50000] [--idle-seconds 10]"""

import argparse
import json
import os
import statistics
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import large_playlist  # noqa: E402
from linux_host_bench import cpu_seconds, process_tree  # noqa: E402

XK_BackSpace = 0xFF08
WORD = "severine"
SCREEN = (1920, 1080)


class PlaylistServer(harness.LoopbackServer):
    """Records when the playlist has been written out."""

    sent_at = None

    def handle(self, h, method):
        super().handle(h, method)
        if h.path.endswith(".m3u"):
            self.sent_at = time.monotonic()


def web_process(root):
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().startswith("WebKitWebProc"):  # comm keeps 15 characters
                    return pid
        except OSError:
            pass
    raise RuntimeError("no web process")


def measure(args, xserver, work, count):
    media = os.path.join(work, f"media-{count}")
    os.makedirs(media, exist_ok=True)
    server = PlaylistServer(media)
    text, _ = large_playlist.make_playlist(count, server.base + "/media")
    with open(os.path.join(media, "list.m3u"), "w", encoding="utf-8", newline="") as f:
        f.write(text)
    web = large_playlist.make_probed_ui(work, os.path.abspath(args.ui), server.base)
    shell = harness.Shell(os.path.abspath(args.shell), xserver, os.path.join(work, f"run-{count}"), web,
                          args=[f"--playlist={server.base}/media/list.m3u"])
    xserver.move_pointer(SCREEN[0] // 2, 300)  # keys go to the window under the pointer
    started = time.monotonic()
    shell.start()
    try:
        shown = server.wait_report("shown", 300)
        shown_at = time.monotonic()
        out = {"channels": count, "playlist_mib": round(len(text.encode()) / 2**20, 2),
               "tiles_in_dom": len(shown["tiles"]),
               "arrived_to_shown_s": round(shown_at - server.sent_at, 3),
               "spawn_to_shown_s": round(shown_at - started, 3)}

        time.sleep(3)  # logos, the index, anything left over from loading
        web_pid = web_process(shell.proc.pid)
        web_before, all_before = cpu_seconds(web_pid), cpu_seconds(shell.proc.pid)
        time.sleep(args.idle_seconds)
        out["idle_web_cpu"] = round((cpu_seconds(web_pid) - web_before) / args.idle_seconds, 4)
        out["idle_all_cpu"] = round((cpu_seconds(shell.proc.pid) - all_before) / args.idle_seconds, 4)

        timings = []
        typed = ""
        for key in [ord(c) for c in WORD] + [XK_BackSpace] * len(WORD):
            typed = typed[:-1] if key == XK_BackSpace else typed + chr(key)
            xserver.press_key(key)
            while True:
                answer = server.wait_report("search", 300)
                if answer["search"] == typed:
                    break
            timings.append(answer["ms"])
            time.sleep(0.2)
        out["search_ms_median"] = round(statistics.median(timings), 1)
        out["search_ms_worst"] = round(max(timings), 1)
        return out
    finally:
        shell.kill()
        shell.out.close()
        server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--ui", default=os.path.join(REPO, "ui"))
    parser.add_argument("--channels", type=int, default=50000)
    parser.add_argument("--idle-seconds", type=float, default=10)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="ixo-ui-bench-")
    xserver = harness.XServer(*SCREEN)
    try:
        base = measure(args, xserver, work, 100)
        large = measure(args, xserver, work, args.channels)
    finally:
        xserver.close()
    ratios = {key: round(large[key] / base[key], 2) if base[key] else None
              for key in ("arrived_to_shown_s", "search_ms_median", "idle_web_cpu")}
    print(json.dumps({"baseline_100": base, "large": large, "ratio_large_to_100": ratios}, indent=2))


if __name__ == "__main__":
    main()
