"""Linux host benchmark, measured side by side with a baseline on the same machine:
  1. start to page shown and memory (RSS of the program and its web processes) of the shell
     vs a bare GTK window with a WebKitGTK view (bench/linux_bare_webview.c);
  2. CPU time while playing a 1080p clip in the shell vs cvlc on the same clip.
Results are ratios; nothing here passes or fails.

Usage: python3 bench/linux_host_bench.py --shell build/bench/src/platform/linux/ixotv [--runs 3]"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def process_tree(root):
    """The pid and every descendant of it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def rss_kib(root):
    total = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def cpu_seconds(root):
    ticks = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])  # utime + stime
        except OSError:
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def wait_request(server, prefix, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if server.requests_to(prefix):
            return True
        time.sleep(0.005)
    raise RuntimeError(f"no request {prefix}")


def measure_start(xserver, work, command, env, server):
    """Seconds from spawn to the page's first request, and RSS 2 s later."""
    server.requests.clear()
    started = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_request(server, "/report?name=shown")
        shown = time.monotonic() - started
        time.sleep(2)
        return shown, rss_kib(proc.pid)
    finally:
        proc.terminate()
        proc.wait(20)


def bench_startup(args, xserver, work):
    server = harness.LoopbackServer(work)
    web = harness.make_web_dir(work, os.path.join(REPO, "tests", "e2e", "ui"),
                               {"scenario": "shown", "server": server.base})
    bare_page = os.path.join(work, "bare.html")
    with open(bare_page, "w") as f:
        f.write(f"<!doctype html><title>bare</title><body>bare<script>fetch('{server.base}/report?name=shown',"
                "{method:'POST',body:'{}'});</script></body>")
    bare = os.path.join(work, "linux_bare_webview")
    cflags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True,
                            capture_output=True, text=True).stdout.split()
    subprocess.run(["gcc", "-O2", "-o", bare, os.path.join(REPO, "bench", "linux_bare_webview.c"), *cflags],
                   check=True)
    shell = harness.Shell(os.path.abspath(args.shell), xserver, work, web)
    results = {"shell": [], "bare": []}
    for run in range(args.runs):
        results["shell"].append(measure_start(xserver, work, shell.args, shell.env, server))
        results["bare"].append(measure_start(xserver, work, [bare, "file://" + bare_page], shell.env, server))
    server.close()
    out = {}
    for name, runs in results.items():
        out[name] = {"shown_s": statistics.median(r[0] for r in runs),
                     "rss_mib": statistics.median(r[1] for r in runs) / 1024}
    out["ratio_shown"] = out["shell"]["shown_s"] / out["bare"]["shown_s"]
    out["ratio_rss"] = out["shell"]["rss_mib"] / out["bare"]["rss_mib"]
    return out


def bench_playback(args, xserver, work):
    media = os.path.join(work, "media")
    os.makedirs(media, exist_ok=True)
    clip = os.path.join(media, "hd.mp4")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "40",
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-movflags", "+faststart", clip], check=True)
    server = harness.LoopbackServer(media)
    web = harness.make_web_dir(work, os.path.join(REPO, "tests", "e2e", "ui"),
                               {"scenario": "playback", "server": server.base,
                                "stream": server.base + "/media/hd.mp4"})
    shell = harness.Shell(os.path.abspath(args.shell), xserver, work, web).start()
    server.wait_report("playing", 40)
    time.sleep(2)
    before = cpu_seconds(shell.proc.pid)
    time.sleep(args.seconds)
    shell_cpu = (cpu_seconds(shell.proc.pid) - before) / args.seconds
    server.commands.put("exit")
    shell.wait(30)

    # VLC refuses to run as root: the baseline then runs as nobody.
    command = ["cvlc", "--no-video-title-show", "--fullscreen", "--no-osd", clip]
    if os.geteuid() == 0:
        os.chmod(work, 0o755)
        os.chmod(media, 0o755)
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command]
    vlc = subprocess.Popen(command,
                           env=shell.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(4)
    before = cpu_seconds(vlc.pid)
    time.sleep(args.seconds)
    vlc_cpu = (cpu_seconds(vlc.pid) - before) / args.seconds
    vlc.terminate()
    vlc.wait(20)
    server.close()
    return {"shell_cpu_cores": shell_cpu, "cvlc_cpu_cores": vlc_cpu, "ratio": shell_cpu / vlc_cpu}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="ixo-bench-")
    xserver = harness.XServer(1920, 1080)
    try:
        report = {"startup": bench_startup(args, xserver, work),
                  "playback_1080p": bench_playback(args, xserver, work)}
    finally:
        xserver.close()
    print(json.dumps(report, indent=2))


if __name__ == "__main__":
    main()
