"""The Windows installer under Wine, in a fresh prefix on a virtual display: a silent install
for the current user, its files, shortcut and uninstall entry, and again over itself; DivER.exe started from the
installed folder logs its banner into the user's data folder; an uninstall refused while the
shell runs; a silent uninstall that removes the program and keeps the data folder, and one asked
to remove the data too.
Usage: installer_test.py --build-dir <wine-build folder>"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\IXO TV"
BANNER = "--- IXO TV 1.1.83 (coque Windows) ---"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


class Wine:
    """One Wine prefix. Wine's output goes to a file: its helpers keep pipes open."""

    def __init__(self, prefix, display):
        self.prefix = prefix
        self.log = prefix + ".log"
        self.env = {**os.environ, "WINEPREFIX": prefix, "WINEDEBUG": "-all", "DISPLAY": display,
                    "WINEDLLOVERRIDES": "mscoree,mshtml,winemenubuilder.exe="}
        self.env.pop("IXO_DATA_DIR", None)  # the shell must use the user's data folder
        self.user = user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        self.local = os.path.join(prefix, "drive_c", "users", user, "AppData", "Local")
        self.programs = os.path.join(self.local, "Programs", "IXO TV")
        self.data = os.path.join(self.local, "IXO TV")
        self.shortcut = os.path.join(prefix, "drive_c", "users", user, "AppData", "Roaming", "Microsoft",
                                     "Windows", "Start Menu", "Programs", "IXO TV.lnk")

    def run(self, *args, timeout=120):
        with open(self.log, "ab") as out:
            return subprocess.run(args, env=self.env, stdout=out, stderr=subprocess.STDOUT, timeout=timeout).returncode

    def start(self, *args):
        out = open(self.log, "ab")  # noqa: SIM115 (the process keeps it)
        return subprocess.Popen(args, env=self.env, stdout=out, stderr=subprocess.STDOUT)

    def wait_idle(self):
        """Until every program of the prefix has ended (the uninstaller runs on from a copy)."""
        self.run("wineserver", "-w", timeout=120)

    def query(self, value):
        """A value of the uninstall entry, or None when the entry or the value is missing."""
        out = self.prefix + ".reg.txt"
        with open(out, "wb") as f:
            code = subprocess.run(["wine", "reg", "query", UNINSTALL_KEY, "/v", value], env=self.env,
                                  stdout=f, stderr=subprocess.DEVNULL, timeout=60).returncode
        if code != 0:
            return None
        for line in open(out, encoding="utf-8", errors="replace"):
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[0] == value:
                return parts[2]
        return None


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        check(time.monotonic() < deadline, f"{what} (after {timeout} s)")
        time.sleep(0.3)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def check_installed(wine):
    for name in ("DivER.exe", "desinstaller.exe", os.path.join("web", "index.html")):
        check(os.path.isfile(os.path.join(wine.programs, name)), f"{name} not installed in {wine.programs}")
    check(os.path.isfile(wine.shortcut), "no Start-menu shortcut")
    with open(wine.shortcut, "rb") as f:
        link = f.read()
    check("DivER.exe".encode("utf-16-le") in link or b"DivER.exe" in link, "the shortcut does not lead to DivER.exe")
    check(wine.query("DisplayName") == "IXO TV", f"uninstall entry: DisplayName {wine.query('DisplayName')!r}")
    check(wine.query("DisplayVersion") == "1.1.83", "uninstall entry: no DisplayVersion 1.1.83")
    uninstall = wine.query("UninstallString") or ""
    check(uninstall.endswith('IXO TV\\desinstaller.exe"'), f"uninstall entry: UninstallString {uninstall!r}")
    check((wine.query("QuietUninstallString") or "").endswith(" /S"), "uninstall entry: no QuietUninstallString")


def check_removed(wine):
    check(not os.path.exists(wine.programs), f"left behind: {os.listdir(wine.programs) if os.path.isdir(wine.programs) else wine.programs}")
    check(not os.path.exists(wine.shortcut), "the shortcut is left behind")
    check(wine.query("DisplayName") is None, "the uninstall entry is left behind")


def scenario(wine, installer):
    check(wine.run("wine", installer, "/S") == 0, "the silent install failed")
    check_installed(wine)
    # Installed again over itself (an upgrade): the UI of the earlier install makes way.
    stale = os.path.join(wine.programs, "web", "ancien.js")
    open(stale, "w").close()
    check(wine.run("wine", installer, "/S") == 0, "the install over an installed copy failed")
    check_installed(wine)
    check(not os.path.exists(stale), "a file of the earlier UI is left in web/")

    # The installed shell, started as the shortcut does, writes to the user's data folder.
    shell = wine.start("wine", os.path.join(wine.programs, "DivER.exe"))
    log = os.path.join(wine.data, "coque.log")
    wait_for(lambda: os.path.isfile(log) and BANNER in read(log), 60,
             f"no banner in {log}: {read(log) if os.path.isfile(log) else 'no log'}")
    # While it runs its files are in use: the uninstaller refuses. It runs in place ("_?=", which
    # takes the rest of the line unquoted: a batch file passes it as it is) to give its exit code.
    # The video relay starts after the main window exists.
    wait_for(lambda: "relais video" in read(log), 30, f"the shell did not get to its components: {read(log)}")
    folder = "C:\\users\\" + wine.user + "\\AppData\\Local\\Programs\\IXO TV"
    with open(os.path.join(wine.prefix, "drive_c", "in-place.bat"), "w", newline="\r\n") as f:
        f.write(f'@"{folder}\\desinstaller.exe" /S _?={folder}\nexit /b %ERRORLEVEL%\n')
    code = wine.run("wine", "cmd", "/c", "C:\\in-place.bat")
    check(code == 2, f"the uninstaller ran while the shell was open (exit code {code})")
    check(os.path.isfile(os.path.join(wine.programs, "DivER.exe")), "files removed while the shell ran")
    wine.run("wineserver", "-k")
    shell.wait(30)

    # Silent uninstall: the program, its shortcut and its entry go, the data stays.
    check(wine.run("wine", os.path.join(wine.programs, "desinstaller.exe"), "/S") == 0, "the silent uninstall failed")
    wine.wait_idle()
    check_removed(wine)
    check(os.path.isfile(log) and BANNER in read(log), "the uninstall removed the user's data folder")

    # Asked to, the uninstaller removes the data folder too.
    check(wine.run("wine", installer, "/S") == 0, "the second silent install failed")
    check(wine.run("wine", os.path.join(wine.programs, "desinstaller.exe"), "/S", "/SUPPRIMERDONNEES") == 0,
          "the uninstall with /SUPPRIMERDONNEES failed")
    wine.wait_idle()
    check_removed(wine)
    check(not os.path.exists(wine.data), "the data folder stayed although its removal was asked for")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    built = subprocess.run(["cmake", "--build", build, "--target", "package-windows-installer"],
                           capture_output=True, text=True)
    if built.returncode != 0:
        print(f"FAILED: building the installer:\n{built.stdout}{built.stderr}", file=sys.stderr)
        return 1
    installers = glob.glob(os.path.join(build, "ixotv-*-installation.exe"))
    check(len(installers) == 1, f"installers: {installers}")

    work = os.path.join(build, "installer-test")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    xserver = harness.XServer()
    wine = Wine(os.path.join(work, "prefix"), xserver.display)
    ok = False
    try:
        # A fresh prefix; without a window manager Wine's windows are left unmanaged.
        check(wine.run("wineboot", "-i", timeout=300) == 0, "wineboot failed")
        wine.run("wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f")
        wine.wait_idle()
        scenario(wine, installers[0])
        ok = True
    except (AssertionError, subprocess.TimeoutExpired) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        if os.path.isfile(wine.log):
            print("--- Wine output (end) ---\n" + read(wine.log)[-4000:], file=sys.stderr)
    finally:
        subprocess.run(["wineserver", "-k"], env=wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xserver.close()
        if ok:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{1 if ok else 0} passed, {0 if ok else 1} failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
