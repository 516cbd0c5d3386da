#!/usr/bin/env python3
"""The DOS archive as a DOS user gets it: the FreeDOS package layout, both
programs as built, the READ.ME files in CR LF, the Japanese one valid
Shift JIS, the MIT licence, and a package description that names the
version and the licence, each of its lines within 80 columns.

usage: check_dos_archive.py ARCHIVE.zip
"""

import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from tally import Tally  # noqa: E402

FILES = {"APPINFO/ZEDEZUV.LSM", "BIN/ZEDEZUV.EXE", "BIN/KAVSHOW.EXE", "DOC/ZEDEZUV/READ.ME",
         "DOC/ZEDEZUV/READ_JA.ME", "DOC/ZEDEZUV/LICENSE.TXT"}
TEXTS = {"APPINFO/ZEDEZUV.LSM": "ascii", "DOC/ZEDEZUV/READ.ME": "ascii",
         "DOC/ZEDEZUV/READ_JA.ME": "shift_jis", "DOC/ZEDEZUV/LICENSE.TXT": "ascii"}


def main():
    archive = sys.argv[1]
    built = os.path.dirname(archive)
    tally = Tally()
    with zipfile.ZipFile(archive) as z:
        names = {n for n in z.namelist() if not n.endswith("/")}
        tally.case("the package layout", [] if names == FILES else [f"holds {sorted(names)}"])
        for name in ("ZEDEZUV.EXE", "KAVSHOW.EXE"):
            with open(os.path.join(built, name), "rb") as f:
                same = z.read(f"BIN/{name}") == f.read()
            tally.case(f"BIN/{name} as built", [] if same else ["differs"])
        for name, charset in TEXTS.items():
            data = z.read(name) if name in names else b""
            faults = []
            if data.replace(b"\r\n", b"").count(b"\n") or data.replace(b"\r\n", b"").count(b"\r"):
                faults.append("a line end that is not CR LF")
            try:
                text = data.decode(charset)
            except UnicodeDecodeError as error:
                faults.append(f"not {charset}: {error}")
                text = ""
            if "80386" not in text and not name.endswith("LICENSE.TXT"):
                faults.append("does not say that it needs an 80386")
            if name.endswith(".LSM") and ("Copying-policy: MIT" not in text or
                                          any(len(line) > 80 for line in text.split("\r\n"))):
                faults.append("does not name the MIT licence in lines of at most 80 columns")
            if name.endswith("LICENSE.TXT") and not (text.startswith("MIT License\r\n") and
                                                     "the KAV Customizer authors" in text):
                faults.append("not the MIT licence of the KAV Customizer authors")
            if name.endswith(".LSM") and not (text.startswith("Begin3\r\n") and
                                              "Version:        1.32" in text):
                faults.append("not a package description of version 1.32")
            if name.endswith("READ_JA.ME") and "機種" not in text:
                faults.append("not the Japanese text")
            tally.case(name, faults)
    return tally.summary("DOS archive")


if __name__ == "__main__":
    sys.exit(main())
