#!/usr/bin/env python3
"""Layers, lowest first (a folder includes only its own and lower ones): platform < base < process < cmdline < disk_image < customize < zedezuv | kavshow

Reads every #include "..." under src/ and fails when a folder includes one
above it, or one of the same rank that is not itself (the two programs
stand side by side on top and know nothing of each other).

usage: check_layers.py SRC
"""

import os
import re
import sys

# Read from the docstring's first line, so that the order stands in one place.
ORDER = [[name.strip() for name in rank.split("|")]
         for rank in __doc__.splitlines()[0].split(":", 1)[1].split("<")]
RANK = {name: number for number, rank in enumerate(ORDER) for name in rank}


def main():
    src = sys.argv[1]
    faults = []
    for folder, _, files in os.walk(src):
        for name in files:
            path = os.path.join(folder, name)
            layer = os.path.relpath(path, src).split(os.sep)[0]
            if layer not in RANK:
                faults.append(f"{path}: the folder {layer} has no place in the order")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = re.match(r'\s*#\s*include\s+"([^/"]+)/', line)
                    if not match:
                        continue
                    used = match.group(1)
                    if used == layer:
                        continue
                    if used not in RANK:
                        faults.append(f"{path}:{number}: includes {used}, which has no place in the order")
                    elif RANK[used] >= RANK[layer]:
                        faults.append(f"{path}:{number}: {layer} includes {used}, which is not below it")
    for fault in faults:
        print(fault)
    order = " < ".join(" | ".join(rank) for rank in ORDER)
    print(f"layers {order}: {'broken' if faults else 'kept'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
