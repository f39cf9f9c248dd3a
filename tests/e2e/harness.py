"""End-to-end harness of the Linux shell: a private X server (or a headless Wayland compositor),
a loopback HTTP server that serves media and records what reaches it, the real program with a
test UI folder, screenshots and key presses. Standard library only (plus Xvfb, ImageMagick's
import and convert, libXtst, weston and its screenshooter)."""

import ctypes
import json
import os
import pwd
import queue
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs


class Screen:
    """What every display of the tests offers on top of its screenshot(): (width, height, rgb
    bytes) of the composed output, optionally also saved as PNG."""

    def settled_screenshot(self, png_path=None, timeout=10):
        """A screenshot once the screen has stopped changing: two in a row, 0.3 s apart, are the
        same (or the last one after timeout)."""
        deadline = time.monotonic() + timeout
        image = self.screenshot()
        while time.monotonic() < deadline:
            time.sleep(0.3)
            last, image = image, self.screenshot()
            if image[2] == last[2]:
                break
        if png_path:
            write_png(png_path, image)
        return image

    def screenshot_until(self, done, png_path=None, timeout=30, interval=0.2):
        """The first screenshot for which done(image) holds (or the last one after timeout)."""
        deadline = time.monotonic() + timeout
        image = self.screenshot()
        while not done(image) and time.monotonic() < deadline:
            time.sleep(interval)
            image = self.screenshot()
        if png_path:
            write_png(png_path, image)
        return image

    def screenshot_once_changed(self, before, png_path=None, minimum=0.002, timeout=10):
        """The first screenshot that differs from before on more than minimum of the sampled
        pixels (or the last one after timeout)."""
        return self.screenshot_until(lambda image: changed_fraction(before, image) > minimum, png_path,
                                     timeout, interval=0.1)


class XInput:
    """A keyboard and a pointer on the X display self.display (with the cookie file
    self.xauthority, where it has one), through the XTest extension. Each call returns the time
    (time.time()) its events were sent to the server."""

    xauthority = None

    def move_pointer(self, x, y):
        xlib, xtst, dpy = self._xtest()
        try:
            xtst.XTestFakeMotionEvent(dpy, -1, x, y, 0)
            sent = time.time()
            xlib.XFlush(dpy)
            return sent
        finally:
            xlib.XCloseDisplay(dpy)

    def click(self, x, y, button=1):
        """A click (left by default, 3 for right) at a screen position through XTest."""
        xlib, xtst, dpy = self._xtest()
        try:
            xtst.XTestFakeMotionEvent(dpy, -1, x, y, 0)
            xtst.XTestFakeButtonEvent(dpy, button, 1, 0)
            xtst.XTestFakeButtonEvent(dpy, button, 0, 0)
            sent = time.time()
            xlib.XFlush(dpy)
            return sent
        finally:
            xlib.XCloseDisplay(dpy)

    def _xtest(self):
        xlib = ctypes.CDLL("libX11.so.6")
        xtst = ctypes.CDLL("libXtst.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        saved = os.environ.get("XAUTHORITY")
        if self.xauthority:
            os.environ["XAUTHORITY"] = self.xauthority  # where libX11 looks for the cookie
        try:
            dpy = xlib.XOpenDisplay(self.display.encode())
        finally:
            if self.xauthority and saved is None:
                del os.environ["XAUTHORITY"]
            elif self.xauthority:
                os.environ["XAUTHORITY"] = saved
        if not dpy:
            raise RuntimeError("cannot open the X display")
        return xlib, xtst, dpy

    def press_key(self, keysym, modifiers=(), release=True):
        """A key press (and release) through the XTest extension, as a keyboard would."""
        xlib, xtst, dpy = self._xtest()
        try:
            codes = [xlib.XKeysymToKeycode(dpy, m) for m in modifiers]
            code = xlib.XKeysymToKeycode(dpy, keysym)
            for c in codes:
                xtst.XTestFakeKeyEvent(dpy, c, 1, 0)
            xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
            if release:
                xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
            for c in reversed(codes):
                xtst.XTestFakeKeyEvent(dpy, c, 0, 0)
            sent = time.time()
            xlib.XFlush(dpy)
            return sent
        finally:
            xlib.XCloseDisplay(dpy)


class XServer(Screen, XInput):
    """Xvfb on a free display, 1280 x 800."""

    def __init__(self, width=1280, height=800):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)

    def screenshot(self, png_path=None):
        """The whole screen as (width, height, rgb bytes); optionally also saved as PNG."""
        ppm = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"],
                             check=True, capture_output=True).stdout
        image = parse_ppm(ppm)
        if png_path:
            write_png(png_path, image)
        return image


class WestonDisplay(Screen):
    """A headless weston (its desktop shell, the CPU renderer), 1280 x 800, on a socket in a
    runtime folder of its own; its clients are Wayland clients only (see client_env()). Started
    with --debug, which lets any client use its screenshooter: weston-screenshooter reads the
    composed output back after the compositor's next repaint."""

    def __init__(self, work_dir, width=1280, height=800):
        for program in ("weston", "weston-screenshooter"):
            if not shutil.which(program):
                raise RuntimeError(f"{program} is not installed (scripts/setup.sh installs weston)")
        self.runtime_dir = tempfile.mkdtemp(prefix="weston-", dir=work_dir)  # made 0700
        self.socket = os.path.join(self.runtime_dir, "wayland-e2e")
        self.log = os.path.join(self.runtime_dir, "weston.log")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", f"--width={width}", f"--height={height}",
             "--socket=wayland-e2e", "--idle-time=0", "--no-config", "--debug", f"--log={self.log}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(self.socket):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError(f"weston did not start (see {self.log})")
            time.sleep(0.05)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()  # its desktop shell and keyboard clients end with it
        self.proc.wait(10)

    def client_env(self):
        """The environment changes (None: removed) that make a GTK program a client of this
        compositor and of nothing else."""
        return {"WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland", "DISPLAY": None}

    def screenshot(self, png_path=None):
        """The whole output as (width, height, rgb bytes); optionally also saved as PNG."""
        shot_dir = tempfile.mkdtemp(dir=self.runtime_dir)  # the tool names its file after the second
        try:
            subprocess.run(["weston-screenshooter"], cwd=shot_dir, check=True, capture_output=True, timeout=30,
                           env={**os.environ, "WAYLAND_DISPLAY": self.socket})
            [name] = os.listdir(shot_dir)
            ppm = subprocess.run(["convert", os.path.join(shot_dir, name), "-depth", "8", "ppm:-"],
                                 check=True, capture_output=True).stdout
        finally:
            shutil.rmtree(shot_dir)
        image = parse_ppm(ppm)
        if png_path:
            write_png(png_path, image)
        return image


class SessionBus:
    """A private D-Bus session bus with stand-in desktop services (notifications, screen
    saver) that record the calls the shell makes."""

    def __init__(self, work_dir, desktop_services, notify_delay_ms=0):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.record = os.path.join(work_dir, "desktop-calls.txt")
        open(self.record, "w").close()
        self.service = subprocess.Popen([desktop_services, self.record, str(notify_delay_ms)],
                                        env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": self.address},
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if self.service.stdout.readline().strip() != "ready":
            raise RuntimeError("the desktop services did not start")

    def calls(self):
        with open(self.record, encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        for proc in (self.service, self.daemon):
            proc.terminate()
            proc.wait(10)


class Mpris:
    """The desktop's side of the shell's media controls: gdbus on the private session bus."""

    NAME = "org.mpris.MediaPlayer2.ixotv"
    PATH = "/org/mpris/MediaPlayer2"
    PLAYER = "org.mpris.MediaPlayer2.Player"

    def __init__(self, bus, work_dir, name=NAME):
        self.env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": bus.address}
        self.name = name
        self.record = os.path.join(work_dir, "mpris-signals.txt")
        self.monitor = None

    def _gdbus(self, *args, check=True):
        done = subprocess.run(["gdbus", *args], env=self.env, capture_output=True, text=True, timeout=10)
        if check and done.returncode != 0:
            raise AssertionError(f"gdbus {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout.strip()

    def wait_name(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            owned = self._gdbus("call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", self.name)
            if owned == "(true,)":
                return
            time.sleep(0.2)
        raise AssertionError(f"{self.name} did not appear on the session bus")

    def bus_names(self):
        return self._gdbus("call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                           "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames")

    def watch_signals(self):
        """Records every signal of the player from now on (see signals())."""
        self.monitor = subprocess.Popen(["gdbus", "monitor", "--session", "--dest", self.name],
                                        env=self.env, stdout=open(self.record, "w"), stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # the monitor subscribes before anything is asked of the player

    def signals(self):
        with open(self.record, encoding="utf-8", errors="replace") as f:
            return f.read()

    def call(self, method, *args, interface=PLAYER):
        return self._gdbus("call", "--session", "--dest", self.name, "--object-path", self.PATH,
                           "--method", f"{interface}.{method}", *args)

    def get(self, prop, interface=PLAYER):
        return self.call("Get", interface, prop, interface="org.freedesktop.DBus.Properties")

    def close(self):
        if self.monitor:
            self.monitor.terminate()
            self.monitor.wait(10)


class CoverWindow:
    """A plain X window over the whole screen, on top, in one colour (until close())."""

    def __init__(self, xserver, rgb):
        xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
        xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                             ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                             ctypes.c_ulong]
        xlib.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xlib = xlib
        self.dpy = xlib.XOpenDisplay(xserver.display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open the X display")
        colour = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]
        window = xlib.XCreateSimpleWindow(self.dpy, xlib.XDefaultRootWindow(self.dpy), 0, 0, 4000, 4000, 0,
                                          colour, colour)
        xlib.XMapRaised(self.dpy, window)
        xlib.XFlush(self.dpy)

    def close(self):
        self.xlib.XCloseDisplay(self.dpy)  # the window goes with the connection


XK_F11 = 0xFFC8
XF86_AUDIO_PLAY = 0x1008FF14
XK_Return = 0xFF0D
XK_Alt_L = 0xFFE9
XK_Escape = 0xFF1B
XK_space = 0x20


def parse_ppm(data):
    # The pixels start after the one whitespace byte that ends the header: splitting the whole
    # data would also eat pixels whose values are whitespace bytes.
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6", "not a PPM image"
    width, height, maxval = int(parts[1]), int(parts[2]), int(parts[3])
    assert maxval == 255
    size = width * height * 3
    return width, height, data[len(data) - size:]


def write_png(path, image):
    """Saves an (width, height, rgb bytes) image as an 8-bit RGB PNG."""
    width, height, rgb = image
    rows = b"".join(b"\x00" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def fraction_of_pixels(image, predicate, box=None, step=5):
    """Share of sampled pixels for which predicate(r, g, b) holds, in box (left, top, right,
    bottom) or on the whole image."""
    width, height, rgb = image
    left, top, right, bottom = box or (0, 0, width, height)
    hits = total = 0
    for y in range(top, bottom, step):
        for x in range(left, right, step):
            i = 3 * (y * width + x)
            total += 1
            hits += 1 if predicate(rgb[i], rgb[i + 1], rgb[i + 2]) else 0
    return hits / max(total, 1)


def changed_fraction(before, after, step=5):
    """Share of sampled pixels that differ between two screenshots of the same size."""
    width, height, a = before
    b = after[2]
    changed = total = 0
    for y in range(0, height, step):
        for x in range(0, width, step):
            i = 3 * (y * width + x)
            total += 1
            changed += 1 if a[i:i + 3] != b[i:i + 3] else 0
    return changed / max(total, 1)


class LoopbackServer:
    """127.0.0.1 on a free port. Records every request; the page reports to /report and asks
    /next for the driver's next command; /media/<name> serves files with byte ranges."""

    def __init__(self, media_dir):
        self.requests = []
        self.reports = {}
        self.report_event = threading.Condition()
        self.commands = queue.Queue()
        self.media_dir = media_dir
        harness = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                harness.handle(self, "GET")

            def do_POST(self):
                harness.handle(self, "POST")

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.base = f"http://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def handle(self, h, method):
        url = urlsplit(h.path)
        length = int(h.headers.get("Content-Length") or 0)
        body = h.rfile.read(length) if length else b""
        self.requests.append({"method": method, "path": h.path, "headers": dict(h.headers.items()),
                              "header_list": list(h.headers.items()), "body": body})
        if url.path == "/report":
            name = parse_qs(url.query)["name"][0]
            with self.report_event:
                self.reports[name] = json.loads(body or b"null")
                self.report_event.notify_all()
            return self.reply(h, 204, b"")
        if url.path == "/next":
            try:
                command = self.commands.get_nowait()
            except queue.Empty:
                command = ""
            return self.reply(h, 200, command.encode(), "text/plain")
        if url.path == "/echo":
            return self.reply(h, 200, b"echo", "text/plain", {"Set-Cookie": "relay=leak; Path=/"})
        if url.path == "/attach":  # a response the browser would save as a file
            return self.reply(h, 200, b"<p>piece</p>", "text/html",
                              {"Content-Disposition": 'attachment; filename="piece.html"'})
        if url.path in PAGES:
            return self.reply(h, 200, PAGES[url.path].replace("__SERVER__", self.base).encode(), "text/html")
        if url.path.startswith("/media/"):
            return self.serve_file(h, os.path.join(self.media_dir, os.path.basename(url.path)))
        return self.reply(h, 404, b"not here", "text/plain")

    def reply(self, h, status, body, content_type="application/octet-stream", headers=None):
        h.send_response(status)
        h.send_header("Content-Type", content_type)
        h.send_header("Content-Length", str(len(body)))
        for name, value in (headers or {}).items():
            h.send_header(name, value)
        h.end_headers()
        if h.command != "HEAD":
            h.wfile.write(body)

    def serve_file(self, h, path):
        if not os.path.isfile(path):
            return self.reply(h, 404, b"")
        size = os.path.getsize(path)
        first, last, status = 0, size - 1, 200
        wanted = h.headers.get("Range", "")
        if wanted.startswith("bytes="):
            a, _, b = wanted[6:].partition("-")
            first = int(a) if a else max(0, size - int(b))
            last = min(int(b), size - 1) if a and b else size - 1
            status = 206
        with open(path, "rb") as f:
            f.seek(first)
            data = f.read(max(0, last - first + 1))
        extra = {"Accept-Ranges": "bytes"}
        if status == 206:
            extra["Content-Range"] = f"bytes {first}-{last}/{size}"
        try:
            self.reply(h, status, data, "video/mp4", extra)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def wait_report(self, name, timeout=20):
        deadline = time.monotonic() + timeout
        with self.report_event:
            while name not in self.reports:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no report '{name}' from the page within {timeout} s "
                                         f"(got {sorted(self.reports)})")
                self.report_event.wait(left)
            return self.reports.pop(name)

    def requests_to(self, path_prefix):
        return [r for r in self.requests if r["path"].startswith(path_prefix)]


# A page of another origin inside the application: it tries every road to the bridge and
# reports which ones it could even reach.
FOREIGN_FRAME = """<!doctype html><html><body><script>
var reached = [];
try { if (window.chrome && window.chrome.webview) { window.chrome.webview.postMessage('fullscreen|'); reached.push('webview'); } } catch (e) {}
try { var h = window.webkit && window.webkit.messageHandlers;
      if (h && h.ixoBridge) { h.ixoBridge.postMessage({source: 'ixo://app.ixotv.invalid/index.html', text: 'fullscreen|'}); reached.push('handler'); } } catch (e) {}
try { top.document.dispatchEvent(new CustomEvent('ixo-webview-post', {detail: 'fullscreen|'})); reached.push('topdocument'); } catch (e) {}
try { parent.postMessage('fullscreen|', '*'); } catch (e) {}
fetch('__SERVER__/report?name=frame', {method: 'POST', body: JSON.stringify({reached: reached, host: location.host})});
</script></body></html>"""

# A foreign frame that moves itself into the application's origin through the page relay; the
# relayed page would then be same-origin with the application and could reach the bridge.
HOP_FRAME = """<!doctype html><html><body><script>
location.href = 'ixo://app.ixotv.invalid/__proxy?url=' + encodeURIComponent('__SERVER__/inside.html');
</script></body></html>"""
INSIDE_FRAME = """<!doctype html><html><body><script>
var reached = [];
try { top.document.dispatchEvent(new CustomEvent('ixo-webview-post', {detail: 'fullscreen|'})); reached.push('topdocument'); } catch (e) {}
fetch('__SERVER__/report?name=inside', {method: 'POST', body: JSON.stringify({reached: reached, origin: location.origin})});
</script></body></html>"""
# Frames of another site: one follows its download link, which saves nothing; the other follows
# its own link to an attachment, which it does not save either.
SAVING_FRAME = """<!doctype html><html><body><a id="save" href="/media/blob.bin?from=frame" download>save</a>
<script>document.getElementById('save').click();</script></body></html>"""
FREE_FRAME = """<!doctype html><html><body><a id="go" href="/attach?from=frame">go</a>
<script>document.getElementById('go').click();</script></body></html>"""
PAGES = {"/frame.html": FOREIGN_FRAME, "/hop.html": HOP_FRAME, "/inside.html": INSIDE_FRAME,
         "/saving-frame.html": SAVING_FRAME, "/free-frame.html": FREE_FRAME}


class Shell:
    """The real program with a test UI folder, in its own data, runtime and desktop folders."""

    def __init__(self, exe, xserver, work_dir, web_dir, extra_env=None, args=(), test_lock=True, user=None):
        """web_dir None: the shell finds its UI itself. extra_env: variables set on top of the
        X server's (None removes one). user: run as that account (the caller makes work_dir its
        own)."""
        self.exe = exe
        self.user = user
        self.work = work_dir
        # Without IXO_DATA_DIR the shell uses $XDG_DATA_HOME/IXO TV and the session's lock.
        self.data_dir = (os.path.join(work_dir, "data") if test_lock
                         else os.path.join(work_dir, "xdg-data", "IXO TV"))
        self.runtime_dir = os.path.join(work_dir, "runtime")
        os.makedirs(self.data_dir, exist_ok=True)
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        alsa = os.path.join(work_dir, "asound.conf")
        with open(alsa, "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "IXO_", "WAYLAND"))}
        self.env.update({
            "DISPLAY": xserver.display,
            "XDG_RUNTIME_DIR": self.runtime_dir, "ALSA_CONFIG_PATH": alsa,
            "XDG_DATA_HOME": os.path.join(work_dir, "xdg-data"),
            "XDG_CONFIG_HOME": os.path.join(work_dir, "xdg-config"),
            "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
        })
        if test_lock:
            self.env["IXO_DATA_DIR"] = self.data_dir
        for name, value in (extra_env or {}).items():
            if value is None:
                self.env.pop(name, None)
            else:
                self.env[name] = value
        self.args = [exe, *([f"--web={web_dir}"] if web_dir else []), *args]
        self.proc = None
        self.output = os.path.join(work_dir, "shell-output.txt")

    def start(self):
        self.out = open(self.output, "ab")  # noqa: SIM115 (closed by wait)
        as_user = ({"user": self.user, "group": pwd.getpwnam(self.user).pw_gid, "extra_groups": []}
                   if self.user else {})
        self.proc = subprocess.Popen(self.args, env=self.env, stdout=self.out, stderr=subprocess.STDOUT, **as_user)
        return self

    def run_again(self, timeout=20):
        """A second start with the same settings; returns its exit code."""
        return subprocess.run(self.args, env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout).returncode

    def run_captured(self, *args, without=(), extra_env=None, timeout=20):
        """One more run with the same settings (less the variables named in without, plus
        extra_env, args in place of the usual ones when given): its exit code, standard output
        and error."""
        env = {k: v for k, v in self.env.items() if k not in without}
        env.update(extra_env or {})
        return subprocess.run(list(args) or self.args, env=env, capture_output=True, text=True, timeout=timeout)

    def wait(self, timeout=20):
        try:
            return self.proc.wait(timeout)
        finally:
            self.out.close()

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait(10)

    def log(self):
        path = os.path.join(self.data_dir, "coque.log")
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")


def process_tree(root):
    """The pid and every process below it (a shell's web engine processes, a compositor's
    clients), from /proc; processes that end meanwhile are skipped."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def make_web_dir(work_dir, ui_dir, config):
    """A copy of the test UI with the scenario's settings in config.js."""
    web = os.path.join(work_dir, "web")
    shutil.copytree(ui_dir, web, dirs_exist_ok=True)
    with open(os.path.join(web, "config.js"), "w") as f:
        f.write("window.E2E = " + json.dumps(config) + ";\n")
    return web


def install_test_browser(shell):
    """Makes a recording script the desktop's default handler of http(s) and mailto addresses,
    so that what the shell hands to the system can be checked. Returns the file it appends to."""
    record = os.path.join(shell.work, "opened.txt")
    script = os.path.join(shell.work, "record-url.sh")
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{record}"\n')
    os.chmod(script, 0o755)
    apps = os.path.join(shell.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "e2e-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=e2e\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                "x-scheme-handler/mailto;\n")
    os.makedirs(shell.env["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(shell.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\n"
                "x-scheme-handler/https=e2e-browser.desktop\nx-scheme-handler/mailto=e2e-browser.desktop\n")
    return record


def make_temp_dir(name):
    return tempfile.mkdtemp(prefix=f"ixo-e2e-{name}-")
