"""The desktops the Linux host benchmark plays its clips on, each 1920 x 1080:
  xvfb                a bare X server, nothing paces or composites (mpv --vo=x11);
  weston              weston nested in such an X server (its own renderer), players as Wayland clients;
  weston-headless     weston without any display, composing in memory with its CPU renderer;
  mutter, kwin        GNOME's and KDE's compositors, headless on a virtual monitor, players as
                      Wayland clients (mpv --vo=wlshm);
  mutter-xwayland,    the same compositors with the players as X11 clients of their Xwayland
  kwin-xwayland       (mpv --vo=x11). Their Xwayland traces its Wayland requests and events into the
                      compositor's log (xwayland_trace): what the compositor did with the X
                      windows' pictures, which neither player can tell through X11.
Each compositor runs in a D-Bus session and a runtime folder of its own. pids: the processes
whose CPU counts as the display server's (the X server, the compositor and what it started:
its Xwayland, its D-Bus daemon). input: a keyboard and a pointer for the players (XTest on
the X server they use; mutter's remote desktop session for its Wayland clients), or None
(Wayland clients of KWin and weston)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402

NAMES = ("xvfb", "weston", "weston-headless", "mutter", "mutter-xwayland", "kwin", "kwin-xwayland")
SIZE = (1920, 1080)


class _XDisplay(harness.XInput):
    """What harness.Shell needs of an X server, its display name, and input through it."""

    def __init__(self, display, xauthority=None):
        self.display = display
        self.xauthority = xauthority

    def close(self):
        pass


class _MutterInput:
    """Input for mutter's Wayland clients through bench/mutter_input.py, with harness.XInput's
    calls. Pointer moves are relative there: each goes from where the last one left the pointer
    (mutter's starts in the middle of its monitor)."""

    def __init__(self, session_bus):
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "mutter_input.py"),
                                      session_bus], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("mutter's remote desktop session did not start")
        self.pointer = (SIZE[0] // 2, SIZE[1] // 2)

    def _ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            raise RuntimeError("bench/mutter_input.py ended")
        return float(answer)

    def move_pointer(self, x, y):
        dx, dy = x - self.pointer[0], y - self.pointer[1]
        self.pointer = (x, y)
        return self._ask(f"move {dx} {dy}")

    def press_key(self, keysym):
        return self._ask(f"key {keysym}")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)


def _kwin_program(work):
    """kwin_wayland carries a file capability (CAP_SYS_RESOURCE, to raise its own limits) that a
    container without that capability in its bounding set refuses to run: a copy without it
    runs the same."""
    program = shutil.which("kwin_wayland") or "/usr/bin/kwin_wayland"
    try:
        subprocess.run([program, "--version"], check=True, capture_output=True, timeout=30)
        return program
    except (PermissionError, subprocess.CalledProcessError):
        copy = os.path.join(work, "kwin_wayland")
        if not os.path.exists(copy):
            shutil.copy(program, copy)  # the copy does not carry the file's capabilities
        return copy


def _started(pid):
    """When the process started (clock ticks since boot), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[19])
    except (OSError, ValueError, IndexError):
        return None


def _process_tree(root):
    """The pid and every descendant of it, each with when it started."""
    return [(pid, _started(pid)) for pid in harness.process_tree(root)]


def _signal(process, sig):
    """Signals the process if it is still the one listed (its pid not taken by another since)."""
    pid, started = process
    if started is not None and _started(pid) == started:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


class Desktop:
    def __init__(self, name, work):
        if name not in NAMES:
            raise ValueError(f"unknown desktop {name} (one of {', '.join(NAMES)})")
        self.name = name
        self.env = {}
        self.mpv_vo = "x11"
        self.compositor = None
        self._own_x = None
        width, height = SIZE
        if name in ("xvfb", "weston"):
            self._own_x = harness.XServer(width, height)
            self.xserver = self._own_x
        runtime = tempfile.mkdtemp(prefix=f"{name}-", dir=work)
        os.chmod(runtime, 0o700)
        socket = os.path.join(runtime, "wayland-bench")
        env_file = os.path.join(runtime, "session.env")
        probe = os.path.join(runtime, "session-probe")
        with open(probe, "w") as f:  # started by the compositor: writes the environment it gives its clients
            f.write(f"#!/bin/sh\necho $$ > '{probe}.pid'\nenv > '{env_file}.tmp' && mv '{env_file}.tmp' '{env_file}'\n"
                    "exec sleep 100000\n")
        self._probe_pid = probe + ".pid"
        os.chmod(probe, 0o755)
        env = {**os.environ, "XDG_RUNTIME_DIR": runtime}
        for key in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(key, None)
        command = None
        if name == "weston":
            command = ["weston", "--backend=x11-backend.so", f"--width={width}", f"--height={height}"]
            env["DISPLAY"] = self.xserver.display
        elif name == "weston-headless":
            command = ["weston", "--backend=headless-backend.so", "--use-pixman", f"--width={width}",
                       f"--height={height}"]
        elif name.startswith("mutter"):
            command = ["dbus-run-session", "--", "mutter", "--headless", "--wayland",
                       f"--virtual-monitor={width}x{height}", "--wayland-display=wayland-bench", "--", probe]
        elif name.startswith("kwin"):
            command = ["dbus-run-session", "--", _kwin_program(work), "--virtual", "--width", str(width),
                       "--height", str(height), "--socket", "wayland-bench", "--xwayland", "--no-lockscreen",
                       "--no-global-shortcuts", "--no-kactivities", probe]
        if name.startswith("weston"):
            command += ["--socket=wayland-bench", "--idle-time=0"]
        traced = name.endswith("-xwayland")
        if traced:
            env["WAYLAND_DEBUG"] = "client"  # the compositor is no client; its Xwayland is
        self.xwayland_trace = None
        if command:
            self.log = os.path.join(work, f"{name}.log")
            self.xwayland_trace = self.log if traced else None
            with open(self.log, "wb") as log:
                # A session of its own: nothing of the benchmark's terminal reaches it.
                self.compositor = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                                   start_new_session=True)
            self._wait_for(socket)
            self.env = {"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": socket}
            self.mpv_vo = "wlshm"
        if name.startswith(("mutter", "kwin")):
            self._wait_for(env_file)
            with open(env_file) as f:
                given = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
            # The X display is the compositor's Xwayland; the Wayland clients do not use it.
            self.xserver = _XDisplay(given["DISPLAY"], given.get("XAUTHORITY"))
            self.session_bus = given.get("DBUS_SESSION_BUS_ADDRESS")  # the compositor's own
            if name.endswith("-xwayland"):
                self.env = {"GDK_BACKEND": "x11", "XAUTHORITY": given.get("XAUTHORITY", "")}
                self.mpv_vo = "x11"
        elif self._own_x is None:
            self.xserver = _XDisplay("")  # no X server at all
        self.input = None if self.wayland else self.xserver
        if name == "mutter":
            try:
                self.input = _MutterInput(self.session_bus)
            except (OSError, RuntimeError) as e:  # no python3-gi: scripts/setup-bench.sh
                print(f"mutter: no input for its Wayland clients ({e})", file=sys.stderr)
        self.pids = ([self._own_x.proc.pid] if self._own_x else []) + ([self.compositor.pid] if self.compositor else [])

    @property
    def wayland(self):
        return self.env.get("GDK_BACKEND") == "wayland"

    def _wait_for(self, path, timeout=60):
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if self.compositor.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError(f"{self.name} did not start (see {self.log})")
            time.sleep(0.1)

    def close(self):
        if isinstance(self.input, _MutterInput):
            self.input.close()
            self.input = None
        if self.compositor:
            # Everything the compositor started goes with it; what KWin starts inherits its signal
            # mask (SIGTERM blocked), hence the SIGKILL after.
            tree = _process_tree(self.compositor.pid)
            try:  # the probe: KWin starts it detached, outside its own tree
                with open(self._probe_pid) as f:
                    pid = int(f.read())
                tree.append((pid, _started(pid)))
            except (OSError, ValueError):
                pass
            for process in tree:
                _signal(process, signal.SIGTERM)
            try:
                self.compositor.wait(10)
            except subprocess.TimeoutExpired:
                pass
            for process in tree:
                _signal(process, signal.SIGKILL)
            self.compositor.wait(10)
            self.compositor = None
        if self._own_x:
            self._own_x.close()
