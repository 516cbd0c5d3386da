#!/usr/bin/env python3
"""ZEDEZUV.EXE and KAVSHOW.EXE on processors before the 80386, in DOSBox-X.

usage: run_dos_cpus.py ZEDEZUV.EXE KAVSHOW.EXE

Both programs are 32-bit code; on an 8086, an 80186 or an 80286 each must
say in one line that it needs an 80386 or later, change nothing, and let the
batch go on; on a 386 the customizer does its work. Each processor runs in a
session of its own, with the files on the emulator's own drive.
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from emulators import dosbox_x  # noqa: E402
from cases import glyph_patches, made_up_target, patched  # noqa: E402
from tally import Tally  # noqa: E402

NEEDS_386 = b"This program needs an 80386 or later.\r\n"
BEFORE_386 = ["8086", "80186", "286"]
BATCH = ["@echo off", "echo [[Z]]", "ZEDEZUV.EXE -tj KAV.EXE", "echo [[S]]", "KAVSHOW.EXE KAV.EXE",
         "echo [[E]]", "echo done > DONE.TXT"]


def session(cpu, work, programs):
    """Runs the batch on that processor; gives the console text and KAV.EXE after it."""
    folder = os.path.join(work, cpu)
    os.makedirs(folder)
    files = []
    for name, source in programs.items():
        shutil.copy(source, os.path.join(folder, name))
    with open(os.path.join(folder, "KAV.EXE"), "wb") as f:
        f.write(made_up_target())
    with open(os.path.join(folder, "RUN.BAT"), "w", newline="\r\n") as f:
        f.write("\n".join(BATCH) + "\n")
    for name in os.listdir(folder):
        files.append({"path": name, "host": os.path.join(folder, name)})
    conf = "\n".join(["[cpu]", f"cputype={cpu}", "core=normal", "cycles=max", "[autoexec]",
                      "mount c .", "c:", "RUN.BAT", ""])
    console = os.path.join(folder, "console.txt")
    node = dosbox_x.run({"files": files, "conf": conf, "done": "DONE.TXT",
                         "outputs": [{"path": "KAV.EXE", "host": os.path.join(folder, "KAV.EXE")}],
                         "console": console, "timeoutMs": 60000}, folder, jspi=True)
    if node.returncode != 0:
        return None, None
    with open(console, "rb") as f, open(os.path.join(folder, "KAV.EXE"), "rb") as g:
        return f.read(), g.read()


def between(text, first, last):
    return text.split(first, 1)[-1].split(last, 1)[0].lstrip(b"\r\n")


def main():
    missing = dosbox_x.missing(jspi=True)
    if missing:
        print(f"dosbox-x processors: skipped, not installed: {', '.join(missing)}")
        return 77
    programs = {"ZEDEZUV.EXE": os.path.abspath(sys.argv[1]),
                "KAVSHOW.EXE": os.path.abspath(sys.argv[2])}
    work = tempfile.mkdtemp(prefix="kavcpu")
    tally = Tally()
    try:
        for cpu in BEFORE_386 + ["386"]:
            shown, target = session(cpu, work, programs)
            faults = []
            if shown is None:
                tally.case(f"{cpu}: the session did not end by itself", ["no DONE.TXT"])
                continue
            customizer = between(shown, b"[[Z]]", b"[[S]]")
            inspector = between(shown, b"[[S]]", b"[[E]]")
            if cpu in BEFORE_386:
                for name, text in (("ZEDEZUV.EXE", customizer), ("KAVSHOW.EXE", inspector)):
                    if text != NEEDS_386:
                        faults.append(f"{name} said {text!r}")
                if target != made_up_target():
                    faults.append("the target was changed")
            else:
                if customizer != b"KAV.EXE: Customizing ... Complete!!\r\n":
                    faults.append(f"ZEDEZUV.EXE said {customizer!r}")
                if not inspector.startswith(b"KAV.EXE: KAV 1.32\r\n"):
                    faults.append(f"KAVSHOW.EXE said {inspector[:40]!r}")
                if target != patched(made_up_target(), glyph_patches("j")):
                    faults.append("the target is not the customized one")
            tally.case(f"on an {cpu}" if cpu in ("8086", "80186") else f"on a {cpu}", faults)
        return tally.summary("dosbox-x processors")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
