"""End-to-end tests of the Linux shell under a private X server (one also as a Wayland client of
a headless weston), with the real WebKitGTK and the real libVLC.
Usage: e2e_tests.py SCENARIO --shell PATH --ui DIR [--artifacts DIR]"""

import argparse
import contextlib
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import traceback
import urllib.request

import harness
import large_playlist
from harness import LoopbackServer, Shell, XServer

SECRET = "S3cretPw"  # a password in the test addresses: it must never reach the log
USER_AGENT = "DORAZodezi/1.0 (Windows)"
ORIGIN = "ixo://app.ixotv.invalid"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def with_credentials(server, path):
    return f"http://e2euser:{SECRET}@127.0.0.1:{server.port}{path}"


def movie_hash(path):
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        head = f.read(65536)
        f.seek(max(0, size - 65536))
        tail = f.read(65536)
    total = size
    for chunk in (head, tail):
        for (word,) in struct.iter_unpack("<Q", chunk[: len(chunk) // 8 * 8]):
            total = (total + word) & 0xFFFFFFFFFFFFFFFF
    return f"{total:016x}"


def write_placement(path, rect, show_cmd=1):
    with open(path, "wb") as f:
        f.write(struct.pack("<3I4i4i", 44, 0, show_cmd, -1, -1, -1, -1, *rect))


def read_placement(path):
    with open(path, "rb") as f:
        data = f.read()
    check(len(data) == 44, f"fenetre.bin has {len(data)} bytes")
    fields = struct.unpack("<3I4i4i", data)
    return fields[2], fields[7:]


def assert_log_clean(log):
    leaked = [line for line in log.splitlines() if SECRET in line]
    check(not leaked, f"password in the log: {leaked}")


def finish(server, shell, by_signal=False, keep_log=None):
    if by_signal:
        shell.proc.send_signal(signal.SIGTERM)  # closes like the title bar
    else:
        server.commands.put("exit")
    code = shell.wait(20)
    check(code == 0, f"the shell ended with {code}")
    log = shell.log()
    if keep_log:
        shutil.copy(os.path.join(shell.data_dir, "coque.log"), keep_log)
    check(log.rstrip().endswith("fin"), "the log does not end with 'fin'")
    assert_log_clean(log)
    return log


def scenario_startup(ctx):
    media = os.path.join(ctx.work, "media")
    os.makedirs(media)
    blob = os.path.join(media, "blob.bin")
    with open(blob, "wb") as f:
        f.write(bytes((i * 7919 + (i >> 8) * 31) & 0xFF for i in range(300 * 1024)))
    server = ctx.serve(media)
    web = harness.make_web_dir(ctx.work, ctx.ui, {
        "scenario": "startup", "server": server.base,
        "download": with_credentials(server, "/media/blob.bin"),
        "hashUrl": with_credentials(server, "/media/blob.bin")})
    # A notification service that takes 4 s to answer.
    bus = ctx.session_bus(notify_delay_ms=4000)
    shell = ctx.shell(web, extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
    opened = harness.install_test_browser(shell)
    ctx.xserver.move_pointer(5, 5)  # away from the window: another window has the focus
    shell.start()

    hello = server.wait_report("hello", 30)
    check(hello["origin"] == ORIGIN, f"page origin {hello['origin']}")
    check(hello["webview"] and hello["player"], f"native objects missing: {hello}")
    check(hello["indexStatus"] == 200 and hello["indexType"] == "text/html; charset=utf-8", hello)
    check(hello["traversal"] == 403 and hello["colon"] == 403, f"traversal answers {hello}")
    check(hello["missing"] == 404, hello)
    check(hello["relaySetCookieSeen"] is None and hello["relayCors"] == "*", hello)
    echoes = server.requests_to("/echo")
    check(len(echoes) == 2, f"{len(echoes)} relayed requests reached the server")
    for request in echoes:
        check(request["headers"].get("User-Agent") == USER_AGENT, request["headers"])
        names = {name.lower() for name, _ in request["header_list"]}
        check(not names & {"cookie", "origin", "referer"}, f"browser headers relayed: {names}")
    check(echoes[1]["headers"].get("Authorization") == "Bearer e2e", "Authorization not relayed")

    log = shell.log()
    check(re.search(r"^\d\d:\d\d:\d\d\.\d{3} --- IXO TV 1\.1\.83 \(coque Linux\) ---\r$", log, re.M), log)
    check(re.search(r"interface \S* ?chargee depuis " + re.escape(web), log), log)
    check("interface : 403 pour /js/../../secret.txt" in log, log)

    # A second start in the same session (test lock) exits with 0 and writes nothing to the
    # log. The running shell's page goes on meanwhile (its download is logged), so what counts
    # is what a second shell would write: its banner, or its notice, which is for its terminal.
    before = shell.log()
    check(shell.run_again() == 0, "the second instance did not exit with 0")
    after = shell.log()
    check(after.startswith(before), "the second instance rewrote the log")
    added = after[len(before):]
    check("--- IXO TV" not in added and "deja ouvert" not in added,
          f"the second instance wrote to the log: {added}")

    frame = server.wait_report("frame", 20)
    check(frame["reached"] == [], f"a foreign frame reached the bridge: {frame}")
    after = server.wait_report("afterFrame", 20)
    check(after["geom"] and after["geom"]["full"] is False, f"a foreign message was obeyed: {after}")
    check("inside" not in server.reports and not server.requests_to("/inside.html"),
          f"a foreign frame loaded itself into the application origin: {server.reports.get('inside')}")
    check(server.requests_to("/hop.html"), "the hopping frame was not loaded")

    services = server.wait_report("services", 40)
    download = services["download"]
    check(download and download["status"] == 8, f"download did not finish: {services}")
    # The slow notification service holds up neither the transfer nor the list.
    check(services["finishedAfterMs"] < 3000, f"the download showed as finished after {services['finishedAfterMs']} ms")
    saved = os.path.join(shell.data_dir, "Telechargements", "film-e2e.bin")
    check(os.path.exists(saved) and open(saved, "rb").read() == open(blob, "rb").read(),
          "the downloaded file differs")
    check(services["hash"] == {"id": 7, "hash": movie_hash(blob)}, f"movie hash {services['hash']}")
    # Finished while the shell was not in front: a notice on the desktop and one for the page.
    check(services["notices"] == [{"title": "Film e2e"}], f"page notices {services['notices']}")
    sent = [line for line in bus.calls().splitlines() if line.startswith("notify")]
    check(sent == ["notify\tTéléchargement terminé\t« Film e2e » se regarde maintenant sans connexion."],
          f"desktop notifications sent: {sent!r}")

    still = server.wait_report("stillHere", 20)
    check(still["href"] == ORIGIN + "/index.html", f"the page navigated away: {still}")
    expected = sorted([f"{server.base}/outside?from=page", f"{server.base}/outside?from=open",
                       f"{server.base}/outside?from=link",
                       "mailto:e2e@example.invalid"])

    def handed_over():
        return sorted(open(opened).read().splitlines()) if os.path.exists(opened) else []

    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and len(handed_over()) < len(expected):
        time.sleep(0.2)
    time.sleep(0.5)  # a second hand-over of the same address would show by now
    check(handed_over() == expected, f"handed to the system: {handed_over()}, expected {expected}")

    log = finish(server, shell, keep_log=os.path.join(ctx.artifacts, "startup-coque.log"))
    check("telechargement : http://127.0.0.1:" in log, log)
    check(os.path.getsize(os.path.join(shell.data_dir, "fenetre.bin")) == 44, "fenetre.bin not written")


def scenario_leaving(ctx):
    """The page's links and forms to another site go to the system's browser before any request
    is sent; frames go where their links lead; no download leaves a file."""
    media = os.path.join(ctx.work, "media")
    os.makedirs(media)
    with open(os.path.join(media, "blob.bin"), "wb") as f:
        f.write(b"blob" * 1000)
    server = ctx.serve(media)
    web = harness.make_web_dir(ctx.work, ctx.ui, {"scenario": "leaving", "server": server.base})
    shell = ctx.shell(web)
    opened = harness.install_test_browser(shell)
    downloads = os.path.join(ctx.work, "Downloads")
    os.makedirs(downloads)
    with open(os.path.join(shell.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
    shell.env["HOME"] = os.path.join(ctx.work, "home")
    os.makedirs(shell.env["HOME"])
    shell.start()

    expected = sorted([f"{server.base}/leave-link?a=1#haut", f"{server.base}/leave-get?q=x+y",
                       f"{server.base}/leave-post", f"{server.base}/attach?from=page"])

    def handed_over():
        return sorted(open(opened).read().splitlines()) if os.path.exists(opened) else []

    def seen(*paths):
        return all(server.requests_to(p) for p in paths)

    def refused():  # the browser's own downloads (the page's and the frame's link), refused at once
        return shell.log().count("navigateur : telechargement refuse")

    deadline = time.monotonic() + 40
    while time.monotonic() < deadline and (len(handed_over()) < len(expected) or refused() < 2 or
                                           not seen("/into-frame", "/attach?from=frame")):
        time.sleep(0.2)
    leaked = [r["method"] + " " + r["path"] for r in server.requests if r["path"].startswith("/leave-")]
    check(not leaked, f"requests sent before the navigation was refused: {leaked}")
    check(handed_over() == expected, f"handed to the system: {handed_over()}, expected {expected}")
    server.commands.put("href")
    still = server.wait_report("href", 20)
    check(still["href"] == ORIGIN + "/index.html", f"the page navigated away: {still}")
    check(seen("/into-frame", "/attach?from=frame"),
          f"a frame did not go where its link led: {[r['path'] for r in server.requests]}")
    # Whether the frame's download request left before it was cancelled depends on timing.
    check(refused() == 2, f"downloads refused: {refused()} (the page's and the frame's expected)")

    finish(server, shell)
    saved = [os.path.join(root, name) for root, _, names in os.walk(ctx.work) for name in names
             if name.startswith(("blob", "piece")) and root != media]
    check(not saved, f"files saved by the browser: {saved}")


def wait_geom(server, wanted, timeout=10):
    """Asks the page for the window's geometry until wanted(geom) holds or timeout has passed,
    and returns the last answer: a key press or a click is handled when the shell gets to it."""
    deadline = time.monotonic() + timeout
    while True:
        server.commands.put("geom")
        geom = server.wait_report("geom", max(deadline - time.monotonic(), 1))
        if wanted(geom) or time.monotonic() >= deadline:
            return geom
        time.sleep(0.1)


def scenario_placement(ctx):
    server = ctx.serve(ctx.work)
    web = harness.make_web_dir(ctx.work, ctx.ui, {"scenario": "geom", "server": server.base})
    placement = os.path.join(ctx.work, "data", "fenetre.bin")
    os.makedirs(os.path.dirname(placement), exist_ok=True)

    # A UI build id ending with CR LF and spaces: the first start empties the cache and keeps
    # the id; the next start with the same build does not.
    with open(os.path.join(web, "build-id.txt"), "wb") as f:
        f.write(b"e2e-7 \r\n")
    # Trusted, saved while minimised: restored in the normal state at its size.
    write_placement(placement, (100, 80, 900, 580), show_cmd=2)
    shell = ctx.shell(web).start()
    geom = server.wait_report("geom", 30)
    check((geom["cw"], geom["ch"]) == (800, 500), f"restored client size {geom}")
    log = finish(server, shell)
    check("nouvelle interface (e2e-7, avant : aucune) : cache HTTP vide" in log, log)
    check("interface e2e-7 chargee depuis " in log, log)
    with open(os.path.join(shell.data_dir, "build-id.txt"), "rb") as f:
        check(f.read() == b"e2e-7", "the build id was not kept")
    show, rect = read_placement(placement)
    check(show == 1 and tuple(rect) == (100, 80, 900, 580), f"saved placement {show} {rect}")

    # Smaller than the window may be: held at the minimum of 640 x 400.
    write_placement(placement, (100, 80, 400, 280))
    shell = ctx.shell(web).start()
    geom = server.wait_report("geom", 30)
    check((geom["cw"], geom["ch"]) == (640, 400), f"client size below the minimum: {geom}")
    finish(server, shell)

    # On no monitor: ignored, the first-start size of a 1280 x 800 work area is used.
    write_placement(placement, (5000, 5000, 5800, 5500))
    shell = ctx.shell(web).start()
    geom = server.wait_report("geom", 30)
    check((geom["cw"], geom["ch"]) == (1024, 576), f"first-start client size {geom}")

    # Without IXO_DEBUG a right click opens no menu.
    before = ctx.xserver.settled_screenshot(os.path.join(ctx.artifacts, "placement-before-right-click.png"))
    ctx.xserver.click(128 + 600, 112 + 300, button=3)
    time.sleep(0.8)  # time for a menu to show, were there one
    after = ctx.xserver.screenshot(os.path.join(ctx.artifacts, "placement-right-click.png"))
    check(harness.changed_fraction(before, after) < 0.002, "a right click opened a menu")

    # The page's element fullscreen puts the window into fullscreen; Escape brings it back.
    ctx.xserver.click(128 + 100, 112 + 70)
    shown = server.wait_report("elementFullscreen", 10)
    check(shown.get("element") and shown["geom"]["full"] and (shown["geom"]["cw"], shown["geom"]["ch"]) == (1280, 800),
          f"element fullscreen did not fill the screen: {shown}")
    ctx.xserver.press_key(harness.XK_Escape)
    windowed = lambda g: not g["full"] and (g["cw"], g["ch"]) == (1024, 576)  # noqa: E731
    geom = wait_geom(server, windowed)
    check(windowed(geom), f"not back in the window: {geom}")
    # Closed while in fullscreen (F11): the window as it was before fullscreen is kept.
    ctx.xserver.press_key(harness.XK_F11)
    check(wait_geom(server, lambda g: g["full"])["full"], "F11 did not enter fullscreen")
    log = finish(server, shell)
    check(log.count("nouvelle interface") == 1, "the cache was emptied again for the same build")
    show, rect = read_placement(placement)
    check(show == 1 and tuple(rect) == (128, 112, 1152, 688), f"saved placement {show} {rect}")


def scenario_session(ctx):
    server = ctx.serve(ctx.work)
    web = harness.make_web_dir(ctx.work, ctx.ui, {"scenario": "geom", "server": server.base})
    # The user's own shell: data under $XDG_DATA_HOME/IXO TV, one per session.
    bus = ctx.session_bus()
    mpris = ctx.mpris(bus)
    on_bus = {"DBUS_SESSION_BUS_ADDRESS": bus.address}
    first = ctx.shell(web, test_lock=False, extra_env=on_bus).start()
    server.wait_report("geom", 30)
    check("(coque Linux) ---" in first.log(), "no log in $XDG_DATA_HOME/IXO TV")
    before = first.log()
    check(first.run_again() == 0, "a second start in the session did not exit with 0")
    check(first.log() == before, "the second start wrote to the log")
    check(first.proc.poll() is None, "the first shell ended")
    # A test copy (IXO_DATA_DIR) runs beside it, with its inspector server on a loopback port.
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    beside = ctx.shell(web, extra_env={"IXO_CDP_PORT": str(port), "IXO_DEBUG": "1x", **on_bus}).start()
    server.wait_report("geom", 30)
    check("(coque Linux) ---" in beside.log(), "the test copy did not start beside the first")
    # Each has its own name for the desktop's media controls.
    wanted = f"'org.mpris.MediaPlayer2.ixotv.instance{beside.proc.pid}'"
    deadline = time.monotonic() + 10
    while wanted not in mpris.bus_names() and time.monotonic() < deadline:
        time.sleep(0.2)
    names = mpris.bus_names()
    check("'org.mpris.MediaPlayer2.ixotv'" in names and
          wanted in names, f"media player names: {names}")
    # With IXO_DEBUG the page has the browser's context menu (on top: the last window shown).
    before = ctx.xserver.settled_screenshot()
    ctx.xserver.click(128 + 600, 112 + 300, button=3)
    after = ctx.xserver.screenshot_once_changed(before, os.path.join(ctx.artifacts, "session-debug-menu.png"))
    check(harness.changed_fraction(before, after) > 0.002, "IXO_DEBUG=1x: no context menu")
    ctx.xserver.press_key(harness.XK_Escape)
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=5) as answer:
        check(b"inspector" in answer.read().lower(), "no inspector server on IXO_CDP_PORT")
    server.commands.put("exit")
    server.commands.put("exit")
    for shell in (first, beside):
        check(shell.wait(20) == 0, "a shell did not end with 0")
        check(shell.log().rstrip().endswith("fin"), shell.log())


def is_green(r, g, b):
    return g > 180 and r < 90 and b < 90


def make_green_clip(ctx):
    """A 30 s green film with sound in <work>/media/green.mp4; returns the folder."""
    media = os.path.join(ctx.work, "media")
    os.makedirs(media)
    clip = os.path.join(media, "green.mp4")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", "color=c=0x00ff00:s=640x360:r=25",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                    "-t", "30", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-movflags", "+faststart", clip], check=True)
    return media


def scenario_playback(ctx):
    media = make_green_clip(ctx)
    server = ctx.serve(media)
    web = harness.make_web_dir(ctx.work, ctx.ui, {
        "scenario": "playback", "server": server.base,
        "stream": with_credentials(server, "/media/green.mp4")})
    bus = ctx.session_bus()
    shell = ctx.shell(web, extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address}).start()

    playing = server.wait_report("playing", 40)
    for name in ("state", "progress", "tracks"):
        check(playing[name] is not None, f"no '{name}' event reached the page: {playing}")
    geom = playing["geom"]
    check(geom["full"] and geom["active"] and geom["visible"], f"not fullscreen over the video: {geom}")
    check((geom["cw"], geom["ch"]) == (1280, 800), f"fullscreen does not cover the screen: {geom}")
    check(bus.calls().splitlines()[-1:] == ["inhibit\tIXO TV"], f"screen saver calls: {bus.calls()!r}")
    streamed = server.requests_to("/media/green.mp4")
    check(streamed and all(r["headers"].get("User-Agent") == USER_AGENT for r in streamed),
          "the stream was not read through the video relay")

    shot = ctx.xserver.screenshot_until(lambda s: harness.fraction_of_pixels(s, is_green) > 0.5,
                                        os.path.join(ctx.artifacts, "playback-fullscreen.png"))
    green = harness.fraction_of_pixels(shot, is_green)
    check(green > 0.5, f"only {green:.0%} of the screen shows the video")
    # The page's button over the playing video stays above it, picture after picture.
    covered = harness.fraction_of_pixels(shot, is_green, box=(20, 55, 180, 85))
    check(covered < 0.05, f"{covered:.0%} of the page's button is covered by the video")

    # An inset video area (a preview in the page): the fullscreen that playback entered ends,
    # the video shows in the inset through the page and nowhere else.
    server.commands.put("rect 0.5 0.5 0.25 0.25")
    geom = server.wait_report("rect", 10)
    check(not geom["full"] and (geom["cw"], geom["ch"]) == (1024, 576), f"still fullscreen: {geom}")
    check((geom["x"], geom["y"], geom["w"], geom["h"]) == (512, 288, 256, 144) and geom["visible"],
          f"inset video area misplaced: {geom}")
    inset = (128 + 512 + 4, 112 + 288 + 4, 128 + 768 - 4, 112 + 432 - 4)
    outside = (128 + 300, 112 + 100, 128 + 500, 112 + 280)
    background = lambda r, g, b: (r, g, b) == (18, 21, 40)  # noqa: E731
    shot = ctx.xserver.screenshot_until(lambda s: harness.fraction_of_pixels(s, is_green, box=inset) > 0.9
                                        and harness.fraction_of_pixels(s, background, box=outside) > 0.95,
                                        os.path.join(ctx.artifacts, "playback-inset.png"))
    check(harness.fraction_of_pixels(shot, is_green, box=inset) > 0.9, "no video in the inset")
    check(harness.fraction_of_pixels(shot, background, box=outside) > 0.95,
          "the window's background (18, 21, 40) does not show around the inset")
    # Back to the whole window: fullscreen again at the next check.
    server.commands.put("rect 0 0 0 0")
    geom = server.wait_report("rect", 10)
    check(geom["full"] and (geom["w"], geom["h"]) == (1280, 800), f"whole-window video not fullscreen: {geom}")

    # F11 held down: one toggle, the repeat is swallowed. Leaves fullscreen for good.
    ctx.xserver.press_key(harness.XK_F11, release=False)
    ctx.xserver.press_key(harness.XK_F11)
    geom = wait_geom(server, lambda g: not g["full"] and g["userWindowed"] and (g["cw"], g["ch"]) == (1024, 576)
                     and g["visible"])
    check(not geom["full"] and geom["userWindowed"], f"F11 did not leave fullscreen: {geom}")
    check((geom["cw"], geom["ch"]) == (1024, 576) and geom["visible"],
          f"the window did not come back to its place with the video shown: {geom}")
    time.sleep(0.5)  # past the next fullscreen check: the user's choice holds
    server.commands.put("geom")
    check(not server.wait_report("geom", 10)["full"], "fullscreen came back after F11")

    # Alt+Enter toggles too: back into fullscreen, by the user's hand.
    ctx.xserver.press_key(harness.XK_Return, modifiers=(harness.XK_Alt_L,))
    geom = wait_geom(server, lambda g: g["full"] and not g["userWindowed"])
    check(geom["full"] and not geom["userWindowed"], f"Alt+Enter did not enter fullscreen: {geom}")

    server.commands.put("stop")
    stopped = server.wait_report("stopped", 10)
    check(not stopped["visible"] and not stopped["active"], f"video still shown after stop: {stopped}")
    check(bus.calls().splitlines()[-1:] == ["uninhibit\t42"],
          f"the screen saver was not released at stop: {bus.calls()!r}")
    shot = ctx.xserver.screenshot_until(lambda s: harness.fraction_of_pixels(s, is_green) < 0.01)
    check(harness.fraction_of_pixels(shot, is_green) < 0.01, "video pixels remain after stop")

    log = finish(server, shell)
    check("plein ecran : lecture" in log and "plein ecran : fin (hors lecteur)" in log, log)
    check(re.search(r"lecture : http://127\.0\.0\.1:\d+/\.\.\. \(movie, depart 0 ms\)", log), log)


def page_events(server, until, timeout=10):
    """The page's events (oldest first), asked again until until(events) holds."""
    deadline = time.monotonic() + timeout
    while True:
        server.commands.put("events")
        events = server.wait_report("events", 10)
        if until(events) or time.monotonic() > deadline:
            return events
        time.sleep(0.3)


def scenario_media_controls(ctx):
    media = make_green_clip(ctx)
    server = ctx.serve(media)
    web = harness.make_web_dir(ctx.work, ctx.ui, {
        "scenario": "media", "server": server.base, "stream": with_credentials(server, "/media/green.mp4")})
    shutil.copy(os.path.join(ctx.repo, "src", "platform", "linux", "data", "ixotv.svg"), os.path.join(web, "logo.png"))
    bus = ctx.session_bus()
    mpris = ctx.mpris(bus)
    shell = ctx.shell(web, extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address}).start()
    mpris.wait_name()
    mpris.watch_signals()

    root = "org.mpris.MediaPlayer2"
    check(mpris.get("Identity", root) == "(<'IXO TV'>,)", mpris.get("Identity", root))
    check(mpris.get("DesktopEntry", root) == "(<'ixotv'>,)", mpris.get("DesktopEntry", root))
    server.wait_report("playing", 40)

    # After the load: the page's title, second line and artwork, the film's length.
    metadata = mpris.get("Metadata")
    check("'xesam:title': <'Film e2e'>" in metadata and "'xesam:artist': <['Essais']>" in metadata, metadata)
    check(f"'mpris:artUrl': <'file://{web}/logo.png'>" in metadata, metadata)
    length = re.search(r"'mpris:length': <int64 (\d+)>", metadata)
    check(length and abs(int(length.group(1)) - 30_000_000) < 500_000, f"film length: {metadata}")
    track = re.search(r"'mpris:trackid': <objectpath '([^']+)'>", metadata).group(1)
    check(mpris.get("PlaybackStatus") == "(<'Playing'>,)", mpris.get("PlaybackStatus"))
    check(mpris.get("CanGoNext") == "(<true>,)" and mpris.get("CanGoPrevious") == "(<false>,)",
          "CanGoNext / CanGoPrevious do not follow the page")
    check(mpris.get("CanSeek") == "(<true>,)" and mpris.get("CanPause") == "(<true>,)", "a film can seek and pause")

    # PlayPause through the bus: the player pauses and the page sees it.
    mpris.call("PlayPause")
    events = page_events(server, lambda evs: any(e["ev"] == "state" and e["payload"]["paused"] for e in evs))
    check(any(e["ev"] == "state" and e["payload"]["paused"] for e in events), f"the page saw no pause: {events}")
    check(mpris.get("PlaybackStatus") == "(<'Paused'>,)", mpris.get("PlaybackStatus"))

    # A seek moves the film and is announced; one for another track is ignored.
    mpris.call("SetPosition", track, "12000000")
    mpris.call("SetPosition", "/org/ixotv/track/999", "2000000")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and "Seeked" not in mpris.signals():
        time.sleep(0.2)
    seeked = re.findall(r"Player\.Seeked \(int64 (\d+),\)", mpris.signals())
    check(seeked and abs(int(seeked[0]) - 12_000_000) < 1_000_000, f"Seeked: {mpris.signals()}")
    deadline = time.monotonic() + 5
    while True:  # the player's reports settle on the new position
        position = int(re.search(r"int64 (\d+)", mpris.get("Position")).group(1))
        if abs(position - 12_000_000) < 1_000_000 or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    check(abs(position - 12_000_000) < 1_000_000, f"position after the seek: {position}")

    # Next reaches the page as the "media" event; Previous, which the page said it has not, does not.
    mpris.call("Previous")
    mpris.call("Next")
    events = page_events(server, lambda evs: any(e["ev"] == "media" for e in evs))
    actions = [e["payload"]["action"] for e in events if e["ev"] == "media"]
    check(actions == ["next"], f"media events of the page: {actions}")
    signals = mpris.signals()
    check("'PlaybackStatus': <'Paused'>" in signals, f"no PropertiesChanged for the pause: {signals}")

    # The keyboard's play key while the window has the focus (no desktop took it): playing again.
    paused_at = len(events)
    ctx.xserver.press_key(harness.XF86_AUDIO_PLAY)
    events = page_events(server, lambda evs: any(e["ev"] == "state" and not e["payload"]["paused"]
                                                 for e in evs[paused_at:]))
    check(any(e["ev"] == "state" and not e["payload"]["paused"] for e in events[paused_at:]),
          f"the play key did not play: {events[paused_at:]}")
    check(mpris.get("PlaybackStatus") == "(<'Playing'>,)", mpris.get("PlaybackStatus"))

    # Raise brings the window back over a window that covered it.
    cover = harness.CoverWindow(ctx.xserver, (255, 0, 255))
    magenta = lambda r, g, b: (r, g, b) == (255, 0, 255)  # noqa: E731
    shot = ctx.xserver.screenshot_until(lambda s: harness.fraction_of_pixels(s, magenta) > 0.9,
                                        os.path.join(ctx.artifacts, "media-covered.png"))
    check(harness.fraction_of_pixels(shot, magenta) > 0.9, "the cover window does not cover the screen")
    mpris.call("Raise", interface=root)
    shot = ctx.xserver.screenshot_until(lambda s: harness.fraction_of_pixels(s, magenta) < 0.05
                                        and harness.fraction_of_pixels(s, is_green) > 0.5,
                                        os.path.join(ctx.artifacts, "media-raised.png"))
    check(harness.fraction_of_pixels(shot, magenta) < 0.05, "Raise did not bring the window forward")
    check(harness.fraction_of_pixels(shot, is_green) > 0.5, "the raised window does not show the film")
    cover.close()

    # Stop stops the player and tells the page, whose screens are its own.
    mpris.call("Stop")
    events = page_events(server, lambda evs: any(e["ev"] == "media" and e["payload"]["action"] == "stop" for e in evs))
    check([e["payload"]["action"] for e in events if e["ev"] == "media"] == ["next", "stop"], events)
    check(mpris.get("PlaybackStatus") == "(<'Stopped'>,)", mpris.get("PlaybackStatus"))
    server.commands.put("geom")
    check(not server.wait_report("geom", 10)["active"], "the video is still active after Stop")

    # Quit closes like the window's close button.
    mpris.call("Quit", interface=root)
    check(shell.wait(20) == 0, "the shell did not end with 0 after Quit")
    log = shell.log()
    check(log.rstrip().endswith("fin") and "commandes multimedia : org.mpris.MediaPlayer2.ixotv" in log, log)
    check(os.path.getsize(os.path.join(shell.data_dir, "fenetre.bin")) == 44, "Quit did not save the placement")
    assert_log_clean(log)


def scenario_terminal(ctx):
    server = ctx.serve(ctx.work)
    web = harness.make_web_dir(ctx.work, ctx.ui, {"scenario": "geom", "server": server.base})
    shell = ctx.shell(web, test_lock=False)
    no_display = ("DISPLAY", "WAYLAND_DISPLAY")

    # --help and --version answer on the standard output and open nothing.
    for option, expected in (("--help", "--playlist=ADRESSE"), ("--version", "IXO TV 1.1.83\n")):
        done = shell.run_captured(ctx.exe, option, without=no_display)
        check(done.returncode == 0 and expected in done.stdout and done.stderr == "", f"{option}: {done}")
    check(shell.log() == "", "--help or --version started the shell")

    # No display: one line on the terminal, the same in the log, status 1.
    done = shell.run_captured(without=no_display)
    line = "ixotv : fenetre : affichage indisponible (DISPLAY, WAYLAND_DISPLAY)"
    check(done.returncode == 1 and done.stderr.splitlines() == [line], f"without a display: {done}")
    check("fenetre : affichage indisponible" in shell.log() and shell.log().rstrip().endswith("fin"), shell.log())

    # A data folder that cannot be written (below a file: even root cannot).
    blocker = os.path.join(ctx.work, "not-a-folder")
    open(blocker, "w").close()
    unwritable = os.path.join(blocker, "IXO TV")
    done = shell.run_captured(extra_env={"IXO_DATA_DIR": unwritable})
    check(done.returncode == 1 and done.stderr.splitlines() == [
        f"ixotv : dossier de donnees impossible a ecrire : {unwritable}"], f"unwritable data folder: {done}")

    # A second copy hands over to the first: it says so, ends with 0 and leaves the log alone.
    shell.start()
    server.wait_report("geom", 30)
    before = shell.log()
    done = shell.run_captured()
    check(done.returncode == 0 and done.stderr.splitlines() == [
        "ixotv : IXO TV est deja ouvert : sa fenetre passe au premier plan"], f"second copy: {done}")
    check(shell.log() == before, "the second copy wrote to the log")
    finish(server, shell)

    # The demo script without a display says how to run it, before installing or building anything.
    env = {k: v for k, v in os.environ.items() if k not in no_display}
    done = subprocess.run(["bash", os.path.join(ctx.repo, "scripts", "run-demo.sh")], env=env,
                          capture_output=True, text=True, timeout=20)
    check(done.returncode == 1 and "no display" in done.stderr and "xvfb-run -a bash scripts/run-demo.sh" in done.stderr,
          f"run-demo.sh without a display: {done}")


def scenario_reference_ui(ctx):
    media = os.path.join(ctx.work, "media")
    subprocess.run(["bash", os.path.join(ctx.repo, "scripts", "make-demo-media.sh"), media],
                   check=True, stdout=subprocess.DEVNULL)
    server = ctx.serve(media)
    with open(os.path.join(media, "demo.m3u")) as f:
        playlist = f.read().replace("__BASE__", server.base + "/media")
    with open(os.path.join(media, "demo-local.m3u"), "w") as f:
        f.write(playlist)
    bus = ctx.session_bus()
    mpris = ctx.mpris(bus)
    shell = ctx.shell(os.path.join(ctx.repo, "ui"), extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address},
                      args=[f"--playlist={server.base}/media/demo-local.m3u"]).start()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not server.requests_to("/media/logo-"):
        time.sleep(0.2)
    check(server.requests_to("/media/demo-local.m3u"), "the UI did not fetch the demo playlist")
    time.sleep(1.5)
    ctx.xserver.screenshot(os.path.join(ctx.artifacts, "reference-ui-list.png"))

    # The window opens at the first-start place of a 1280 x 800 screen, (128, 112): a click on
    # the "Barres de couleur" tile plays it over the whole window, which goes fullscreen.
    ctx.xserver.click(684, 470)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and "lecture : " not in shell.log():
        time.sleep(0.2)
    check(re.search(r"lecture : http://127\.0\.0\.1:\d+/\.\.\. \(movie", shell.log()),
          "a click on the 'Barres de couleur' tile at (684, 470) started nothing (has the layout of "
          "the reference UI changed? see reference-ui-list.png): " + shell.log())

    def coloured(r, g, b):
        return max(r, g, b) - min(r, g, b) > 120 or min(r, g, b) > 200

    def fills_the_screen(shot):
        return harness.fraction_of_pixels(shot, coloured) > 0.35

    shot = ctx.xserver.screenshot_until(fills_the_screen, os.path.join(ctx.artifacts, "reference-ui-playing.png"))
    whole = harness.fraction_of_pixels(shot, coloured)
    check(whole > 0.35, f"the video does not fill the screen ({whole:.0%} coloured)")

    # Escape steps back to the list: the window leaves fullscreen and the video plays on in
    # the preview frame of the now-playing column, (822, 188)-(1134, 360) on the screen.
    def in_the_preview(shot):
        return (harness.fraction_of_pixels(shot, coloured, box=(822, 188, 1134, 360)) > 0.3
                and harness.fraction_of_pixels(shot, coloured) < 0.15)

    ctx.xserver.press_key(harness.XK_Escape)
    shot = ctx.xserver.screenshot_until(in_the_preview, os.path.join(ctx.artifacts, "reference-ui-preview.png"))
    inset = harness.fraction_of_pixels(shot, coloured, box=(822, 188, 1134, 360))
    check(inset > 0.3, f"the preview frame shows no picture ({inset:.0%} coloured)")
    whole = harness.fraction_of_pixels(shot, coloured)
    check(whole < 0.15, f"the video still covers the list ({whole:.0%} of the screen coloured)")

    # The desktop's media controls show the channel, and their Next zaps to the following one.
    metadata = mpris.get("Metadata")
    check("'xesam:title': <'Barres de couleur'>" in metadata and "'xesam:artist': <['Films']>" in metadata
          and f"'mpris:artUrl': <'{server.base}/media/logo-barres.png'>" in metadata, metadata)
    mpris.call("Next")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and "Film bilingue" not in mpris.get("Metadata"):
        time.sleep(0.2)
    check("'xesam:title': <'Film bilingue'>" in mpris.get("Metadata"), f"Next did not zap: {mpris.get('Metadata')}")
    check(shell.log().count("lecture : ") == 2, shell.log())
    finish(server, shell, by_signal=True)


def make_long_clip(media, name="long1080p60.mp4", seconds=60):
    """A 1080p60 H.264 clip with sound, far longer than the scenario that plays it: two seconds
    encoded, then repeated by copy (cheap on a busy machine)."""
    clip = os.path.join(media, name)
    short = os.path.join(media, "short-" + name)
    ff = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]
    subprocess.run(ff + ["-f", "lavfi", "-i", "color=c=0x00ff00:s=1920x1080:r=60",
                         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2",
                         "-c:v", "libx264", "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p",
                         "-c:a", "aac", short], check=True)
    subprocess.run(ff + ["-stream_loop", str(seconds // 2 - 1), "-i", short, "-c", "copy",
                         "-movflags", "+faststart", clip], check=True)
    os.remove(short)
    return clip


def still_playing(shell, progress):
    """The clip had not ended when the page saw progress (the shell's end-of-video line is not in
    the log yet and the page's last position is short of the end)."""
    check("video : fin" not in shell.log(), "the clip ended before the page was heard: " + shell.log())
    check(progress and 0 <= progress["position"] < progress["duration"] - 5,
          f"no playback under way when the page was heard: {progress}")


def scenario_listening(ctx):
    """A page that draws nothing over a 1080p60 video is heard while it plays: bridge round trips
    answer, a key's press and release and a pointer move reach the page. Then the reference UI
    with its controls faded over the same video: a pointer move and Space reach it."""
    media = os.path.join(ctx.work, "media")
    os.makedirs(media)
    make_long_clip(media)
    server = ctx.serve(media)
    web = harness.make_web_dir(ctx.work, ctx.ui, {
        "scenario": "listening", "server": server.base, "stream": f"{server.base}/media/long1080p60.mp4",
        "fullscreen": True, "empty": True})
    shell = ctx.shell(web).start()
    playing = server.wait_report("playing", 60)
    check(playing["geom"]["full"] and playing["geom"]["visible"], f"not playing full screen: {playing}")

    # Thirty geom() calls one after the other; a page starved of answers gets none until the end.
    server.commands.put("roundtrips 30")
    trips = server.wait_report("roundtrips", 30)
    check(len(trips["times"]) == 30, trips)
    still_playing(shell, trips["progress"])

    for keysym, key in ((ord("a"), "a"), (harness.XK_space, " ")):
        ctx.xserver.press_key(keysym)
        for kind in ("keydown", "keyup"):
            seen = server.wait_report(kind, 20)
            check(seen["key"] == key, f"{kind}: {seen} for {key!r}")
        still_playing(shell, seen["progress"])

    server.commands.put("arm")
    server.wait_report("armed", 20)
    ctx.xserver.move_pointer(700, 500)
    moved = server.wait_report("mousemove", 20)
    check((moved["x"], moved["y"]) == (700, 500), moved)
    still_playing(shell, moved["progress"])
    finish(server, shell)

    # The reference UI playing the same video full screen, its controls faded with the pointer
    # left still: a pointer move brings them back, Space pauses.
    with open(os.path.join(media, "one.m3u"), "w") as f:
        f.write(f'#EXTM3U\n#EXTINF:-1 tvg-id="essai" group-title="Essais",Essai 1080p60\n'
                f'{server.base}/media/long1080p60.mp4\n')
    web = large_playlist.make_probed_ui(ctx.work, os.path.join(ctx.repo, "ui"), server.base,
                                        probe=os.path.join(os.path.dirname(__file__), "player-probe.js"))
    bus = ctx.session_bus()
    mpris = ctx.mpris(bus)
    earlier = len(shell.log())  # the first shell's lines, its own end of video among them
    shell = ctx.shell(web, extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address},
                      args=[f"--playlist={server.base}/media/one.m3u"]).start()
    x, y = server.wait_report("tile", 60)["at"]
    ctx.xserver.click(x, y)
    server.wait_report("controlsShown", 30)
    server.wait_report("controlsFaded", 30)
    check("video : fin" not in shell.log()[earlier:], "the clip ended before its controls faded: " + shell.log())
    ctx.xserver.move_pointer(x + 40, y + 30)
    server.wait_report("controlsShown", 20)
    server.wait_report("controlsFaded", 30)
    ctx.xserver.press_key(harness.XK_space)
    deadline = time.monotonic() + 20
    while mpris.get("PlaybackStatus") != "(<'Paused'>,)" and time.monotonic() < deadline:
        time.sleep(0.2)
    check(mpris.get("PlaybackStatus") == "(<'Paused'>,)", f"Space did not pause: {mpris.get('PlaybackStatus')}")
    server.wait_report("controlsShown", 20)
    check("video : fin" not in shell.log()[earlier:], "the clip ended before Space paused it: " + shell.log())
    finish(server, shell, by_signal=True)


def make_counting_clip(media, name="counting.mp4"):
    """A 60 fps clip, 640 x 400, whose grey level tells its frame number: frame n has the luma
    16 + 6 * (n mod 32), about 7 * (n mod 32) in RGB. Two cycles encoded, repeated by copy to 30 s."""
    clip = os.path.join(media, name)
    short = os.path.join(media, "short-" + name)
    ff = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]
    subprocess.run(ff + ["-f", "lavfi", "-i", "color=c=black:s=640x400:r=60,format=yuv420p,"
                         "geq=lum='16+6*mod(N,32)':cb=128:cr=128",
                         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-frames:v", "64",
                         "-t", str(64 / 60), "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-g", "64",
                         "-pix_fmt", "yuv420p", "-c:a", "aac", short], check=True)
    subprocess.run(ff + ["-stream_loop", "28", "-i", short, "-c", "copy", "-movflags", "+faststart", clip],
                   check=True)
    os.remove(short)
    return clip


def frame_number(image, x, y):
    """The clip's frame number (mod 32) that a grey pixel shows, or None for another colour."""
    width, _, rgb = image
    i = 3 * (y * width + x)
    r, g, b = rgb[i], rgb[i + 1], rgb[i + 2]
    if max(r, g, b) - min(r, g, b) > 6:
        return None
    return round(r / (255 / 219 * 6))


def count_mixed_frames(ctx, screen, shots, label, scale=1):
    """Screenshots of the counting clip under the overlay page, full screen at GDK_SCALE scale:
    how many show another frame next to what the page draws (a few pixels beside it, not under
    it) than in the middle."""
    mixed, numbers = 0, set()
    for n in range(shots):
        image = screen.screenshot()
        width, height, _ = image
        # In the page's pixels: below the translucent bar, beside the small mark, below the subtitle.
        beside = [(width // 2 // scale, 52), (97, 297), (width // 2 // scale, height // scale - 50)]
        beside = [(x * scale, y * scale) for x, y in beside]
        middle = frame_number(image, width // 2, height // 2)
        check(middle is not None, f"{label}: no grey picture in the middle of the screen")
        numbers.add(middle)
        seen = [frame_number(image, x, y) for x, y in beside]
        if any(s != middle for s in seen):
            mixed += 1
            harness.write_png(os.path.join(ctx.artifacts, f"whole-frames-{label}-{n}.png"), image)
    check(len(numbers) >= 5, f"{label}: the picture hardly changed over {shots} screenshots: {sorted(numbers)}")
    return mixed


@contextlib.contextmanager
def x_desktop(ctx, manager=None):
    """The scenario's X server, with a window or compositing manager running on it if named."""
    helper = None
    if manager:
        check(shutil.which(manager[0]), f"{manager[0]} is not installed (scripts/setup.sh installs it)")
        helper = subprocess.Popen(manager, env={**os.environ, "DISPLAY": ctx.xserver.display},
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield ctx.xserver, {}
    finally:
        if helper:
            helper.terminate()
            helper.wait(10)


@contextlib.contextmanager
def weston_desktop(ctx):
    """A headless weston, the shell as its Wayland client (no X display at all)."""
    weston = harness.WestonDisplay(ctx.work)
    try:
        yield weston, weston.client_env()
    finally:
        weston.close()


def scenario_whole_frames(ctx):
    """Each picture and what the page draws over it reach the screen together: a clip whose grey
    level tells its frame number, under a page with a translucent bar, a subtitle and a mark,
    shows one frame everywhere in every screenshot of the composed output, on every desktop: the
    bare X server, a compositing manager, GDK_SCALE=2, a Wayland compositor."""
    media = os.path.join(ctx.work, "media")
    os.makedirs(media)
    make_counting_clip(media)
    server = ctx.serve(media)
    web = harness.make_web_dir(ctx.work, ctx.ui, {
        "scenario": "overlay", "server": server.base, "stream": f"{server.base}/media/counting.mp4",
        "fullscreen": True})
    desktops = [  # label, the display it runs on, the shell's own settings
        ("bare", lambda: x_desktop(ctx), {}),
        ("composited", lambda: x_desktop(ctx, ["xcompmgr"]), {}),
        ("scale-2", lambda: x_desktop(ctx), {"GDK_SCALE": "2"}),
        ("wayland", lambda: weston_desktop(ctx), {}),
    ]
    failures = []
    for label, desktop, settings in desktops:
        with desktop() as (screen, display_env):
            shell = ctx.shell(web, extra_env={**display_env, **settings}).start()
            server.wait_report("playing", 60)
            mixed = count_mixed_frames(ctx, screen, 40, label, int(settings.get("GDK_SCALE", 1)))
            if label == "wayland":  # weston composes from the client's buffers: the video has its own surface
                check("video : surface propre sous la page" in shell.log(),
                      "on weston the video did not get its own surface: " + shell.log())
            print(f"{label}: {mixed} of 40 screenshots show two frames at once")
            if mixed:
                failures.append(f"{label}: {mixed} of 40")
            finish(server, shell)
    check(not failures, "screenshots showing two frames at once: " + ", ".join(failures))


def scenario_covered(ctx):
    """No picture is painted while other windows cover the whole window; once uncovered, they are."""
    media = os.path.join(ctx.work, "media")
    os.makedirs(media)
    make_long_clip(media, seconds=20)
    server = ctx.serve(media)
    web = harness.make_web_dir(ctx.work, ctx.ui, {
        "scenario": "later", "server": server.base, "stream": f"{server.base}/media/long1080p60.mp4"})
    shell = ctx.shell(web).start()
    server.wait_report("ready", 60)

    def play_two_seconds():
        server.commands.put("play")
        server.wait_report("playing", 60)
        deadline = time.monotonic() + 30
        while True:
            server.commands.put("position")
            if server.wait_report("position", 20)["position"] >= 2 or time.monotonic() > deadline:
                break
        server.commands.put("stop")
        server.wait_report("stopped", 20)
        counts = [line for line in shell.log().splitlines() if "video : fin" in line]
        return parse_picture_counts(counts[-1]) if counts else {}

    cover = harness.CoverWindow(ctx.xserver, (40, 40, 40))
    try:
        covered = play_two_seconds()
    finally:
        cover.close()
    check(covered.get("publiees", 0) >= 60 and covered.get("peintes") == 0,
          f"pictures painted under a window covering the shell: {covered}")
    seen = play_two_seconds()
    check(seen.get("peintes", 0) >= 30, f"pictures not painted once uncovered: {seen}")
    finish(server, shell)


def parse_picture_counts(line):
    """The 'name value' pairs of the shell's end-of-video line."""
    words = line.replace(",", " ").split()
    return {name: int(value) for name, value in zip(words, words[1:]) if value.isdigit()}


def scenario_large_playlist(ctx):
    """The reference UI on a provider's playlist of 50,000 channels, with a probe that reports
    what the page shows (tests/e2e/reference-ui-probe.js)."""
    media = os.path.join(ctx.work, "media")
    os.makedirs(media)
    server = ctx.serve(media)
    count = 50000
    text, entries = large_playlist.make_playlist(count, server.base + "/media")
    with open(os.path.join(media, "large.m3u"), "w", encoding="utf-8", newline="") as f:
        f.write(text)
    # Logos exist for the even channels at the top of the list; the odd ones answer 404.
    logo = os.path.join(media, "logo-0.png")
    harness.write_png(logo, (64, 40, bytes([255, 106, 61]) * 64 * 40))
    for i in range(2, 400, 2):
        os.link(logo, os.path.join(media, f"logo-{i}.png"))
    web = large_playlist.make_probed_ui(ctx.work, os.path.join(ctx.repo, "ui"), server.base)
    shell = ctx.shell(web, args=[f"--playlist={server.base}/media/large.m3u"]).start()

    shown = server.wait_report("shown", 60)
    tiles = shown["tiles"]
    left, top = shown["screen"]  # the page's place on the screen
    check(0 < shown["onScreen"] <= len(tiles) < 200, f"{len(tiles)} tiles in the page, {shown['onScreen']} on screen")
    check(tiles == [name for name, _ in entries[:len(tiles)]], f"first tiles {tiles[:5]}...")
    groups = {}
    for _, group in entries:
        groups[group] = groups.get(group, 0) + 1
    expected = [["Toutes les chaînes", count, True]] + [[g, n, False] for g, n in groups.items()]
    check([g[:3] for g in shown["groups"]] == expected, f"groups {shown['groups']}, expected {expected}")

    # Logos: asked for once each, only for the tiles on screen; a missing one is not asked again.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and len(server.requests_to("/media/logo-")) < shown["onScreen"]:
        time.sleep(0.2)
    ctx.xserver.screenshot(os.path.join(ctx.artifacts, "large-playlist-list.png"))
    asked = [r["path"] for r in server.requests_to("/media/logo-")]
    numbers = sorted(int(re.search(r"logo-(\d+)", p).group(1)) for p in asked)
    check(numbers == list(range(shown["onScreen"])), f"logos asked for: {numbers}, {shown['onScreen']} tiles on screen")

    # A group: its channels in playlist order, from the top.
    name, size, _, (x, y) = shown["groups"][2]
    ctx.xserver.click(left + x, top + y)
    chosen = server.wait_report("group", 10)
    check([g[2] for g in chosen["groups"]] == [i == 2 for i in range(len(expected))], chosen["groups"])
    members = [n for n, g in entries if g == name]
    check(len(members) == size and chosen["tiles"] == members[:len(chosen["tiles"])], f"group {name}: {chosen['tiles'][:5]}")
    ctx.xserver.click(left + shown["groups"][0][3][0], top + shown["groups"][0][3][1])
    server.wait_report("group", 10)

    # Typed without accents into the search field, the accented name is found.
    ctx.xserver.click(left + shown["searchAt"][0], top + shown["searchAt"][1])
    server.wait_report("searchFocus", 20)  # keys typed before would go elsewhere
    for letter in "severine oeuvres":
        ctx.xserver.press_key(ord(letter))
    deadline = time.monotonic() + 20
    found = None
    while not found or found["search"] != "severine oeuvres":
        found = server.wait_report("search", max(0.1, deadline - time.monotonic()))
    check(found["tiles"] == [large_playlist.NEEDLE_NAME], f"search 'severine oeuvres' shows {found['tiles']}")
    time.sleep(0.5)
    ctx.xserver.screenshot(os.path.join(ctx.artifacts, "large-playlist-search.png"))
    finish(server, shell, by_signal=True)


class Context:
    def __init__(self, args):
        self.exe = os.path.abspath(args.shell)
        self.desktop_services = os.path.abspath(args.desktop_services)
        self.ui = os.path.abspath(args.ui)
        self.repo = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
        self.artifacts = os.path.abspath(args.artifacts)
        os.makedirs(self.artifacts, exist_ok=True)
        self.work = harness.make_temp_dir(args.scenario)
        self.xserver = XServer()
        self.servers = []
        self.shells = []
        self.buses = []
        self.closers = []

    def serve(self, media_dir):
        server = LoopbackServer(media_dir)
        self.servers.append(server)
        return server

    def mpris(self, bus):
        client = harness.Mpris(bus, self.work)
        self.closers.append(client)
        return client

    def session_bus(self, notify_delay_ms=0):
        bus = harness.SessionBus(self.work, self.desktop_services, notify_delay_ms)
        self.buses.append(bus)
        return bus

    def shell(self, web_dir, **kwargs):
        shell = Shell(self.exe, self.xserver, self.work, web_dir, **kwargs)
        self.shells.append(shell)
        return shell

    def close(self, keep):
        for shell in self.shells:
            shell.kill()
        for server in self.servers:
            server.close()
        for closer in self.closers:
            closer.close()
        for bus in self.buses:
            bus.close()
        self.xserver.close()
        if not keep:
            shutil.rmtree(self.work, ignore_errors=True)


SCENARIOS = {"startup": scenario_startup, "placement": scenario_placement, "leaving": scenario_leaving,
             "media_controls": scenario_media_controls, "terminal": scenario_terminal,
             "playback": scenario_playback, "reference_ui": scenario_reference_ui,
             "large_playlist": scenario_large_playlist, "session": scenario_session,
             "listening": scenario_listening, "whole_frames": scenario_whole_frames,
             "covered": scenario_covered}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--shell", required=True)
    parser.add_argument("--ui", required=True)
    parser.add_argument("--desktop-services", required=True)
    parser.add_argument("--artifacts", default="e2e-artifacts")
    args = parser.parse_args()
    ctx = Context(args)
    ok = False
    try:
        SCENARIOS[args.scenario](ctx)
        ok = True
    except AssertionError as error:
        print(f"FAILED {args.scenario}: {error}", file=sys.stderr)
        traceback.print_exc()
        for shell in ctx.shells:
            print("--- coque.log ---\n" + shell.log(), file=sys.stderr)
        print(f"work folder kept: {ctx.work}", file=sys.stderr)
    finally:
        ctx.close(keep=not ok)
    print(f"{1 if ok else 0} passed, {0 if ok else 1} failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
