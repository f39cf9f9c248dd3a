"""What the shell sends the compositor while its window is minimised, on KWin (Wayland): the
window is minimised and restored from outside, as a user would, through KWin's scripting
interface on the compositor's own D-Bus session; the shell's protocol trace
(WAYLAND_DEBUG=client) counts the surface commits of each phase, the window's and the video's.
A 1080p60 clip plays full screen under each page (empty, overlay with its spinning element).
Figures only; nothing passes or fails.

Usage: python3 bench/linux_hidden_bench.py --shell build/linux/src/platform/linux/ixotv
       [--pages empty,overlay] [--media DIR_TO_KEEP_THE_CLIPS]"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import linux_host_bench as bench  # noqa: E402
from linux_host_bench import harness  # noqa: E402
from linux_desktops import Desktop  # noqa: E402

PHASES = (("shown", 3.0), ("minimised", 4.0), ("restored", 3.0))
SETTLE = 0.5  # seconds after a change before its phase is counted: commits already under way


def kwin_script(desktop, work, minimized):
    """Minimises or restores every normal window, through KWin's scripting interface."""
    script = os.path.join(work, "minimise.js")
    with open(script, "w") as f:
        f.write("workspace.clientList().forEach(function (w) { if (w.normalWindow) w.minimized = %s; });\n"
                % ("true" if minimized else "false"))
    env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": desktop.session_bus}
    send = ["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin"]
    for call in (["org.kde.kwin.Scripting.loadScript", f"string:{script}", "string:ixo-minimise"],
                 ["org.kde.kwin.Scripting.start"],  # runs the scripts loaded and not yet run
                 ["org.kde.kwin.Scripting.unloadScript", "string:ixo-minimise"]):
        subprocess.run(send + ["/Scripting", *call], env=env, capture_output=True, check=True)


def commits_by_surface(trace, start, end):
    """wl_surface commits in the trace between two byte offsets, by surface."""
    with open(trace, "rb") as f:
        f.seek(start)
        text = f.read(end - start).decode(errors="replace")
    counts = {}
    for surface in re.findall(r"-> wl_surface@(\d+)\.commit\(\)", text):
        counts[surface] = counts.get(surface, 0) + 1
    return counts


def run_page(shell_path, desktop, work, server, clip, page):
    web, extra_args = bench.page_web_dir(page, work, server, clip)
    shell = harness.Shell(os.path.abspath(shell_path), desktop.xserver, work, web,
                          extra_env={**desktop.env, "WAYLAND_DEBUG": "client"}, args=extra_args)
    if os.path.exists(shell.output):
        os.remove(shell.output)
    server.reports.clear()
    shell.start()
    try:
        server.wait_report("playing", 40)
        phases = {}
        for name, seconds in PHASES:
            if name != "shown":
                kwin_script(desktop, work, name == "minimised")
            time.sleep(SETTLE)
            start = os.path.getsize(shell.output)
            time.sleep(seconds)
            phases[name] = {"seconds": seconds,
                            "commits": commits_by_surface(shell.output, start, os.path.getsize(shell.output))}
        server.commands.put("exit")
        shell.wait(30)
    finally:
        shell.kill()
    return phases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--pages", default="empty,overlay")
    parser.add_argument("--media", help="folder that keeps the generated clips between runs")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="ixo-hidden-")
    os.chmod(work, 0o755)
    media = os.path.abspath(args.media or os.path.join(tempfile.gettempdir(), "ixo-bench-media"))
    os.makedirs(media, exist_ok=True)
    seconds = sum(s + SETTLE for _, s in PHASES) + 10
    clip = bench.make_clip(media, f"1080p60-{seconds:g}s.mp4", "1920x1080", 60, seconds)
    server = harness.LoopbackServer(media)
    desktop = Desktop("kwin", work)
    report = {}
    try:
        for page in args.pages.split(","):
            report[page] = run_page(args.shell, desktop, work, server, clip, page)
            print(page, json.dumps(report[page]), file=sys.stderr)
    finally:
        desktop.close()
        server.close()
    print(json.dumps(report, indent=2))
    print("| Page | Phase | Commits a second, by surface |")
    print("|---|---|---|")
    for page, phases in report.items():
        for name, phase in phases.items():
            rates = ", ".join(f"{n / phase['seconds']:.1f}" for n in sorted(phase["commits"].values(), reverse=True))
            print(f"| {page} | {name} | {rates or '0'} |")


if __name__ == "__main__":
    main()
