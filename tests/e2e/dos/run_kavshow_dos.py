#!/usr/bin/env python3
"""Runs KAVSHOW.EXE on kavshow's cases (kavshow_cases.py) in DOSBox: there
the glyph bytes go out as they are, so its reports must read, through code
page 437, as the host's IBM-PC and ASCII reports do, and its other answers
must be the host's own. With --machine the cases run in DOSBox-X instead, on
a NEC PC-98 or in Japanese DOS/V, together with the set that belongs to that
machine (NEC, JIS83), whose slots must show their bytes as they are.

usage: run_kavshow_dos.py [--machine pc98|dosv] KAVSHOW.EXE
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from cases import GLYPHS  # noqa: E402
from emulators import dosbox  # noqa: E402
from emulators import dosbox_x  # noqa: E402
from kavshow_cases import CASES, EXPECTED  # noqa: E402
from tally import Tally  # noqa: E402


def raw_glyph_faults(report, letter):
    """On DOS a slot shows its glyph bytes as they are, between brackets."""
    faults = []
    for entry in GLYPHS[letter].split("|"):
        raw = bytes.fromhex(entry)
        if b"[" + raw[1:1 + raw[0]] + b"]" not in report:
            faults.append(f"no slot shows the bytes {entry}")
    return faults


MACHINES = {"pc98": ("[dosbox]\nmachine=pc98\n", "nec"),
            "dosv": ("[dosbox]\nmachine=svga_s3\n[dosv]\ndosv=jp\n", "jis83")}


def run_in_dosbox_x(program, work, cases, batch, machine):
    """The batch in a DOSBox-X session of that machine, the files on its own drive."""
    files = [{"path": "KAVSHOW.EXE", "host": program}]
    outputs = []
    for number, (name, words, target, _) in enumerate(cases, 1):
        folder = f"S{number:02d}"
        if target is not None:
            files.append({"path": f"{folder}/KAV.EXE", "host": os.path.join(work, folder, "KAV.EXE")})
            outputs.append({"path": f"{folder}/KAV.EXE", "host": os.path.join(work, folder, "KAV.EXE")})
        else:
            files.append({"path": f"{folder}/KEEP", "host": os.path.join(work, folder, "KEEP")})
        outputs.append({"path": f"{folder}/OUT.TXT", "host": os.path.join(work, folder, "OUT.TXT")})
    with open(os.path.join(work, "RUN.BAT"), "w", newline="\r\n") as f:
        f.write("\n".join(["@echo off"] + batch + ["cd \\", "echo done > DONE.TXT"]) + "\n")
    files.append({"path": "RUN.BAT", "host": os.path.join(work, "RUN.BAT")})
    conf = MACHINES[machine][0] + "[cpu]\ncycles=max\n[autoexec]\nmount c .\nc:\nRUN.BAT\n"
    node = dosbox_x.run({"files": files, "conf": conf, "done": "DONE.TXT", "outputs": outputs,
                         "timeoutMs": 120000}, work, jspi=True)
    if node.returncode != 0:
        sys.exit("DOSBox-X failed:\n" + dosbox_x.failure(node))


def run_dos(program, machine=None):
    missing = dosbox_x.missing(jspi=True) if machine else ([] if dosbox.installed() else ["dosbox"])
    if missing:
        print(f"KAVSHOW.EXE in {machine or 'DOSBox'}: skipped, not installed: {', '.join(missing)}")
        return 77
    work = tempfile.mkdtemp(prefix="kavshowdos")
    own_set = MACHINES[machine][1] if machine else None
    cases = [c for c in CASES if "dos" in c[3] or c[0] == own_set]
    try:
        shutil.copy(program, os.path.join(work, "KAVSHOW.EXE"))
        batch = []
        for number, (name, words, target, _) in enumerate(cases, 1):
            folder = os.path.join(work, f"S{number:02d}")
            os.makedirs(folder)
            with open(os.path.join(folder, "KEEP"), "wb") as f:
                pass
            if target is not None:
                with open(os.path.join(folder, "KAV.EXE"), "wb") as f:
                    f.write(target)
            batch += [f"cd \\S{number:02d}", f"C:\\KAVSHOW.EXE {' '.join(words)} > OUT.TXT".replace("  ", " ")]
        if machine:
            run_in_dosbox_x(os.path.join(work, "KAVSHOW.EXE"), work, cases, batch, machine)
        else:
            dosbox.run_batch(work, batch)
        tally = Tally()
        for number, (name, words, target, _) in enumerate(cases, 1):
            folder = os.path.join(work, f"S{number:02d}")
            with open(os.path.join(folder, "OUT.TXT"), "rb") as f:
                report = f.read()
            if name == own_set:
                faults = raw_glyph_faults(report, {"nec": "n", "jis83": "j"}[name])
            else:
                with open(os.path.join(EXPECTED, name + ".txt"), "rb") as f:
                    expected = f.read().decode("utf-8")
                faults = [] if report.decode("cp437") == expected else ["the report does not read as the host's"]
            if target is not None:
                with open(os.path.join(folder, "KAV.EXE"), "rb") as f:
                    if f.read() != target:
                        faults.append("the target was changed")
            tally.case(f"KAVSHOW.EXE {name}", faults)
        return tally.summary(f"KAVSHOW.EXE in {machine or 'DOSBox'}")
    finally:
        shutil.rmtree(work)


def main():
    args = sys.argv[1:]
    machine = args[1] if args[0] == "--machine" else None
    return run_dos(os.path.abspath(args[-1]), machine)


if __name__ == "__main__":
    sys.exit(main())
