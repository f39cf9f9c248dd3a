"""A keyboard and a pointer for mutter's Wayland clients: a remote desktop session on mutter's own
D-Bus (the interface GNOME's screen sharing uses), driven from standard input, one command a
line: "key KEYSYM" (a press, then its release) or "move DX DY" (a relative pointer move). It
prints "ready" once the session started, then for each command the time (time.time()) just
before mutter was asked. The session lives as long as this process: mutter ends it when its
caller leaves the bus. Needs Python's GObject bindings (python3-gi), so it runs under
/usr/bin/python3.

Usage: /usr/bin/python3 bench/mutter_input.py DBUS_ADDRESS"""

import sys
import time

from gi.repository import Gio, GLib

DEST = "org.gnome.Mutter.RemoteDesktop"
SESSION = DEST + ".Session"


def main():
    bus = Gio.DBusConnection.new_for_address_sync(
        sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def call(path, interface, method, args=None):
        return bus.call_sync(DEST, path, interface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None)

    session = call("/org/gnome/Mutter/RemoteDesktop", DEST, "CreateSession").unpack()[0]
    call(session, SESSION, "Start")
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        sent = time.time()
        if words[0] == "key":
            for pressed in (True, False):
                call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (int(words[1]), pressed)))
        elif words[0] == "move":
            call(session, SESSION, "NotifyPointerMotionRelative",
                 GLib.Variant("(dd)", (float(words[1]), float(words[2]))))
        print(sent, flush=True)
    call(session, SESSION, "Stop")


if __name__ == "__main__":
    main()
