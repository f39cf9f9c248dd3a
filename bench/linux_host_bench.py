"""Linux host benchmark, measured side by side with a baseline on the same machine:
  1. start to page shown and memory (RSS of the program and its web processes) of the shell
     vs a bare GTK window with a WebKitGTK view (bench/linux_bare_webview.c);
  2. 1080p60 and 2160p60 clips played full screen in the shell (and in a baseline build of it
     with --baseline-shell) under each page (nothing drawn, an overlay with a subtitle, a
     translucent bar and an animated element, the reference UI with its controls faded) and in
     mpv, one after the other on the same desktop (a bare X server; weston, mutter or KWin with
     the players as their Wayland clients or through their Xwayland: bench/linux_desktops.py):
     pictures lost or never painted, pictures the compositor presented, CPU of each player's
     process tree and of the display server (X server, compositor, its Xwayland); and the page
     heard meanwhile: bridge round trips, and how soon keys and pointer moves reach it;
  3. idle (--only idle): a page with a focused text field (a blinking caret), a page with a small
     CSS animation, and (shell only) the caret over a paused video, in the shell vs the bare window
     at the shell's window size, on a bare X server and with a compositing manager (xcompmgr):
     CPU of each program's tree and of the display server, and what reached the screen (the X
     server's damage reports).
Results are figures and ratios; nothing here passes or fails.

Usage: python3 bench/linux_host_bench.py --shell build/bench/src/platform/linux/ixotv [--runs 3]
       [--baseline-shell OTHER_BUILD] [--clips 1080p60,2160p60] [--pages empty,overlay,reference]
       [--desktops xvfb,weston,weston-headless,mutter,mutter-xwayland,kwin,kwin-xwayland]
       [--only startup|video|idle] [--idle-desktops xvfb,xcompmgr]
       [--idle-cases caret,animation,paused]"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402
import linux_desktops  # noqa: E402
from harness import process_tree  # noqa: E402  (bench/ui_playlist_bench.py imports it from here)
from linux_desktops import Desktop  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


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
    # Which case was measured: without libVLC's plugin cache every start opens every plugin.
    with open(os.path.join(shell.data_dir, "coque.log"), errors="replace") as f:
        out["vlc_plugin_cache"] = "pas de cache des modules" not in f.read()
    return out


def make_clip(media, name, size, rate, seconds):
    """An H.264 clip of ffmpeg's test pattern with a tone, made once per media folder."""
    clip = os.path.join(media, name)
    if not os.path.exists(clip):
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                        "-f", "lavfi", "-i", f"testsrc2=size={size}:rate={rate}",
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(seconds),
                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-movflags", "+faststart", clip + ".tmp.mp4"], check=True)
        os.replace(clip + ".tmp.mp4", clip)
    return clip


def wait_log_line(shell, marker, timeout):
    """The first line of coque.log holding marker, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for line in shell.log().splitlines():
            if marker in line:
                return line
        time.sleep(0.2)
    return None


def parse_counts(line):
    """The 'name value' pairs of the shell's end-of-video line."""
    counts = {}
    if line:
        words = line.replace(",", " ").split()
        for name, value in zip(words, words[1:]):
            if value.isdigit():
                counts[name] = int(value)
    return counts


PAGES = ("empty", "overlay", "reference")
ROUND_TRIPS = 100
PLAYER_PROBE = os.path.join(REPO, "tests", "e2e", "player-probe.js")


def page_web_dir(page, work, server, clip):
    """The page the clip plays under: the test UI drawing nothing, the test UI's overlay, or the
    reference UI, whose probe plays the first (only) channel of a one-line playlist itself."""
    ui = os.path.join(REPO, "tests", "e2e", "ui")
    if page == "empty":
        return harness.make_web_dir(work, ui, {"scenario": "listening", "empty": True, "server": server.base,
                                               "stream": "file://" + clip, "fullscreen": True}), []
    if page == "overlay":
        return harness.make_web_dir(work, ui, {"scenario": "overlay", "animated": True, "server": server.base,
                                               "stream": "file://" + clip, "fullscreen": True}), []
    import large_playlist  # noqa: E402 (tests/e2e)
    with open(os.path.join(work, "bench.m3u"), "w") as f:
        f.write(f"#EXTM3U\n#EXTINF:-1 tvg-id=\"bench\" group-title=\"Bench\",Bench\n{server.base}/media/"
                f"{os.path.basename(clip)}\n")
    shutil.copy(os.path.join(work, "bench.m3u"), os.path.join(os.path.dirname(clip), "bench.m3u"))
    web = large_playlist.make_probed_ui(work, os.path.join(REPO, "ui"), server.base, probe=PLAYER_PROBE)
    with open(os.path.join(web, "js", "probe-config.js"), "a") as f:
        f.write("window.PROBE_PLAY = true;\n")
    return web, [f"--playlist={server.base}/media/bench.m3u"]


INPUT_ROUNDS = 10


def input_delays(desktop, server):
    """Milliseconds from input events sent to the desktop (XTest on an X server, mutter's remote
    desktop session) to the page's handler, for a key's press and release and a pointer move,
    INPUT_ROUNDS of each; None where nothing here gives the desktop input (Wayland clients of
    KWin and weston). The page's clock counts in steps of about a millisecond, so a delay may
    read a little under 0."""
    if desktop.input is None:
        return None
    delays = {"keydown": [], "keyup": [], "mousemove": []}
    width, height = linux_desktops.SIZE

    def arm_and_move(x, y):
        server.commands.put("arm")
        server.wait_report("armed", 10)
        return desktop.input.move_pointer(x, y)

    def wait_key(kind):  # the timed key's report, not a late one of the untimed key
        while (seen := server.wait_report(kind, 10))["key"] != "a":
            pass
        return seen

    try:
        # Untimed, first: a pointer that has not entered the window yet enters it with this move,
        # and a key (mutter's virtual keyboard has lost the first key of a new session). Whether
        # the page heard them is kept.
        arm_and_move(width // 2, height // 2 + 100)
        desktop.input.press_key(ord("b"))
        delays["warm_up_heard"] = []
        for kind in ("mousemove", "keyup"):
            try:
                server.wait_report(kind, 5)
                delays["warm_up_heard"].append(kind)
            except AssertionError:
                pass
        for i in range(INPUT_ROUNDS):
            sent = arm_and_move(width // 2 + (40 if i % 2 else -40), height // 2 + i)
            delays["mousemove"].append(server.wait_report("mousemove", 10)["at"] - 1000 * sent)
            sent = desktop.input.press_key(ord("a"))
            for kind in ("keydown", "keyup"):
                delays[kind].append(wait_key(kind)["at"] - 1000 * sent)
    except (AssertionError, RuntimeError) as e:  # an event lost, or the input gone: what came before stays
        delays["missing"] = str(e)
    return delays


def play_in_shell(args, shell_path, desktop, work, server, clip, pictures, page):
    web, extra_args = page_web_dir(page, work, server, clip)
    shell = harness.Shell(os.path.abspath(shell_path), desktop.xserver, work, web, extra_env=desktop.env,
                          args=extra_args)
    if os.path.exists(os.path.join(shell.data_dir, "coque.log")):
        os.remove(os.path.join(shell.data_dir, "coque.log"))
    server.reports.clear()  # nothing left over from the run before
    mark = trace_mark(desktop)
    shell.start()
    try:
        if page == "reference":
            server.wait_report("controlsShown", 60)
            server.wait_report("controlsFaded", 20)  # the pointer stays still
            playing = None
        else:
            playing = server.wait_report("playing", 40)
            time.sleep(1)
        cpu = measure_cpu([shell.proc.pid] + desktop.pids, args.seconds)
        trips = inputs = None
        if page != "reference":  # the page heard while the clip plays: bridge calls one after the other
            server.commands.put(f"roundtrips {ROUND_TRIPS}")
            try:
                trips = sorted(server.wait_report("roundtrips", 30)["times"])
            except AssertionError:  # not all answered within 30 s
                trips = []
            inputs = input_delays(desktop, server)
        # The clip ends by itself; the host writes its picture counts when the video ends (a
        # build without that line is given the time the clip has left). libVLC's own count of
        # lost pictures is then read from the page's statistics, where the page can ask.
        counts = parse_counts(wait_log_line(shell, "video : fin", 20))
        presented_line = None
        stats = {}
        if page != "reference":
            server.commands.put("stats")
            stats = server.wait_report("stats", 20) or {}
            server.commands.put("exit")
            shell.wait(30)
        else:
            shell.proc.terminate()  # closes like the title bar
            shell.wait(30)
        # Where the compositor tells (GTK's frame timings), the pictures it presented: written
        # when the window closes.
        presented_line = wait_log_line(shell, "video : presentees", 1)
    finally:
        shell.kill()
    presented = presented_gtk = None
    if presented_line:
        words = presented_line.split()
        presented = presented_gtk = int(words[words.index("compositeur") + 1])
    if desktop.xwayland_trace:  # counted as for mpv, whatever GTK's frame timings say
        presented = presented_through_xwayland(desktop, mark, counts.get("peintes", pictures))
    replaced = counts.get("remplacees")
    lost = stats.get("lostPictures", counts.get("perdues", 0))
    # Pictures on screen: those painted, where the build counts them; else libVLC's displayed
    # count, which for the older builds is the pictures handed to the frame buffer (an upper
    # bound: some of them were never painted). A picture never decoded in time counts as lost.
    shown = counts.get("peintes", stats.get("displayed", 0))
    return {"cpu_shell": cpu[0], "cpu_x": sum(cpu[1:]), "lost_vlc": lost, "unpainted": replaced,
            "painted": counts.get("peintes"), "presented": presented, "presented_gtk": presented_gtk, "shown": shown,
            "pictures": pictures,
            "round_trips_ms": trips, "input_ms": inputs,
            "lost_pct": 100.0 * max(0, pictures - shown) / pictures,
            "fullscreen": page == "reference" or bool(playing and (playing.get("geom") or {}).get("full"))}


def measure_cpu(pids, seconds):
    """Cores busy for each process tree over the same window."""
    before = [cpu_seconds(p) for p in pids]
    time.sleep(seconds)
    return [(cpu_seconds(p) - b) / seconds for p, b in zip(pids, before)]


def mpv_property(sock_path, name):
    import socket
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(5)
        s.connect(sock_path)
        s.sendall((json.dumps({"command": ["get_property", name]}) + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            data += s.recv(4096)
    for line in data.decode().splitlines():
        answer = json.loads(line)
        if "error" in answer:
            return answer.get("data")
    return None


def presented_in_wayland_trace(lines):
    """Pictures a Wayland client had presented, from its protocol trace (WAYLAND_DEBUG=client):
    the compositor answers a surface's frame callback when it has put that surface's latest
    commit on screen, so each answer after a new buffer was attached is one picture presented.
    The surface counted is the one that attached the most buffers (the video)."""
    import re
    event = re.compile(r"(?:-> )?(wl_surface|wl_callback)@(\d+)\.(attach|frame|done)\((.*)\)")
    found = []
    attaches = {}
    for line in lines:
        m = event.search(line)
        if m:
            found.append(m.groups())
            if m.group(3) == "attach" and not m.group(4).startswith("nil"):
                attaches[m.group(2)] = attaches.get(m.group(2), 0) + 1
    if not attaches:
        return None
    video = max(attaches, key=attaches.get)
    callbacks, fresh, presented = set(), False, 0
    for kind, ident, what, rest in found:
        if kind == "wl_surface" and ident == video and what == "attach":
            fresh = fresh or not rest.startswith("nil")
        elif kind == "wl_surface" and ident == video and what == "frame":
            callbacks.add(rest.split("wl_callback@")[-1])
        elif kind == "wl_callback" and what == "done" and ident in callbacks:
            callbacks.discard(ident)
            presented += fresh
            fresh = False
    return presented


def trace_mark(desktop):
    """Where the desktop's Xwayland trace stands before a player starts (None: no trace)."""
    return os.path.getsize(desktop.xwayland_trace) if desktop.xwayland_trace else None


def presented_through_xwayland(desktop, mark, shown):
    """The player's pictures presented through Xwayland since mark, read from Xwayland's trace:
    its window's commits answered, which also count the window's own paints before the video,
    hence at most the pictures the player itself put on screen (shown)."""
    if mark is None:
        return None
    with open(desktop.xwayland_trace, errors="replace") as f:
        f.seek(mark)
        presented = presented_in_wayland_trace(f)
    return None if presented is None else min(presented, int(shown))


def play_in_mpv(args, desktop, work, clip, env, pictures):
    sock = os.path.join(work, "mpv.sock")
    if os.path.exists(sock):
        os.remove(sock)
    # On Wayland mpv's own counters say nothing of what the compositor put on screen (it does
    # not wait for frame callbacks): its protocol trace does.
    trace = os.path.join(work, "mpv-wayland.txt")
    if desktop.wayland:
        env = {**env, "WAYLAND_DEBUG": "client"}
    mark = trace_mark(desktop)
    with open(trace, "wb") as err:
        proc = subprocess.Popen(["mpv", f"--vo={desktop.mpv_vo}", "--fullscreen", "--geometry=1920x1080+0+0",
                                 "--no-border", "--keep-open=yes", "--no-terminal", "--no-config",
                                 f"--input-ipc-server={sock}", clip],
                                env=env, stdout=subprocess.DEVNULL, stderr=err)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(sock) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(3)  # as the shell: about two seconds into the clip, then one more
        cpu = measure_cpu([proc.pid] + desktop.pids, args.seconds)
        deadline = time.monotonic() + args.seconds + 20
        while not mpv_property(sock, "eof-reached") and time.monotonic() < deadline:
            time.sleep(0.2)
        dropped = (mpv_property(sock, "frame-drop-count") or 0) + (mpv_property(sock, "decoder-frame-drop-count") or 0)
    finally:
        proc.terminate()
        proc.wait(20)
    if desktop.wayland:
        with open(trace, errors="replace") as f:
            presented = presented_in_wayland_trace(f)
    else:
        presented = presented_through_xwayland(desktop, mark, pictures - dropped)
    return {"cpu_mpv": cpu[0], "cpu_x": sum(cpu[1:]), "dropped": dropped, "pictures": pictures,
            "presented": presented, "lost_pct": 100.0 * dropped / pictures,
            "unpresented_pct": None if presented is None else 100.0 * max(0, pictures - presented) / pictures}


def bench_video(args, work, shells):
    """Each clip full screen under each page in each shell build, and in mpv, one after the
    other, on each desktop."""
    media = os.path.abspath(args.media or os.path.join(tempfile.gettempdir(), "ixo-bench-media"))
    os.makedirs(media, exist_ok=True)
    os.chmod(media, 0o755)
    seconds = args.seconds + 6
    server = harness.LoopbackServer(media)
    out = {}
    try:
        for desktop_name in args.desktops.split(","):
            desktop = Desktop(desktop_name, work)
            try:
                for name in args.clips.split(","):
                    size, rate = {"1080p25": ("1920x1080", 25), "1080p60": ("1920x1080", 60),
                                  "1080p50": ("1920x1080", 50), "2160p30": ("3840x2160", 30),
                                  "2160p60": ("3840x2160", 60), "720p25": ("1280x720", 25)}[name]
                    clip = make_clip(media, f"{name}-{seconds:g}s.mp4", size, rate, seconds)
                    pictures = rate * seconds
                    row = {}
                    for page in args.pages.split(","):
                        for label, shell_path in shells:
                            row[f"{label}/{page}"] = play_in_shell(args, shell_path, desktop, work, server, clip,
                                                                   pictures, page)
                            print(desktop_name, name, label, page, json.dumps(row[f"{label}/{page}"]), file=sys.stderr)
                    env = {**harness.Shell(os.path.abspath(shells[0][1]), desktop.xserver, work, work).env,
                           **desktop.env}
                    if desktop.wayland:
                        env["XDG_RUNTIME_DIR"] = os.path.dirname(desktop.env["WAYLAND_DISPLAY"])
                    row["mpv"] = play_in_mpv(args, desktop, work, clip, env, pictures)
                    mpv_total = row["mpv"]["cpu_mpv"] + row["mpv"]["cpu_x"]
                    for label, r in row.items():
                        if label != "mpv":
                            r["cpu_ratio_vs_mpv"] = (r["cpu_shell"] + r["cpu_x"]) / mpv_total
                    out[f"{desktop_name} {name}"] = row
            finally:
                desktop.close()
    finally:
        server.close()
    return out


def print_video_table(video):
    print("\nVideo full screen at 1920x1080 (CPU in cores over the same window; lost % = pictures of the "
          "clip never on screen by the player's own count; lost = libVLC's count (mpv: dropped); unpainted = "
          "published, then replaced before it was painted; presented = pictures the compositor reported on "
          "screen (the shell: GTK's frame timings; mpv: its Wayland frame callbacks; through Xwayland, for both: "
          "Xwayland's frame callbacks for the player's window), unpres. % = the clip's "
          f"pictures not presented; bridge ms = {ROUND_TRIPS} bridge round trips during playback, median / 99th "
          "percentile / slowest, or how many of them were answered; input ms = from a key's press and release "
          f"and a pointer move sent to the desktop ({INPUT_ROUNDS} of each) to the page's handler, median / "
          "slowest, or how many of them were heard)")
    print(f"{'desktop clip':24} {'player':18} {'lost %':>7} {'lost':>6} {'unpainted':>9} {'presented':>9} "
          f"{'unpres. %':>9} {'app CPU':>8} {'X CPU':>6} {'total':>6} {'vs mpv':>7} {'bridge ms':>14} {'input ms':>10}")

    def unpresented(r):
        return "-" if r.get("presented") is None else f"{100.0 * max(0, r['pictures'] - r['presented']) / r['pictures']:.2f}"

    def round_trips(r):
        trips = r.get("round_trips_ms")
        if trips is None:
            return "-"
        if len(trips) < ROUND_TRIPS:
            return f"{len(trips)} answered"
        p99 = trips[-(-len(trips) * 99 // 100) - 1]  # nearest rank: of 100, the 99th
        return f"{trips[len(trips) // 2]:.0f}/{p99:.0f}/{trips[-1]:.0f}"

    def input_cell(r):
        delays = sorted(d for kind in ("keydown", "keyup", "mousemove") for d in (r.get("input_ms") or {}).get(kind, []))
        if r.get("input_ms") is None:
            return "-"
        if len(delays) < 3 * INPUT_ROUNDS:
            return f"{len(delays)} heard"
        return f"{delays[len(delays) // 2]:.0f}/{delays[-1]:.0f}"

    for clip, row in video.items():
        for label, r in row.items():
            presented = "-" if r.get("presented") is None else str(r["presented"])
            if label == "mpv":
                print(f"{clip:24} {'mpv':18} {r['lost_pct']:7.2f} {r['dropped']:6} {'-':>9} {presented:>9} "
                      f"{unpresented(r):>9} {r['cpu_mpv']:8.2f} {r['cpu_x']:6.2f} {r['cpu_mpv'] + r['cpu_x']:6.2f} "
                      f"{1.0:7.2f}")
            else:
                unpainted = "-" if r["unpainted"] is None else str(r["unpainted"])
                print(f"{clip:24} {label:18} {r['lost_pct']:7.2f} {r['lost_vlc']:6} {unpainted:>9} {presented:>9} "
                      f"{unpresented(r):>9} {r['cpu_shell']:8.2f} {r['cpu_x']:6.2f} {r['cpu_shell'] + r['cpu_x']:6.2f} "
                      f"{r['cpu_ratio_vs_mpv']:7.2f} {round_trips(r):>14} {input_cell(r):>10}")


# The idle page: a search field with the focus (its caret blinks), or a small dot whose opacity a
# CSS animation changes twice a second; with "paused", the caret over a video loaded in a frame of
# the window and paused. It reports its size once it is in that state.
IDLE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>idle</title>
<style>html, body { margin: 0; background: transparent; color: #ddd; font: 16px sans-serif; }
#search { position: absolute; left: 80px; top: 80px; width: 320px; font: 16px sans-serif; }
#dot { position: absolute; left: 80px; top: 140px; width: 16px; height: 16px; border-radius: 8px; background: #e33; }
.animated #dot { animation: blink 1s steps(2) infinite; } @keyframes blink { to { opacity: 0.2; } }</style></head>
<body><input id="search" placeholder="Rechercher"><div id="dot"></div><script>
var IDLE = %s;
function ready() {
  fetch(IDLE.server + '/report?name=idle', {method: 'POST',  // no headers: no preflight from file://
    body: JSON.stringify({w: innerWidth, h: innerHeight})}).catch(function () {});
}
if (IDLE.case === 'animation') document.body.className = 'animated';
else document.getElementById('search').focus();
if (IDLE.case === 'paused' && window.NativePlayer) {
  var pausing = false;
  window.__nativePlayerEvent = function (name, p) {
    if (name === 'progress' && p.position > 0.5 && !pausing) { pausing = true; window.NativePlayer.pause(); }
    if (name === 'state' && p.paused && pausing) { window.__nativePlayerEvent = null; setTimeout(ready, 1000); }
  };
  window.NativePlayer.load(IDLE.clip, 'movie', 0);
  window.NativePlayer.setVideoRect(0.05, 0.25, 0.5, 0.5);
} else {
  setTimeout(ready, 1000);
}
</script></body></html>"""
IDLE_CASES = ("caret", "animation", "paused")


def build_helper(work, name, libs):
    """A small C program of bench/, compiled for this run."""
    exe = os.path.join(work, name)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", *libs], check=True, capture_output=True,
                           text=True).stdout.split()
    subprocess.run(["gcc", "-O2", "-o", exe, os.path.join(REPO, "bench", name + ".c"), *flags], check=True)
    return exe


def measure_idle(args, xserver, pids, meter, env):
    """Cores busy in each process tree over args.seconds, and the damage reports meanwhile."""
    damage = subprocess.Popen([meter, str(args.seconds)], env={**env, "DISPLAY": xserver.display},
                              stdout=subprocess.PIPE, text=True)
    cpu = measure_cpu(pids, args.seconds)
    reports, pixels = (int(v) for v in damage.communicate(timeout=args.seconds + 10)[0].split())
    return {"cpu_app": cpu[0], "cpu_display": sum(cpu[1:]), "cpu_total": sum(cpu),
            "paints_per_s": reports / args.seconds, "mpixels_per_s": pixels / args.seconds / 1e6}


def idle_run(args, xserver, display_pids, meter, server, command, env):
    """One program showing the idle page until it reported; pointer inside (the window is the
    active one), two seconds to settle, then measured."""
    server.reports.clear()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        size = server.wait_report("idle", 60)
        if size is None:
            raise RuntimeError("the idle page did not report")
        xserver.move_pointer(960, 540)  # inside the window (centred, or at the top left)
        time.sleep(2)
        out = measure_idle(args, xserver, [proc.pid] + display_pids, meter, env)
        out["size"] = f"{size['w']}x{size['h']}"
        return out
    finally:
        proc.terminate()
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)


def steady_xserver():
    """Xvfb (1920 x 1080) whose allocator keeps the memory it frees. GTK paints through a
    window-sized pixmap it makes and frees at each paint; Xvfb's malloc gives that memory back to
    the kernel at some paints and not at others (by where it lies in the heap), and the next
    paint then faults every page in again: an idle window's X server CPU jumped between 0.007 and
    0.1 cores from one run to the next, for the bare window and the shell alike."""
    saved = os.environ.get("GLIBC_TUNABLES")
    os.environ["GLIBC_TUNABLES"] = "glibc.malloc.trim_threshold=1073741824:glibc.malloc.mmap_threshold=67108864"
    try:
        return harness.XServer(1920, 1080)
    finally:
        if saved is None:
            del os.environ["GLIBC_TUNABLES"]
        else:
            os.environ["GLIBC_TUNABLES"] = saved


def bench_idle(args, work, shells):
    """The idle cases in each shell build and in the bare window at the shell's window size, one
    after the other (the order alternating from run to run), on each desktop."""
    media = args.media or os.path.join(tempfile.gettempdir(), "ixo-bench-media")
    os.makedirs(media, exist_ok=True)
    os.chmod(media, 0o755)
    clip = make_clip(media, "720p25-30s.mp4", "1280x720", 25, 30)
    bare = build_helper(work, "linux_bare_webview", ["webkit2gtk-4.1"])
    meter = build_helper(work, "x_damage_meter", ["x11", "xdamage"])
    server = harness.LoopbackServer(media)
    out = {}
    try:
        for desktop in args.idle_desktops.split(","):
            xserver = steady_xserver()
            manager = None
            try:
                if desktop == "xcompmgr":
                    manager = subprocess.Popen(["xcompmgr"], env={**os.environ, "DISPLAY": xserver.display},
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    time.sleep(1)
                display_pids = [xserver.proc.pid] + ([manager.pid] if manager else [])
                for case in args.idle_cases.split(","):
                    runs = {label: [] for label, _ in shells}
                    runs["bare"] = []
                    size = None  # the shell's window, learnt in the first run (the shell goes first)
                    page_dir = os.path.join(work, f"idle-{case}")
                    os.makedirs(page_dir, exist_ok=True)
                    with open(os.path.join(page_dir, "index.html"), "w") as f:
                        f.write(IDLE_PAGE % json.dumps({"case": case, "server": server.base, "clip": "file://" + clip}))
                    for run in range(args.runs):
                        order = list(shells) + [("bare", None)]
                        if run % 2:
                            order.reverse()
                        for label, shell_path in order:
                            shell = harness.Shell(os.path.abspath(shell_path or shells[0][1]), xserver, work, page_dir)
                            if label == "bare":
                                command = [bare, "file://" + os.path.join(page_dir, "index.html"), size]
                            else:
                                command = shell.args
                            r = idle_run(args, xserver, display_pids, meter, server, command, shell.env)
                            if label != "bare":
                                size = r["size"]
                            runs[label].append(r)
                            print("idle", desktop, case, label, json.dumps(r), file=sys.stderr)
                    row = {}
                    for label, rs in runs.items():
                        row[label] = {k: statistics.median(r[k] for r in rs) for k in rs[0] if k != "size"}
                        row[label]["size"] = rs[-1]["size"]
                    for label in row:
                        row[label]["ratio_vs_bare"] = row[label]["cpu_total"] / row["bare"]["cpu_total"]
                    out[f"{desktop} {case}"] = row
            finally:
                if manager:
                    manager.terminate()
                    manager.wait(10)
                xserver.close()
    finally:
        server.close()
    return out


def print_idle_table(idle):
    print("\nIdle (median of the runs; CPU in cores: the program's process tree, the display server "
          "with the compositing manager; paints = X damage reports a second, Mpx = their pixels)")
    print(f"{'desktop case':20} {'program':10} {'size':>10} {'app CPU':>8} {'X CPU':>6} {'total':>6} "
          f"{'paints/s':>8} {'Mpx/s':>6} {'vs bare':>7}")
    for case, row in idle.items():
        for label, r in row.items():
            print(f"{case:20} {label:10} {r['size']:>10} {r['cpu_app']:8.3f} {r['cpu_display']:6.3f} "
                  f"{r['cpu_total']:6.3f} {r['paints_per_s']:8.1f} {r['mpixels_per_s']:6.1f} {r['ratio_vs_bare']:7.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--baseline-shell", help="another build of the shell, measured in the same run")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--clips", default="1080p60,2160p60")
    parser.add_argument("--pages", default=",".join(PAGES))
    parser.add_argument("--desktops", default="xvfb,weston",
                        help="comma-separated, of " + ",".join(linux_desktops.NAMES))
    parser.add_argument("--media", help="folder that keeps the generated clips between runs")
    parser.add_argument("--only", choices=["startup", "video", "idle"])
    parser.add_argument("--idle-desktops", default="xvfb,xcompmgr")
    parser.add_argument("--idle-cases", default=",".join(IDLE_CASES))
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="ixo-bench-")
    os.chmod(work, 0o755)
    shells = [("shell", args.shell)]
    if args.baseline_shell:
        shells.insert(0, ("baseline", args.baseline_shell))
    report = {"load_average": os.getloadavg()}
    if args.only in (None, "startup"):
        xserver = harness.XServer(1920, 1080)
        try:
            report["startup"] = bench_startup(args, xserver, work)
        finally:
            xserver.close()
    if args.only in (None, "video"):
        report["video"] = bench_video(args, work, shells)
        report["load_average_after"] = os.getloadavg()
    if args.only == "idle":  # not part of the default run (the video desktops' own figures)
        report["idle"] = bench_idle(args, work, shells)
    print(json.dumps(report, indent=2))
    if "video" in report:
        print_video_table(report["video"])
    if "idle" in report:
        print_idle_table(report["idle"])


if __name__ == "__main__":
    main()
