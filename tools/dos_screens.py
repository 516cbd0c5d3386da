#!/usr/bin/env python3
"""Pictures of KAVSHOW.EXE's tree on the DOS machines the glyph sets are for.

usage: tools/dos_screens.py [BUILD-DOS [FOLDER]]    (build-dos, doc/screens)

For each machine and set (an IBM PC after -ti, Japanese DOS/V after -tj, a
NEC PC-98 after -tn, and a PC-98 after -tj, to show why that is the wrong
set there), ZEDEZUV.EXE customizes a made-up target in DOSBox-X, KAVSHOW.EXE
shows it, and the emulator's screen is saved as PNG. Needs what the DOS
tests need (npm ci in tests/e2e).
"""

import os
import shutil
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The emulator harness (tests/e2e/dos/emulators) and the made-up target.
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "dos"))

from emulators import dosbox_x  # noqa: E402
from cases import made_up_target  # noqa: E402

MACHINES = {
    "ibm-pc": "[dosbox]\nmachine=svga_s3\n",
    "dosv": "[dosbox]\nmachine=svga_s3\n[dosv]\ndosv=jp\n",
    "pc98": "[dosbox]\nmachine=pc98\n",
}
SCREENS = [("ibm-pc", "i"), ("dosv", "j"), ("pc98", "n"), ("pc98", "j")]


def screen(work, build, machine, letter, picture):
    folder = os.path.join(work, f"{machine}-{letter}")
    os.makedirs(folder)
    for name in ("ZEDEZUV.EXE", "KAVSHOW.EXE"):
        shutil.copy(os.path.join(build, name), folder)
    with open(os.path.join(folder, "KAV.EXE"), "wb") as f:
        f.write(made_up_target())
    with open(os.path.join(folder, "RUN.BAT"), "w", newline="\r\n") as f:
        f.write(f"@echo off\nZEDEZUV.EXE -t{letter} KAV.EXE > NUL\ncls\nKAVSHOW.EXE KAV.EXE\n"
                "echo done > DONE.TXT\n")
    files = [{"path": name, "host": os.path.join(folder, name)} for name in os.listdir(folder)]
    conf = MACHINES[machine] + "[cpu]\ncycles=max\n[autoexec]\nmount c .\nc:\nRUN.BAT\n"
    node = dosbox_x.run({"files": files, "conf": conf, "done": "DONE.TXT", "outputs": [],
                         "screen": picture, "timeoutMs": 60000}, folder, jspi=True)
    if node.returncode != 0:
        sys.exit(f"DOSBox-X failed on {machine}:\n" + dosbox_x.failure(node))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-dos"))
    out = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "doc", "screens"))
    missing = dosbox_x.missing(jspi=True)
    if missing:
        sys.exit(f"not installed: {', '.join(missing)}")
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="kavscreens")
    try:
        for machine, letter in SCREENS:
            picture = os.path.join(out, f"{machine}-t{letter}.png")
            screen(work, build, machine, letter, picture)
            print(picture)
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
