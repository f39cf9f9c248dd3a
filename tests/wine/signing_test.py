"""The optional signing of the Windows programs: a throw-away code-signing certificate made here
with openssl (never stored in the repository), the packages built with it (IXO_SIGN_CERT and
IXO_SIGN_KEY in the environment), and every signature checked with `osslsigncode verify`:
DivER.exe in the package folder and in diver-windows.zip, the installer, and the uninstaller the
installer writes (installed silently in a fresh Wine prefix on a virtual display). A copy with
one byte changed must fail the check.
Usage: signing_test.py --build-dir <wine-build folder>"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from installer_test import Wine, check  # noqa: E402


def verify(cert, program):
    """True when osslsigncode accepts the program's signature against the test certificate."""
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", program],
                          capture_output=True, text=True)
    return done.returncode == 0 and "Signature verification: ok" in done.stdout


def make_certificate(folder):
    cert, key = os.path.join(folder, "essai.pem"), os.path.join(folder, "essai.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=IXO TV (certificat d'essai)", "-keyout", key, "-out", cert,
                    "-addext", "keyUsage=critical,digitalSignature", "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)
    return cert, key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    build = os.path.abspath(parser.parse_args().build_dir)
    work = tempfile.mkdtemp(prefix="ixo-signature-")
    xserver = None
    wine = None
    ok = False
    try:
        cert, key = make_certificate(work)
        env = {**os.environ, "IXO_SIGN_CERT": cert, "IXO_SIGN_KEY": key}
        built = subprocess.run(["cmake", "--build", build, "--target", "package-windows-installer"],
                               env=env, capture_output=True, text=True)
        check(built.returncode == 0, f"building the signed packages failed:\n{built.stdout}{built.stderr}")
        for name in ("signed DivER.exe", "signed makensis", "signed ixotv-"):
            check(name in built.stdout, f"'{name}' missing from the build's output:\n{built.stdout}")

        program = os.path.join(build, "package", "diver-windows", "DivER.exe")
        installers = glob.glob(os.path.join(build, "ixotv-*-installation.exe"))
        check(len(installers) == 1, f"installers: {installers}")
        zipped = os.path.join(work, "DivER-du-zip.exe")
        with zipfile.ZipFile(os.path.join(build, "diver-windows.zip")) as archive, open(zipped, "wb") as out:
            out.write(archive.read("DivER.exe"))
        for signed in (program, zipped, installers[0]):
            check(verify(cert, signed), f"{signed}: the signature does not verify")

        # The check itself can fail: one byte changed in the program.
        changed = os.path.join(work, "DivER-modifie.exe")
        data = bytearray(open(program, "rb").read())
        data[len(data) // 2] ^= 0xFF
        open(changed, "wb").write(bytes(data))
        check(not verify(cert, changed), "a changed program still verifies")

        # The uninstaller exists only once the installer has written it.
        xserver = harness.XServer()
        wine = Wine(os.path.join(work, "prefix"), xserver.display)
        check(wine.run("wineboot", "-i", timeout=300) == 0, "wineboot failed")
        wine.wait_idle()
        check(wine.run("wine", installers[0], "/S", timeout=300) == 0, "the silent install failed")
        wine.wait_idle()
        uninstaller = os.path.join(wine.programs, "desinstaller.exe")
        check(os.path.isfile(uninstaller), f"no uninstaller in {wine.programs}")
        check(verify(cert, uninstaller), "the installed uninstaller's signature does not verify")
        check(verify(cert, os.path.join(wine.programs, "DivER.exe")), "the installed DivER.exe does not verify")
        ok = True
    except (AssertionError, subprocess.SubprocessError) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        if wine and os.path.isfile(wine.log):
            print("--- Wine output (end) ---\n" + open(wine.log, errors="replace").read()[-4000:], file=sys.stderr)
    finally:
        if wine:
            subprocess.run(["wineserver", "-k"], env=wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if xserver:
            xserver.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{1 if ok else 0} passed, {0 if ok else 1} failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
