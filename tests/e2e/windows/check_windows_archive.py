#!/usr/bin/env python3
"""The Windows archive as a user gets it: both programs, README.TXT in
CR LF with the cmd and PowerShell examples, and the MIT licence.

usage: check_windows_archive.py ARCHIVE.zip
"""

import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from tally import Tally  # noqa: E402

FILES = {"zedezuv.exe", "kavshow.exe", "README.TXT", "LICENSE"}


def main():
    tally = Tally()
    with zipfile.ZipFile(sys.argv[1]) as z:
        names = set(z.namelist())
        tally.case("both programs, README.TXT and LICENSE", [] if names == FILES else [f"holds {sorted(names)}"])
        for name in ("zedezuv.exe", "kavshow.exe"):
            tally.case(f"{name} is a Windows program",
                       [] if name in names and z.read(name)[:2] == b"MZ" else ["no MZ header"])
        for name, words in (("README.TXT", ["PowerShell", "'-c$50'"]), ("LICENSE", ["MIT License"])):
            data = z.read(name) if name in names else b""
            faults = []
            if data.replace(b"\r\n", b"").count(b"\n") or data.replace(b"\r\n", b"").count(b"\r"):
                faults.append("a line end that is not CR LF")
            faults += [f"does not say {w}" for w in words if w.encode() not in data]
            tally.case(name, faults)
    return tally.summary("Windows archive")


if __name__ == "__main__":
    sys.exit(main())
