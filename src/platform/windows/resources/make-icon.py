#!/usr/bin/env python3
"""Draws the shell's icon and writes diver.ico: ten PNG images from 16 to 256 pixels.

Run by hand when the icon changes (needs ImageMagick's convert); diver.ico is committed.
"""
import os
import struct
import subprocess
import sys
import tempfile

SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]
CONVERT = os.environ.get("CONVERT", "/usr/bin/convert")


def draw(path):
    # A dark rounded screen in the shell's background colour with a bright play sign.
    subprocess.run([
        CONVERT, "-size", "256x256", "xc:none",
        "-fill", "#1b2350", "-draw", "roundrectangle 8,8 247,247 52,52",
        "-fill", "#121528", "-draw", "roundrectangle 20,20 235,235 42,42",
        "-stroke", "#35d0ff", "-strokewidth", "14", "-fill", "#35d0ff",
        "-draw", "polygon 102,76 184,128 102,180",
        "-stroke", "none", "-fill", "#8a5cff", "-draw", "polygon 109,98 160,128 109,158",
        path], check=True)


def main(out):
    with tempfile.TemporaryDirectory() as tmp:
        master = os.path.join(tmp, "master.png")
        draw(master)
        images = []
        for size in SIZES:
            png = os.path.join(tmp, f"{size}.png")
            subprocess.run([CONVERT, master, "-resize", f"{size}x{size}", f"PNG32:{png}"], check=True)
            with open(png, "rb") as f:
                images.append((size, f.read()))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    with open(out, "wb") as f:
        f.write(header + entries + blobs)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "diver.ico"))
