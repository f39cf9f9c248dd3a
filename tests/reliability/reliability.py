"""Reliability runs of the Linux shell under a private X server, with the real WebKitGTK and
libVLC (the end-to-end harness):
  reliability.py noise --messages N   a page sends N random bridge messages; the shell must live,
                                      keep its threads bounded, answer "geom" and play afterwards.
  reliability.py soak --seconds S     zapping between four streams with downloads and page-relay
                                      traffic; RSS, threads and descriptors sampled every 10 s.
Prints the figures; exits 1 when a goal is missed. --json writes the figures to a file."""

import argparse
import json
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import LoopbackServer, Shell, XServer  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args], check=True)


def make_media(folder):
    """Four short streams (two audio tracks and a subtitle track in one), a WebVTT file and two
    download files."""
    os.makedirs(folder, exist_ok=True)
    video = ["-f", "lavfi", "-i", "testsrc2=s=640x360:r=25"]
    tone = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"]
    h264 = ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25"]
    ffmpeg(*video, *tone, "-t", "20", *h264, "-c:a", "aac", "-movflags", "+faststart",
           os.path.join(folder, "a.mp4"))
    srt = os.path.join(folder, "s.srt")
    with open(srt, "w") as f:
        f.write("1\n00:00:00,500 --> 00:00:15,000\nSous-titre interne\n")
    ffmpeg(*video, *tone, "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000", "-i", srt,
           "-t", "20", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", *h264, "-c:a", "aac",
           "-c:s", "srt", "-metadata:s:a:0", "language=fre", "-metadata:s:a:1", "language=eng",
           os.path.join(folder, "b.mkv"))
    ffmpeg(*video, *tone, "-t", "20", *h264, "-c:a", "aac", "-f", "mpegts", os.path.join(folder, "c.ts"))
    with open(os.path.join(folder, "s.vtt"), "w") as f:
        f.write("WEBVTT\n\n00:00.500 --> 00:15.000\nSous-titre externe\n")
    for name, size in (("dl0.bin", 24 << 20), ("dl1.bin", 8 << 20)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(os.urandom(size))


def sample(pid):
    """{name: (rss KiB, threads, descriptors)} for the shell and each of its child processes."""
    out = {}
    for p in harness.process_tree(pid):
        try:
            with open(f"/proc/{p}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            name = status["Name"].strip() + ("" if p == pid else f"[{p}]")
            out["shell" if p == pid else name] = (int(status.get("VmRSS", "0 kB").split()[0]),
                                                 int(status["Threads"]), len(os.listdir(f"/proc/{p}/fd")))
        except (OSError, KeyError, ValueError):
            pass
    return out


def open_connections(pid):
    """(local port, remote port) of each TCP connection the process holds a descriptor of
    (listeners left out)."""
    table = {}
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(name) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if fields[3] != "0A":  # not listening
                        table[fields[9]] = (int(fields[1].rsplit(":", 1)[1], 16),
                                            int(fields[2].rsplit(":", 1)[1], 16))
        except OSError:
            pass
    return [table[link[8:-1]] for link in open_links(pid) if link.startswith("socket:[") and link[8:-1] in table]


def open_files_under(pid, folder):
    return [link for link in open_links(pid) if link.startswith(folder + os.sep)]


def open_links(pid):
    """What each open descriptor of the process points at (those closed meanwhile skipped)."""
    links = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            links.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except OSError:
            pass
    return links


def slope_per_minute(points):
    """Least-squares slope of (seconds, value) points, per minute."""
    if len(points) < 3:
        return 0.0
    n = len(points)
    mx = sum(t for t, _ in points) / n
    my = sum(v for _, v in points) / n
    var = sum((t - mx) ** 2 for t, _ in points)
    return 0.0 if var == 0 else 60 * sum((t - mx) * (v - my) for t, v in points) / var


class Run:
    def __init__(self, args, name):
        self.args = args
        self.work = harness.make_temp_dir(name)
        self.media = os.path.join(self.work, "media")
        make_media(self.media)
        self.xserver = XServer()
        self.server = LoopbackServer(self.media)
        self.server.pings = 0
        handle = self.server.handle

        def handle_with_ping(h, method):
            if h.path.startswith("/ping"):
                self.server.pings += 1
                return self.server.reply(h, 200, b"pong", "text/plain")
            if h.path.startswith("/between"):
                self.sample_between()
                return self.server.reply(h, 200, b"", "text/plain")
            return handle(h, method)
        self.server.handle = handle_with_ping
        self.shell = None
        self.between = []  # (seconds since start, the shell's sample) after each stream
        self.between_failures = []
        self.started = time.monotonic()

    def leftovers(self):
        """What the shell still holds of the stopped stream and of the transfers: connections
        through its video relay, connections to this server other than the page's request for
        the sample, files in its downloads folder."""
        pid = self.shell.proc.pid
        relay = re.search(r"relais video sur 127\.0\.0\.1:(\d+)", self.shell.log())
        relay_port = int(relay.group(1)) if relay else -1
        connections = open_connections(pid)
        through_relay = [c for c in connections if relay_port in c]
        to_server = [c for c in connections if c[1] == self.server.port]
        files = open_files_under(pid, os.path.join(self.shell.data_dir, "Telechargements"))
        if through_relay or len(to_server) > 1 or files:
            return {"relay": through_relay, "server": to_server, "files": files}
        return None

    def sample_between(self):
        """Between two streams: once everything of the stopped stream and every transfer is
        gone, the shell's threads and descriptors (the page waits for this answer)."""
        deadline = time.monotonic() + 20
        left = self.leftovers()
        while left and time.monotonic() < deadline:
            time.sleep(0.02)
            left = self.leftovers()
        if left:
            self.between_failures.append(f"20 s after a stop the shell still holds {left}")
        else:
            self.between.append((time.monotonic() - self.started, sample(self.shell.proc.pid).get("shell")))

    def start(self, config):
        web = harness.make_web_dir(self.work, os.path.join(HERE, "ui"), {"server": self.server.base, **config})
        self.shell = Shell(self.args.shell, self.xserver, self.work, web).start()
        self.started = time.monotonic()
        return self.shell

    def media_url(self, name):
        return f"{self.server.base}/media/{name}"

    def close(self):
        if self.shell:
            self.shell.kill()
        self.server.close()
        self.xserver.close()


def finish(run, failures):
    """Asks the page to close the shell; the log must end with "fin"."""
    run.server.commands.put("exit")
    try:
        code = run.shell.wait(30)
    except subprocess.TimeoutExpired:
        failures.append("the shell did not close within 30 s")
        return ""
    if code != 0:
        failures.append(f"the shell ended with {code}")
    log = run.shell.log()
    if not log.rstrip().endswith("fin"):
        failures.append("the log does not end with 'fin'")
    return log


def alive_and_playing(run, failures):
    run.server.commands.put("geom")
    try:
        geom = run.server.wait_report("geom", 20)
        if not isinstance(geom, dict) or "cw" not in geom:
            failures.append(f"no geometry answer: {geom}")
    except AssertionError as e:
        failures.append(str(e))
    run.server.commands.put("play " + run.media_url("a.mp4"))
    try:
        played = run.server.wait_report("played", 30)
        if not played or played.get("ev") != "state":
            failures.append(f"a stream does not play afterwards: {played}")
    except AssertionError as e:
        failures.append(str(e))


def noise(args):
    run = Run(args, "noise")
    failures, figures = [], {"messages": args.messages}
    try:
        config = {"mode": "noise", "messages": args.messages, "seed": args.seed}
        if args.commands:
            config["commands"] = args.commands.split(",")
        shell = run.start(config)
        time.sleep(3)
        before = sample(shell.proc.pid).get("shell")
        peak = [before]
        stop = threading.Event()

        def watch():
            while not stop.wait(0.5):
                s = sample(shell.proc.pid).get("shell")
                if s:
                    peak.append(s)
        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        deadline = time.monotonic() + args.timeout
        while "noiseDone" not in run.server.reports and shell.proc.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError(f"the page did not finish within {args.timeout} s")
            time.sleep(0.2)
        stop.set()
        if shell.proc.poll() is not None:
            raise AssertionError(f"the shell ended during the noise (exit {shell.proc.returncode})")
        done = run.server.wait_report("noiseDone", 1)
        watcher.join()
        figures.update(sent=done["sent"], chars=done["chars"], seconds=round(done["ms"] / 1000, 1))
        time.sleep(3)
        if shell.proc.poll() is not None:
            failures.append(f"the shell died during the noise (exit {shell.proc.returncode})")
        else:
            after = sample(shell.proc.pid).get("shell")
            figures.update(rss_before_mib=round(before[0] / 1024, 1), rss_after_mib=round(after[0] / 1024, 1),
                           rss_peak_mib=round(max(p[0] for p in peak if p) / 1024, 1),
                           threads_before=before[1], threads_peak=max(p[1] for p in peak if p),
                           threads_after=after[1], fds_before=before[2], fds_after=after[2])
            if after[1] > before[1] + 40:
                failures.append(f"threads grew from {before[1]} to {after[1]}")
            alive_and_playing(run, failures)
            log = finish(run, failures)
            figures["log_lines"] = len(log.splitlines())
    except AssertionError as e:
        failures.append(str(e))
    finally:
        run.close()
    return figures, failures


# Components a soak's log lines may come from; a line of any other shape is unexpected.
LOG_SOURCES = ("--- IXO TV", "mise a jour", "interface", "relais video", "relais", "lecture", "lecteur", "plein ecran", "piste", "video :",
               "telechargement", "sous-titre", "fin", "vlc ", "commandes multimedia")


def log_figures(log):
    """(unexpected line shapes, libVLC's error lines by shape) of a log."""
    unexpected, vlc = set(), {}
    for line in log.splitlines():
        text = line[13:] if len(line) > 13 and line[2] == ":" else line
        shape = re.sub(r"\d+", "N", text)[:120]
        if not text.startswith(LOG_SOURCES):
            unexpected.add(shape)
        elif text.startswith("vlc erreur"):
            vlc[shape] = vlc.get(shape, 0) + 1
    return sorted(unexpected), vlc


def soak(args):
    run = Run(args, "soak")
    failures, figures = [], {"seconds": args.seconds}
    streams = [{"name": "a.mp4", "url": run.media_url("a.mp4"), "kind": "movie", "plays": True},
               {"name": "b.mkv", "url": run.media_url("b.mkv"), "kind": "movie", "plays": True},
               {"name": "c.ts", "url": run.media_url("c.ts"), "kind": "live", "plays": True},
               {"name": "404", "url": run.media_url("missing.ts"), "kind": "live", "plays": False}]
    samples = []
    try:
        shell = run.start({"mode": "soak", "seed": args.seed, "durationMs": args.seconds * 1000,
                           "zapMs": args.zap_ms, "streams": streams, "vtt": run.media_url("s.vtt"),
                           "downloads": [run.media_url("dl0.bin"), run.media_url("dl1.bin")],
                           "downloadRestartMs": 20000})
        start = time.monotonic()
        zaps = []
        next_sample = start
        deadline = start + args.seconds + 120
        while time.monotonic() < deadline:
            if time.monotonic() >= next_sample:
                samples.append((time.monotonic() - start, sample(shell.proc.pid)))
                next_sample += args.interval
            with run.server.report_event:
                names = list(run.server.reports)
            if "soakDone" in names or "failure" in names:
                break
            if "zap" in names:
                zaps.append(run.server.reports.pop("zap")["result"])
            if shell.proc.poll() is not None:
                failures.append(f"the shell died (exit {shell.proc.returncode})")
                break
            time.sleep(0.05)
        failures.extend(run.between_failures[:3])
        if "failure" in run.server.reports:
            failures.append(f"page failure: {run.server.reports['failure']}")
        bad = [z for z in zaps if not z["ok"]]
        figures.update(zaps=len(zaps), zaps_wrong=len(bad), relay_requests=run.server.pings)
        if bad:
            failures.append(f"{len(bad)} loads did not reach 'playing' or their error, e.g. {bad[:3]}")
        if shell.proc.poll() is None:
            alive_and_playing(run, failures)
            log = finish(run, failures)
            unexpected, vlc_errors = log_figures(log)
            figures.update(log_lines=len(log.splitlines()), log_unexpected=unexpected[:20],
                           vlc_error_lines=vlc_errors)
            if unexpected:
                failures.append(f"{len(unexpected)} unexpected kinds of log lines: {unexpected[:5]}")
    except AssertionError as e:
        failures.append(str(e))
    finally:
        run.close()

    # Growth after warm-up (the first quarter, at least a minute when the run is long enough).
    warm = min(max(args.seconds / 4, 60), args.seconds / 2)
    processes = sorted({name for _, s in samples for name in s})
    growth = {}
    for name in processes:
        points = [(t, s[name]) for t, s in samples if name in s and t >= warm]
        if len(points) >= 3:
            growth[name] = {"rss_mib_per_min": round(slope_per_minute([(t, v[0] / 1024) for t, v in points]), 3),
                            "rss_mib": [round(points[0][1][0] / 1024, 1), round(points[-1][1][0] / 1024, 1)],
                            "threads": [points[0][1][1], points[-1][1][1]],
                            "fds": [points[0][1][2], points[-1][1][2]]}
    figures["growth_after_warmup"] = growth
    shell_growth = growth.get("shell", {}).get("rss_mib_per_min", 0)
    if args.seconds >= 600 and shell_growth > 1.0:  # a short run is all warm-up
        failures.append(f"shell RSS grows {shell_growth} MiB per minute")
    # Threads and descriptors between streams (sampled once the stopped stream's connections
    # and every transfer are gone) come back: thread pools make them move, but a leak lifts
    # even the lowest values of the last third above every value of the first third (after
    # warm-up).
    settled = [s for t, s in run.between if s and t >= warm]
    if len(settled) >= 6:
        third = len(settled) // 3
        first, last = settled[:third], settled[-third:]
        figures["between_streams"] = {
            "threads_first_third": [min(s[1] for s in first), max(s[1] for s in first)],
            "threads_last_third": [min(s[1] for s in last), max(s[1] for s in last)],
            "fds_first_third": [min(s[2] for s in first), max(s[2] for s in first)],
            "fds_last_third": [min(s[2] for s in last), max(s[2] for s in last)]}
        if (min(s[1] for s in last) > max(s[1] for s in first)
                or min(s[2] for s in last) > max(s[2] for s in first)):
            failures.append(f"threads/descriptors between streams grew: {figures['between_streams']}")
    return figures, failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["noise", "soak"])
    parser.add_argument("--shell", required=True)
    parser.add_argument("--messages", type=int, default=100000)
    parser.add_argument("--seconds", type=int, default=1200)
    parser.add_argument("--zap-ms", type=int, default=2500)
    parser.add_argument("--interval", type=float, default=10)
    parser.add_argument("--timeout", type=int, default=900)
    parser.add_argument("--seed", type=int, default=int(time.time()) & 0xFFFFFF)
    parser.add_argument("--commands", help="noise: only these bridge commands (comma-separated)")
    parser.add_argument("--json")
    args = parser.parse_args()
    figures, failures = (noise if args.mode == "noise" else soak)(args)
    figures["seed"] = args.seed
    print(json.dumps(figures, indent=1))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"figures": figures, "failures": failures}, f, indent=1)
    for failure in failures:
        print("FAILED:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
