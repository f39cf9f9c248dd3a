"""The Debian package from build to removal: builds it (target package-deb), checks it with
lintian, installs it with apt, starts the installed program as an ordinary user under Xvfb with
a temporary data folder, then removes the package and checks that nothing of it is left.

Needs root (apt); without it the test is skipped (exit code 77). The package is removed at the
end whatever happened, since this runs on machines that others use.
Usage: deb_install_test.py --build-dir DIR --test-ui DIR [--artifacts DIR]"""

import argparse
import fcntl
import glob
import os
import pwd
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

PACKAGE = "ixotv"
APP_DIR = "/usr/lib/ixotv"
USER = "nobody"  # an ordinary account: the installed folder is not writable for it
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
APT_ENV = {**os.environ, "DEBIAN_FRONTEND": "noninteractive"}
APT_LOCK = ["-o", "DPkg::Lock::Timeout=600"]  # others may be installing packages


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run(command, **kwargs):
    """Runs a command; its output is returned, and shown when it fails."""
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} exited with {result.returncode}:\n"
                             f"{result.stdout}\n{result.stderr}")
    return result.stdout


def installed():
    """True when dpkg knows the package in any state (also unpacked or half-installed)."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE], capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.strip() not in ("", "not-installed")


def build_package(build_dir):
    for old in glob.glob(os.path.join(build_dir, f"{PACKAGE}_*.deb")):
        os.remove(old)
    run(["cmake", "--build", build_dir, "--target", "package-deb"])
    debs = glob.glob(os.path.join(build_dir, f"{PACKAGE}_*.deb"))
    check(len(debs) == 1, f"package-deb made {debs}")
    return debs[0]


def check_package_file(deb):
    lint = subprocess.run(["lintian", "--fail-on", "error", deb], capture_output=True, text=True)
    check(lint.returncode == 0, f"lintian reports errors:\n{lint.stdout}{lint.stderr}")
    depends = [d.strip().split()[0] for d in run(["dpkg-deb", "-f", deb, "Depends"]).split(",")]
    # libVLC and its plugins are loaded at run time; the rest comes from dpkg-shlibdeps.
    for needed in ("libvlc5", "libvlccore9", "vlc-plugin-base", "libvlc-bin", "libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4"):
        check(needed in depends, f"{needed} missing from Depends: {depends}")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def check_installed_files():
    check(os.path.realpath("/usr/bin/ixotv") == f"{APP_DIR}/ixotv", "/usr/bin/ixotv does not lead to the program")
    check(os.path.isfile(f"{APP_DIR}/web/index.html"), "the UI is not installed beside the program")
    run(["desktop-file-validate", "/usr/share/applications/ixotv.desktop"])
    ours = [line.strip() for line in run(["dpkg-query", "-L", PACKAGE]).splitlines()
            if line.startswith("/usr/share/metainfo/")]
    check(len(ours) == 1, f"AppStream files in the package: {ours}")
    run(["appstreamcli", "validate", "--no-net", ours[0]])
    for size in ICON_SIZES:
        icon = f"/usr/share/icons/hicolor/{size}x{size}/apps/ixotv.png"
        check(os.path.isfile(icon) and png_size(icon) == (size, size), f"{icon} missing or of the wrong size")
    check(os.path.isfile("/usr/share/icons/hicolor/scalable/apps/ixotv.svg"), "no scalable icon")


def start_installed(ctx, web_dir=None, args=()):
    shell = harness.Shell("ixotv", ctx.xserver, ctx.work, web_dir, args=args, test_lock=False, user=USER)
    # HOME and the caches of the ordinary user are in the work folder, which becomes its own.
    shell.env.update({"HOME": ctx.work, "XDG_CACHE_HOME": os.path.join(ctx.work, "cache"),
                      "PATH": "/usr/bin:/bin"})
    account = pwd.getpwnam(USER)
    uid, gid = account.pw_uid, account.pw_gid
    for root, dirs, files in os.walk(ctx.work):
        for name in [root, *(os.path.join(root, n) for n in dirs + files)]:
            os.lchown(name, uid, gid)
    ctx.shells.append(shell)
    return shell.start()


def stop(shell):
    shell.proc.send_signal(signal.SIGTERM)  # closes like the title bar
    check(shell.wait(20) == 0, "the installed shell did not end with 0")


def check_runs(ctx):
    """The installed program without --web, then with a test page that reports what it got."""
    media = os.path.join(ctx.work, "media")
    os.makedirs(media)
    with open(os.path.join(media, "liste.m3u"), "w") as f:
        f.write("#EXTM3U\n#EXTINF:-1 group-title=\"Test\",Chaine test\nhttp://127.0.0.1:9/test.ts\n")
    server = harness.LoopbackServer(media)
    ctx.servers.append(server)

    shell = start_installed(ctx, args=[f"--playlist={server.base}/media/liste.m3u"])
    # The reference UI is up and running when it asks for the playlist it was given.
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline and not server.requests_to("/media/liste.m3u"):
        check(shell.proc.poll() is None, f"the installed shell ended with {shell.proc.returncode}")
        time.sleep(0.2)
    check(server.requests_to("/media/liste.m3u"), "the installed UI did not load the playlist: " + shell.log())
    # ...and it is drawn: light text and pictures on the dark window.
    shot = os.path.join(ctx.artifacts, "installed-deb.png")
    deadline = time.monotonic() + 15
    while True:
        light = harness.fraction_of_pixels(ctx.xserver.screenshot(shot), lambda r, g, b: min(r, g, b) > 180)
        if light > 0.002 or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    check(light > 0.002, f"the installed UI shows nothing ({light:.2%} light pixels, see {shot})")
    stop(shell)
    # The data folder is the user's XDG data folder.
    expected_data = os.path.join(ctx.work, "xdg-data", "IXO TV")
    check(shell.data_dir == expected_data and os.path.isfile(os.path.join(expected_data, "coque.log")),
          "no coque.log in $XDG_DATA_HOME/IXO TV")
    log = shell.log()
    check(re.search(r"^\d\d:\d\d:\d\d\.\d{3} --- IXO TV 1\.1\.83 \(coque Linux\) ---\r$", log, re.M), log)
    check(re.search(r"interface \S* ?chargee depuis " + re.escape(APP_DIR + "/web") + r"\r$", log, re.M), log)
    check("lecteur indisponible" not in log, "libVLC did not start from the package's dependencies: " + log)
    check(log.rstrip().endswith("fin"), "the log does not end with 'fin': " + log)

    # The installed folder belongs to root: the page is not offered the updater.
    web = harness.make_web_dir(ctx.work, ctx.test_ui, {"scenario": "installed", "server": server.base})
    shell = start_installed(ctx, web_dir=web)
    got = server.wait_report("installed", 30)
    check(got["player"] and got["downloads"], f"native objects missing: {got}")
    check(got["updater"] == "undefined", f"the page of the installed shell was offered the updater: {got}")
    stop(shell)
    check(not os.path.lexists(f"{APP_DIR}/.ecriture-test"), "the writable test left its file behind")


def remove_and_check(files):
    run(["apt-get", "purge", "-y", "-q", *APT_LOCK, PACKAGE], env=APT_ENV)
    check(not installed(), "the package is still installed")
    # Directories shared with other packages (/usr/share/icons/hicolor/...) stay; ours go.
    left = [p for p in files if os.path.lexists(p) and not (os.path.isdir(p) and not os.path.islink(p))]
    left += [d for d in (APP_DIR, "/usr/share/doc/ixotv") if os.path.lexists(d)]
    check(not left, f"left behind by the removal: {left}")


class Context:
    def __init__(self, args):
        self.test_ui = os.path.abspath(args.test_ui)
        self.artifacts = os.path.abspath(args.artifacts)
        os.makedirs(self.artifacts, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix="ixo-deb-")
        os.chmod(self.work, 0o755)
        self.xserver = harness.XServer()
        self.servers = []
        self.shells = []

    def close(self, keep):
        for shell in self.shells:
            shell.kill()
        for server in self.servers:
            server.close()
        self.xserver.close()
        if not keep:
            shutil.rmtree(self.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--test-ui", required=True)
    parser.add_argument("--artifacts", default="package-artifacts")
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("skipped: installing a package needs root")
        return 77
    # One such test at a time on a machine (several build trees may run it): the package is
    # installed system-wide.
    lock = open("/run/lock/ixotv-package-test.lock", "w")  # noqa: SIM115 (held until the end)
    fcntl.flock(lock, fcntl.LOCK_EX)
    if installed():
        print(f"FAILED: {PACKAGE} is already installed on this machine; remove it first "
              f"(apt-get purge {PACKAGE})", file=sys.stderr)
        return 1

    ok = False
    ctx = None
    files = []
    try:
        deb = build_package(os.path.abspath(args.build_dir))
        check_package_file(deb)
        run(["apt-get", "install", "-y", "-q", "--no-install-recommends", *APT_LOCK, os.path.abspath(deb)],
            env=APT_ENV)
        files = [line.strip() for line in run(["dpkg-query", "-L", PACKAGE]).splitlines() if line.startswith("/")]
        check_installed_files()
        ctx = Context(args)
        check_runs(ctx)
        ctx.close(keep=False)
        ctx = None
        remove_and_check(files)
        ok = True
    except AssertionError as error:
        print(f"FAILED: {error}", file=sys.stderr)
        traceback.print_exc()
        if ctx:
            for shell in ctx.shells:
                print("--- coque.log ---\n" + shell.log(), file=sys.stderr)
            print(f"work folder kept: {ctx.work}", file=sys.stderr)
    finally:
        if ctx:
            ctx.close(keep=not ok)
        if installed():  # a failure on the way: take the package off all the same
            subprocess.run(["apt-get", "purge", "-y", "-q", *APT_LOCK, PACKAGE], env=APT_ENV,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(f"{1 if ok else 0} passed, {0 if ok else 1} failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
