#!/usr/bin/env python3
"""Ctrl-C at chosen requests, and a change of the target, in DOSBox 0.74.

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

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from emulators import dosbox  # noqa: E402
from tally import Tally  # noqa: E402
from cases import glyph_patches, made_up_target, patched  # noqa: E402

BEFORE = b"KAV.EXE: "
DURING = b"KAV.EXE: Customizing ... "


def customized():
    return patched(made_up_target(), glyph_patches("j"))


# name, what comes where, standard output, the target afterwards, exit code.
CASES = [
    ("B252", "Ctrl-C while setting 00h, once 23h is the program's", b"", made_up_target(), 255),
    ("B3D1", "Ctrl-C while opening the target to load it", BEFORE, made_up_target(), 255),
    ("B3F1", "Ctrl-C while reading the target", BEFORE, made_up_target(), 255),
    ("B3D2", "Ctrl-C while opening the target to write it back", DURING, customized(), 255),
    ("B401", "Ctrl-C while writing the target back", DURING, customized(), 255),
    ("B3E2", "Ctrl-C while closing the written target", DURING, customized(), 255),
    # Held off until the text buffered for the file is written, once.
    ("B402", "Ctrl-C while handing the last text over", DURING + b"Complete!!\r\n",
     customized(), 255),
    ("C3D2", "another program's byte written between the load and the write-back",
     DURING + b"Failed!!\r\n", patched(made_up_target(), {100: "AA"}), 0),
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
            folder = os.path.join(work, name)
            os.makedirs(folder)
            shutil.copy(breaks, os.path.join(folder, name + ".EXE"))
            with open(os.path.join(folder, "KAV.EXE"), "wb") as f:
                f.write(made_up_target())
            batch += [
                f"cd \\{name}",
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
        for name, what, output, target, code in CASES:
            folder = os.path.join(work, name)

            def read(file):
                with open(os.path.join(folder, file), "rb") as f:
                    return f.read()

            faults = []
            # Below 255 the batch can tell only that it was less.
            ended = 255 if read("EL255.TXT").strip() == b"255" else None
            if read("ELOTHER.TXT").strip() == b"0":
                ended = 0
            if ended != code:
                faults.append(f"exit code not {code}")
            if read("OUT.TXT") != output:
                faults.append(f"output {read('OUT.TXT')!r}, not {output!r}")
            if read("KAV.EXE") != target:
                faults.append("target differs")
            if read("V0.TXT") != read("V1.TXT") or not read("V0.TXT"):
                faults.append("vectors not set back")
            tally.case(f"{name}: {what}", faults)
        return tally.summary("dosbox breaks")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
