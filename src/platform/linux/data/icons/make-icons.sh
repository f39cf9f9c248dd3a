#!/bin/sh
# Renders the hicolor PNG icons from ixotv.svg (needs rsvg-convert, package librsvg2-bin).
# Run by hand when the icon changes; the PNGs are committed so that a build needs no renderer.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$here/../ixotv.svg" -o "$here/ixotv-$size.png"
done
