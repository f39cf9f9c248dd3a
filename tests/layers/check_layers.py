#!/usr/bin/env python3
"""Fails when a source file under src/ includes from its own layer's neighbours or from a layer
above it. The layer order is the table under "Layer order" in docs/architecture.md (top row
first); this script keeps no list of its own.

usage: check_layers.py ARCHITECTURE_MD SRC_DIR
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".mm"}


def read_layers(doc):
    """Returns {folder: row}, row 0 being the top layer."""
    lines = doc.read_text(encoding="utf-8").splitlines()
    try:
        start = next(i for i, line in enumerate(lines)
                     if re.match(r"^\|\s*Layer\s*\|\s*Folders\s*\|", line))
    except StopIteration:
        sys.exit(f"{doc}: no '| Layer | Folders |' table")
    layers = {}
    row = 0
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        folders = re.findall(r"`([^`]+)`", cells[1]) if len(cells) > 1 else []
        if not folders:
            sys.exit(f"{doc}: layer row without folders: {line}")
        for folder in folders:
            layers[folder.rstrip("/")] = row
        row += 1
    return layers


def folder_of(path, layers):
    """The longest table folder that path (relative to src, '/'-separated) lies in."""
    best = None
    for folder in layers:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    doc, src = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    layers = read_layers(doc)
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
            continue
        relative = file.relative_to(src).as_posix()
        own = folder_of(relative, layers)
        if own is None:
            faults.append(f"{relative}: its folder is in no layer of {doc.name}")
            continue
        text = file.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            target = folder_of(match.group(1), layers)
            if target is None or target == own:
                continue  # beside the file, or not one of ours
            if layers[target] <= layers[own]:
                line = text.count("\n", 0, match.start()) + 1
                where = "climbs to" if layers[target] < layers[own] else "reaches sideways to"
                faults.append(f"{relative}:{line}: includes \"{match.group(1)}\": "
                              f"{own} {where} {target}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layer order of {doc}")
        return 1
    print(f"layers kept: {len(layers)} folders in {max(layers.values()) + 1} layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
