"""Reference UI at a provider's scale, measured side by side with the same UI on 100 channels:
the shell started with --playlist= on a generated M3U (accents, CRLF, logos, 8 groups), the
reference UI with a probe that reports what it shows (tests/e2e/reference-ui-probe.js).

For each playlist size it gives
  - arrived_to_shown_s: from the loopback server having sent the playlist to the first tiles
    painted (the probe's report reaching the server);
  - received_to_shown_s: the same from the end of the page's fetch of the playlist (resource
    timing), on the page's clock;
  - spawn_to_shown_s: from starting the program to the same moment;
  - search_ms: keystroke (typed through XTest into the search field) to the updated list
    painted, median and worst of typing a word and erasing it;
  - settle_s: from shown until the web process has been quiet for a second (the engine's own
    work after a page shows: compiling, decoding, painting);
  - idle_web_cpu: cores used by the web process (and by the whole program) with nothing playing
    and no input, measured after that.
Nothing here passes or fails.

Usage: python3 bench/ui_playlist_bench.py --shell build/linux/src/platform/linux/ixotv
         [--ui DIR] [--channels 50000] [--idle-seconds 10]"""

import argparse
import json
import os
import shutil
import signal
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


def settle(pid, quiet=0.02, timeout=60):
    """Waits until the process has used less than `quiet` of a core for a whole second (after
    a page shows, the web engine compiles and paints for a few seconds); returns the time."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        before = cpu_seconds(pid)
        time.sleep(1)
        if cpu_seconds(pid) - before < quiet:
            break
    return time.monotonic()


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
    started = time.monotonic()
    shell.start()
    try:
        shown = server.wait_report("shown", 300)
        shown_at = time.monotonic()
        out = {"channels": count, "playlist_mib": round(len(text.encode()) / 2**20, 2),
               "tiles_in_dom": len(shown["tiles"]),
               "arrived_to_shown_s": round(shown_at - server.sent_at, 3),
               "received_to_shown_s": (round((shown["at"] - shown["playlistAt"]) / 1000, 3)
                                       if shown["playlistAt"] else None),
               "spawn_to_shown_s": round(shown_at - started, 3)}

        web_pid = web_process(shell.proc.pid)
        out["settle_s"] = round(settle(web_pid) - shown_at, 1)
        web_before, all_before = cpu_seconds(web_pid), cpu_seconds(shell.proc.pid)
        time.sleep(args.idle_seconds)
        out["idle_web_cpu"] = round((cpu_seconds(web_pid) - web_before) / args.idle_seconds, 4)
        out["idle_all_cpu"] = round((cpu_seconds(shell.proc.pid) - all_before) / args.idle_seconds, 4)

        left, top = shown["screen"]
        xserver.click(left + shown["searchAt"][0], top + shown["searchAt"][1])
        time.sleep(0.5)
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
        out["search_ms_each"] = [round(t) for t in timings]
        return out
    finally:
        stop_all(shell, os.path.join(work, f"run-{count}"))
        server.close()


def stop_all(shell, run_dir):
    """The program, its web processes and the accessibility bus it started for its session."""
    pids = process_tree(shell.proc.pid)
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                if run_dir.encode() in f.read():
                    pids.append(int(entry))
        except (OSError, ValueError):
            pass
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    shell.proc.wait(10)
    shell.out.close()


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
        shutil.rmtree(work, ignore_errors=True)
    ratios = {key: round(large[key] / base[key], 2) if base[key] else None
              for key in ("arrived_to_shown_s", "search_ms_median", "idle_web_cpu")}
    print(json.dumps({"baseline_100": base, "large": large, "ratio_large_to_100": ratios}, indent=2))


if __name__ == "__main__":
    main()
