#!/usr/bin/env python3
"""What each open asks DOS for, in DOSBox 0.74 or DOSBox-X.

usage: run_dos_opens.py --emulator dosbox|dosbox-x OPENS.EXE

OPENS.EXE, a test build of the customizer, writes down the AL of each of its
3Dh requests, in order, into OPENS.TXT as it ends. MS-DOS reads AL of 3Dh as
the access mode in bits 0 to 2 (0 read only, 2 read and write) and, from DOS
3.0 on, the sharing mode in bits 4 to 6 (0 compatibility, 2 deny write); DOS
2 knows no sharing modes. So the load asks for 00h, and the write-back for
22h from DOS 3.0 on and for 02h below it. Each case customizes a good target,
once with the version the emulator reports (5.00) and once with each version
that VER SET gives, and its line and its file are checked too.
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from emulators import dosbox  # noqa: E402
from emulators import dosbox_x  # noqa: E402
from cases import complete, glyph_patches, made_up_target, patched  # noqa: E402
from tally import Tally  # noqa: E402

# name, the version VER SET gives (None: the emulator's own), each open's AL.
CASES = [
    ("the emulator's own DOS 5.00", None, ["00", "22"]),
    ("DOS 3.00, the first with sharing modes", "3 0", ["00", "22"]),
    ("DOS 2.11, which has none", "2 11", ["00", "02"]),
]
FILES = ["KAV.EXE", "OPENS.TXT", "OUT.TXT"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", choices=["dosbox", "dosbox-x"], required=True)
    parser.add_argument("program")
    args = parser.parse_args()
    if args.emulator == "dosbox":
        missing = [] if dosbox.installed() else ["dosbox"]
    else:
        missing = dosbox_x.missing(jspi=True)
    if missing:
        print(f"{args.emulator}: skipped, not installed: {', '.join(missing)}")
        return 77
    work = tempfile.mkdtemp(prefix="kavopen")
    try:
        drive = "C:" if args.emulator == "dosbox" else "H:"
        batch = ["@echo off"]
        for number, (_, version, _) in enumerate(CASES, 1):
            folder = os.path.join(work, f"O{number}")
            os.makedirs(folder)
            with open(os.path.join(folder, "KAV.EXE"), "wb") as f:
                f.write(made_up_target())
            open(os.path.join(folder, "OPENS.TXT"), "wb").close()
            if version:
                batch.append(f"ver set {version}")
            batch += [f"cd \\O{number}", f"{drive}\\OPENS.EXE -tj KAV.EXE > OUT.TXT"]
        shutil.copy(args.program, os.path.join(work, "OPENS.EXE"))
        if args.emulator == "dosbox":
            dosbox.run_batch(work, batch)
        else:
            run_dosbox_x(work, batch)
        tally = Tally()
        for number, (name, _, modes) in enumerate(CASES, 1):
            folder = os.path.join(work, f"O{number}")

            def read(file):
                with open(os.path.join(folder, file), "rb") as f:
                    return f.read()

            faults = []
            asked = read("OPENS.TXT").decode("ascii", "replace").split()
            if asked != modes:
                faults.append(f"the opens asked for {asked}, not {modes}")
            if read("OUT.TXT") != complete():
                faults.append(f"said {read('OUT.TXT')!r}")
            if read("KAV.EXE") != patched(made_up_target(), glyph_patches("j")):
                faults.append("the target is not customized")
            tally.case(name, faults)
        return tally.summary(f"{args.emulator} opens")
    finally:
        shutil.rmtree(work)


def run_dosbox_x(work, batch):
    """The session on the emulator's own folder, mounted as H:; the files
    of each case are copied out after it."""
    with open(os.path.join(work, "RUN.BAT"), "w", newline="\r\n") as f:
        f.write("\n".join(batch + ["echo done > H:\\DONE.TXT"]) + "\n")
    inside = ["OPENS.EXE", "RUN.BAT"] + [f"O{n}/{name}" for n in range(1, len(CASES) + 1)
                                         for name in FILES[:2]]
    files = [{"path": path, "host": os.path.join(work, path)} for path in inside]
    outputs = [{"path": f"O{n}/{name}", "host": os.path.join(work, f"O{n}", name)}
               for n in range(1, len(CASES) + 1) for name in FILES]
    conf = "\n".join(["[dosbox]", "machine=svga_s3", "[cpu]", "cputype=pentium", "cycles=max",
                      "[autoexec]", "mount h .", "H:", "RUN.BAT", ""])
    node = dosbox_x.run({"files": files, "conf": conf, "done": "DONE.TXT", "outputs": outputs,
                         "timeoutMs": 120000}, work, jspi=True)
    if node.returncode != 0:
        sys.exit("DOSBox-X failed:\n" + dosbox_x.failure(node))


if __name__ == "__main__":
    sys.exit(main())
