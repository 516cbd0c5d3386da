#!/usr/bin/env python3
"""The Debian package as a user gets it: made by cpack -G DEB from the
build, with no error from lintian, the fields Debian asks for and no
dependency (the programs are static), stripped programs, both manual pages
and the licence; unpacked with dpkg-deb -x, both programs run on a sample.

usage: check_debian_package.py BUILD_DIR MAKE_SAMPLE_TARGET
Ends with 77, saying what is missing, when cpack, dpkg-deb or lintian is.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from tally import Tally  # noqa: E402

FIELDS = {"Package": "zedezuv", "Version": "1.32", "Section": "utils", "Priority": "optional"}


def sh(*command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120,
                          **options)


def package_faults(deb):
    faults = []
    for field, value in FIELDS.items():
        got = sh("dpkg-deb", "-f", deb, field).stdout.decode().strip()
        if got != value:
            faults.append(f"{field} is {got!r}, not {value!r}")
    maintainer = sh("dpkg-deb", "-f", deb, "Maintainer").stdout.decode().strip()
    if not maintainer.startswith("the KAV Customizer authors <") or not maintainer.endswith(">"):
        faults.append(f"Maintainer is {maintainer!r}")
    description = sh("dpkg-deb", "-f", deb, "Description").stdout.decode()
    if "KAV.EXE 1.32" not in description.splitlines()[0] or len(description.splitlines()) < 3:
        faults.append("the description has no summary line and long text")
    if sh("dpkg-deb", "-f", deb, "Depends").stdout.strip():
        faults.append("it has dependencies")
    return faults


def lintian_faults(deb):
    done = sh("lintian", "--fail-on", "error", deb)
    tags = [line for line in done.stdout.decode().splitlines() if line[:2] in ("E:", "W:")]
    errors = [tag for tag in tags if tag.startswith("E:")]
    return errors + ([] if done.returncode == 0 else [f"lintian ended with {done.returncode}"])


def unpacked_faults(root, make_sample):
    faults = []
    for path in ["usr/share/doc/zedezuv/copyright", "usr/share/man/man1/zedezuv.1.gz",
                 "usr/share/man/man1/kavshow.1.gz", "usr/share/doc/zedezuv/changelog.gz"]:
        if not os.path.isfile(os.path.join(root, path)):
            faults.append(f"no {path}")
    with open(os.path.join(root, "usr/share/doc/zedezuv/copyright")) as f:
        if "License: Expat" not in f.read():
            faults.append("the copyright file does not give the MIT (Expat) licence")
    for program in ("zedezuv", "kavshow"):
        symbols = sh("nm", os.path.join(root, "usr/bin", program)).stdout
        if b"no symbols" not in symbols:
            faults.append(f"{program} is not stripped")
    for page in ("zedezuv", "kavshow"):
        shown = sh("man", "--warnings", "-l", os.path.join(root, f"usr/share/man/man1/{page}.1.gz"),
                   env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
        if shown.returncode != 0 or b"SEE ALSO" not in shown.stdout or b"warning" in shown.stdout:
            faults.append(f"the manual page of {page} does not read cleanly")
    work = tempfile.mkdtemp(prefix="kavdeb")
    try:
        sh(make_sample, os.path.join(work, "KAV.EXE"))
        done = sh(os.path.join(root, "usr/bin/zedezuv"), "-tj", "KAV.EXE", cwd=work)
        if (done.returncode, done.stdout) != (0, b"KAV.EXE: Customizing ... Complete!!\n"):
            faults.append(f"the packaged zedezuv gave {done.returncode}, {done.stdout!r}")
        done = sh(os.path.join(root, "usr/bin/kavshow"), "KAV.EXE", cwd=work)
        if done.returncode != 0 or b"  Tree lines             JIS83\n" not in done.stdout:
            faults.append(f"the packaged kavshow gave {done.returncode}, {done.stdout[:80]!r}")
    finally:
        shutil.rmtree(work)
    return faults


def main():
    build, make_sample = (os.path.abspath(a) for a in sys.argv[1:3])
    missing = [tool for tool in ("cpack", "dpkg-deb", "lintian", "man") if not shutil.which(tool)]
    if missing:
        print(f"Debian package: skipped, not installed: {', '.join(missing)}")
        return 77
    out = tempfile.mkdtemp(prefix="kavcpack")
    tally = Tally()
    try:
        made = sh("cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-G", "DEB", "-B", out)
        debs = glob.glob(os.path.join(out, "*.deb"))
        tally.case("cpack -G DEB makes one package",
                   [] if made.returncode == 0 and len(debs) == 1 else [made.stdout.decode()[-300:]])
        if len(debs) != 1:
            return tally.summary("Debian package")
        deb = debs[0]
        tally.case(f"{os.path.basename(deb)}: its fields", package_faults(deb))
        tally.case("lintian finds no error", lintian_faults(deb))
        root = os.path.join(out, "root")
        sh("dpkg-deb", "-x", deb, root)
        tally.case("unpacked with dpkg-deb -x: files, pages and both programs",
                   unpacked_faults(root, make_sample))
        return tally.summary("Debian package")
    finally:
        shutil.rmtree(out)


if __name__ == "__main__":
    sys.exit(main())
