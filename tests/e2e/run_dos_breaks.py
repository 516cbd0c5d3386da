#!/usr/bin/env python3
"""Ctrl-C at chosen requests, in DOSBox 0.74.

usage: run_dos_breaks.py BREAKS.EXE VECTORS.EXE

DOSBox never enters vector 23h on Ctrl-C, so BREAKS.EXE, a test build of
the customizer, raises INT 23h itself: a copy stored as B3D2.EXE does it on
entry to its 2nd request of function 3Dh. (A break before vector 23h is the
program's would reach the shell's own handler, which asks whether to end
the batch; that case is left to the fake platform.) Each case runs on its own made-up
target, with standard output to a file, and VECTORS.EXE writes down the 19
vectors before and after, which must be the same.
"""

import os
import shutil
import sys
import tempfile

from dos_emulators import dosbox
from tally import Tally
from cases import glyph_patches, made_up_target, patched

BEFORE = b"KAV.EXE: "
DURING = b"KAV.EXE: Customizing ... "


def customized():
    return patched(made_up_target(), glyph_patches("j"))


# name, where the break comes, standard output, the target afterwards; the
# exit code is 255 in every case.
CASES = [
    ("B252", "setting 00h, once 23h is the program's", b"", made_up_target()),
    ("B3D1", "opening the target to load it", BEFORE, made_up_target()),
    ("B3F1", "reading the target", BEFORE, made_up_target()),
    ("B3D2", "opening the target to write it back", DURING, customized()),
    ("B401", "writing the target back", DURING, customized()),
    ("B3E2", "closing the written target", DURING, customized()),
    # Held off until the text buffered for the file is written, once.
    ("B402", "handing the last text over", DURING + b"Complete!!\r\n", customized()),
]


def main():
    if not dosbox.installed():
        print("dosbox is not installed: skipped")
        return 77
    breaks, vectors = (os.path.abspath(p) for p in sys.argv[1:3])
    work = tempfile.mkdtemp(prefix="kavbrk")
    try:
        batch = ["@echo off"]
        for name, *_ in CASES:
            folder = os.path.join(work, name[1:])
            os.makedirs(folder)
            shutil.copy(breaks, os.path.join(folder, name + ".EXE"))
            with open(os.path.join(folder, "KAV.EXE"), "wb") as f:
                f.write(made_up_target())
            batch += [
                f"cd \\{name[1:]}",
                "C:\\VECTORS.EXE > V0.TXT",
                f"{name}.EXE -tj KAV.EXE > OUT.TXT",
                # Each IF line opens its file whether or not it writes to it.
                "if errorlevel 255 echo 255 > EL255.TXT",
                "if not errorlevel 255 echo 0 > ELOTHER.TXT",
                "C:\\VECTORS.EXE > V1.TXT",
            ]
        shutil.copy(vectors, os.path.join(work, "VECTORS.EXE"))
        dosbox.run_batch(work, batch)
        tally = Tally()
        for name, where, output, target in CASES:
            folder = os.path.join(work, name[1:])

            def read(file):
                with open(os.path.join(folder, file), "rb") as f:
                    return f.read()

            faults = []
            if read("EL255.TXT").strip() != b"255":
                faults.append("exit code not 255")
            if read("OUT.TXT") != output:
                faults.append(f"output {read('OUT.TXT')!r}, not {output!r}")
            if read("KAV.EXE") != target:
                faults.append("target differs")
            if read("V0.TXT") != read("V1.TXT") or not read("V0.TXT"):
                faults.append("vectors not set back")
            tally.case(f"{name}: Ctrl-C while {where}", faults)
        return tally.summary("dosbox breaks")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
