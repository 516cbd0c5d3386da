#!/usr/bin/env python3
"""The Windows programs under Wine, in a Wine prefix made for the run, with
one wineserver kept running for the whole table.

- The host's end-to-end table (cases.py), wherever a case is not about a
  POSIX thing (links, FIFOs, how a program is started, write limits): the
  same bytes in the target, the same line as the DOS program's (Windows
  keeps CR LF), the host's exit status, and the stamp to the 100 ns that
  Windows keeps.
- kavshow's cases (run_kavshow.py) whose words are text: the same report.
- What only Windows has: device names, paths that open as no disk file (a
  Unix character device and a FIFO, through Z:), a file that another process
  holds open sharing reads only, a path beyond ASCII.
- A KAV.EXE customized inside disk images that real tools made
  (tests/e2e/images): a FAT16 volume with no partition table, a PC-98 hard
  disk in HDI and an IBM PC disk with logical drives, the last in a folder
  whose name holds a blank; each checked as the host's runs on images are, by
  mcopy, mdir, fsck.fat -n and cmp, and listed by kavshow.exe --image.

usage: run_wine.py ZEDEZUV.EXE KAVSHOW.EXE HOLD-OPEN.EXE
Ends with 77 when Wine is not installed.
"""

import dataclasses
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
import kavshow_cases  # noqa: E402
from cases import CASES, CONFIG, STAMP_NS, complete, expected_file, glyph_patches, host_status, made_up_target, patched, set_words, with_set  # noqa: E402
from images import catalog, checks, tools  # noqa: E402
from kavshow_cases import set_name  # noqa: E402
from tally import Tally  # noqa: E402

WINE = shutil.which("wine")


def wine(environment, program, args, folder, **options):
    return subprocess.run([WINE, program] + args, cwd=folder, env=environment, timeout=60,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, **options)


def windows_case(case):
    """Whether a case of the host table means the same on Windows."""
    return ("host" in case.platforms and case.kind in ("file", "directory") and
            case.stdout == "file" and case.write_limit is None and case.started_by == "path" and
            case.program_path is None and not case.as_root and not case.others and
            "{ROOT" not in case.out.decode("latin1") and not any("/dev/" in a for a in case.args))


def stamps(ns):
    """A stamp set back is kept to 100 ns; one never set is kept whole."""
    return {ns, ns - ns % 100}


def check_case(environment, program, case, work):
    folder = tempfile.mkdtemp(dir=work)
    target = os.path.join(folder, case.target_name)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if case.kind == "directory":
        os.mkdir(target)
    if case.target is not None:
        with open(target, "wb") as f:
            f.write(case.target)
        os.chmod(target, 0o444 if case.readonly else 0o644)
        os.utime(target, ns=(case.stamp_ns, case.stamp_ns))
    done = wine(environment, program, case.args, folder)
    faults = []
    status = host_status(case.out) if case.status is None else case.status
    if done.returncode != status:
        faults.append(f"exit status {done.returncode}, not {status}")
    if done.stdout != case.out:
        faults.append(f"said {done.stdout[:100]!r}, not {case.out[:100]!r}")
    if case.target is not None:
        os.chmod(target, 0o644)
        with open(target, "rb") as f:
            if f.read() != expected_file(case):
                faults.append("the target holds other bytes")
        if os.stat(target).st_mtime_ns not in stamps(case.stamp_ns):
            faults.append("the stamp was not kept")
    return faults


def not_disk_files(environment, zedezuv, work):
    """(name, faults) of paths that Wine opens as something other than a disk
    file: a Unix character device reached through Z: (GetFileType gives
    FILE_TYPE_CHAR), and a FIFO (FILE_TYPE_PIPE) that holds a whole target,
    kept open at both ends so that it neither blocks nor ends. Each is
    refused unread: the FIFO still holds every byte after the run. (Wine's
    GetFileInformationByHandle fails on every handle that is not a file or a
    folder, so here it refuses these as well as GetFileType does.)"""
    folder = tempfile.mkdtemp(dir=work)
    os.mkfifo(os.path.join(folder, "KAV.EXE"))
    fifo = os.open(os.path.join(folder, "KAV.EXE"), os.O_RDWR | os.O_NONBLOCK)
    try:
        os.write(fifo, made_up_target())
        for label, path, cwd in [("a character device, Z:\\dev\\zero", "Z:\\dev\\zero", work),
                                 ("a FIFO holding a target", "KAV.EXE", folder)]:
            done = wine(environment, zedezuv, ["-tj", path], cwd)
            expected = path.encode() + b": Not found\r\n"
            faults = [] if (done.returncode, done.stdout) == (1, expected) else [
                f"gave {done.returncode}, {done.stdout!r}, not 1, {expected!r}"]
            if cwd == folder:
                try:
                    left = os.read(fifo, 65536)
                except BlockingIOError:
                    left = b""
                if left != made_up_target():
                    faults.append(f"the FIFO was read: {len(left)} of its bytes are left")
            yield f"not a disk file: {label}", faults
    finally:
        os.close(fifo)


def windows_only(environment, zedezuv, hold_open, work):
    """(name, faults) of the cases that only Windows has."""
    for device in ("CON", "NUL", "AUX", "COM1", "\\\\.\\NUL"):
        done = wine(environment, zedezuv, ["-tj", device], work)
        expected = device.encode() + b": Not found\r\n"
        yield f"the device {device}", [] if (done.returncode, done.stdout) == (1, expected) else [
            f"gave {done.returncode}, {done.stdout!r}"]
    yield from not_disk_files(environment, zedezuv, work)
    folder = tempfile.mkdtemp(dir=work)
    name = "kävü.exe"
    with open(os.path.join(folder, name), "wb") as f:
        f.write(made_up_target())
    done = wine(environment, zedezuv, ["-tj", name], folder)
    faults = [] if (done.returncode, done.stdout) == (0, complete(name)) else [
        f"gave {done.returncode}, {done.stdout!r}"]
    with open(os.path.join(folder, name), "rb") as f:
        if f.read() != patched(made_up_target(), glyph_patches("j")):
            faults.append("the target is not customized")
    yield "a path beyond ASCII", faults
    # Stored as KAVCONF.EXE beside KAV.EXE, with no path: its own path, as
    # the system gives it, names the target.
    folder = tempfile.mkdtemp(dir=work)
    shutil.copy(zedezuv, os.path.join(folder, "KAVCONF.EXE"))
    with open(os.path.join(folder, "KAV.EXE"), "wb") as f:
        f.write(made_up_target())
    done = wine(environment, os.path.join(folder, "KAVCONF.EXE"), ["-tj"], folder)
    windows_path = "Z:" + folder.replace("/", "\\") + "\\KAV.EXE"
    yield "the default target beside KAVCONF.EXE", [] if (done.returncode, done.stdout) == (
        0, complete(windows_path)) else [f"gave {done.returncode}, {done.stdout!r}, not {complete(windows_path)!r}"]
    # Held sharing reads only, the open for writing fails for the holder's
    # sake; held sharing writes too, it fails for the customizer's own,
    # which lets no other writer hold the file while it writes.
    for sharing, label in [([], "sharing reads only"), (["share-write"], "sharing writes too")]:
        folder = tempfile.mkdtemp(dir=work)
        target = os.path.join(folder, "KAV.EXE")
        with open(target, "wb") as f:
            f.write(made_up_target())
        holder = subprocess.Popen([WINE, hold_open, "KAV.EXE"] + sharing, cwd=folder,
                                  env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        faults = []
        if holder.stdout.readline() != b"held\r\n":
            faults.append("the other process could not hold the file")
        done = wine(environment, zedezuv, ["-tj", "KAV.EXE"], folder)
        holder.stdin.close()
        holder.wait(timeout=60)
        if (done.returncode, done.stdout) != (1, b"KAV.EXE: Customizing ... Failed!!\r\n"):
            faults.append(f"gave {done.returncode}, {done.stdout!r}")
        with open(target, "rb") as f:
            if f.read() != made_up_target():
                faults.append("the held file was written")
        yield f"a file another process holds for writing, {label}", faults


def stamp_on_fuse(environment, zedezuv, work):
    """On a FUSE mount that ignores a call to set one time alone (bindfs),
    the stamp is kept: both times are given back. Needs root and bindfs."""
    if os.geteuid() != 0 or not shutil.which("bindfs"):
        return None
    backing, point = tempfile.mkdtemp(dir=work), tempfile.mkdtemp(dir=work)
    if subprocess.run(["bindfs", backing, point]).returncode != 0:
        return ["bindfs would not mount"]
    try:
        target = os.path.join(point, "KAV.EXE")
        with open(target, "wb") as f:
            f.write(made_up_target())
        os.utime(target, ns=(STAMP_NS, STAMP_NS))
        done = subprocess.run([WINE, zedezuv, "-tj", "KAV.EXE"], cwd=point, env=environment,
                              timeout=60, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        faults = [] if (done.returncode, done.stdout) == (0, complete()) else [
            f"gave {done.returncode}, {done.stdout!r}"]
        if done.stderr:
            faults.append(f"said {done.stderr!r} on standard error")
        if os.stat(target).st_mtime_ns not in stamps(STAMP_NS):
            faults.append("the stamp was not kept")
        return faults
    finally:
        subprocess.run(["umount", point])


def report_lost(environment, kavshow, work):
    """kavshow.exe into a full device: the report was not shown, exit status
    1, and standard error says why."""
    folder = tempfile.mkdtemp(dir=work)
    with open(os.path.join(folder, "KAV.EXE"), "wb") as f:
        f.write(made_up_target())
    with open("/dev/full", "wb") as full:
        done = subprocess.run([WINE, kavshow, "KAV.EXE"], cwd=folder, env=environment, timeout=60,
                              stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE)
    faults = [] if done.returncode == 1 else [f"exit status {done.returncode}, not 1"]
    lines = done.stderr.split(b"\r\n")
    if len(lines) != 2 or lines[1] or not lines[0].startswith(
            b"kavshow: the report could not be written whole: "):
        faults.append(f"said {done.stderr!r} on standard error")
    return faults


def kavshow_reports(environment, kavshow, work):
    for name, words, target, platforms in kavshow_cases.CASES:
        if "host" not in platforms or not all(isinstance(w, str) for w in words):
            continue
        folder = tempfile.mkdtemp(dir=work)
        if target is not None:
            with open(os.path.join(folder, kavshow_cases.target_name(words)), "wb") as f:
                f.write(target)
        done = wine(environment, kavshow, words, folder)
        with open(os.path.join(kavshow_cases.EXPECTED, name + ".txt"), "rb") as f:
            expected = f.read()
        faults = [] if done.stdout == expected else ["the report differs from the host's, line ends apart"]
        if done.returncode != kavshow_cases.host_status(name):
            faults.append(f"exit status {done.returncode}")
        yield f"kavshow.exe {name}", faults


# The images customized in place: the image, the target's volume, its path as
# the command line gives it (8.3 names where the long one holds a blank), the
# set, columns and rows asked for, and where the image is put: beside the
# run, by its name, or in a folder of C: whose name holds a blank, given
# whole in quotation marks (Wine writes an argument that holds a blank so).
IMAGE_RUNS = [
    ("fat16-512", 1, "\\TREETO~1\\KAV.EXE", ("j", 132, None), None),
    ("pc98.hdi", 2, "\\BIN\\KAV.EXE", ("n", None, 20), None),
    ("mbr", 2, "/UTIL/KAV.EXE", ("i", 132, 43), "C:\\my disks\\hd.img"),
]


def images(environment, zedezuv, kavshow, work):
    """(name, faults) of zedezuv.exe --image on a copy of each image of
    IMAGE_RUNS, checked as the host's runs are (mcopy gives back what the
    customizer makes of the file alone, mdir the same date and time, fsck.fat -n
    finds every volume clean, cmp the block's bytes alone changed), and of
    kavshow.exe --image listing what it then holds."""
    made = os.path.join(work, "images")
    scratch = os.path.join(work, "images-scratch")
    os.makedirs(made)
    os.makedirs(scratch)
    built = catalog.build(made, [name for name, *_ in IMAGE_RUNS])
    drive_c = os.path.join(environment["WINEPREFIX"], "drive_c")
    for name, volume, path, (letter, columns, rows), windows_path in IMAGE_RUNS:
        image = built[name]
        target = next(t for t in image.targets if t.volume == volume)
        if windows_path:
            host = os.path.join(drive_c, *windows_path[3:].split("\\"))
            folder, given = work, windows_path
        else:
            folder = tempfile.mkdtemp(dir=work)
            host = os.path.join(folder, os.path.basename(image.path))
            given = os.path.basename(image.path)
        os.makedirs(os.path.dirname(host), exist_ok=True)
        tools.copy(image.path, host)
        original = host + ".before"
        tools.copy(host, original)
        image = dataclasses.replace(image, path=host)
        done = subprocess.run([WINE, zedezuv] + set_words(letter, columns, rows) +
                              ["--image", given, "--partition", str(volume), path],
                              cwd=folder, env=environment, timeout=60, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        said = f"{given}:{path}: Customizing ... Complete!!\r\n".encode()
        faults = [] if (done.returncode, done.stdout, done.stderr) == (0, said, b"") else [
            f"gave {done.returncode}, said {done.stdout!r} and {done.stderr!r}, not {said!r}"]
        expected = with_set(target.content, letter, columns, rows)
        faults += checks.customized_faults(original, image, target, expected, scratch)
        os.remove(original)
        yield f"zedezuv.exe --image {given}: {target.path} customized in place", faults
        done = subprocess.run([WINE, kavshow, "--image", given], cwd=folder, env=environment,
                              timeout=60, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        listed = sorted(f"{given}, volume {t.volume}, {t.path.replace('/', chr(92))}: "
                        f"{set_name(e)}, {e[CONFIG + 2]} columns, {e[CONFIG + 3]} rows\r\n"
                        .encode() for t, e in ((t, expected if t is target else t.content)
                                               for t in image.targets))
        shown = sorted(done.stdout.splitlines(keepends=True))
        faults = [] if (done.returncode, shown, done.stderr) == (0, listed, b"") else [
            f"gave {done.returncode}, said {done.stdout!r} and {done.stderr!r}, not {listed!r}"]
        yield f"kavshow.exe --image {given} lists what it holds", faults


def main():
    zedezuv, kavshow, hold_open = (os.path.abspath(a) for a in sys.argv[1:4])
    if WINE is None:
        print("Wine: skipped, not installed: wine (and wine64)")
        return 77
    work = tempfile.mkdtemp(prefix="kavwine")
    environment = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
    tally = Tally()
    try:
        subprocess.run([WINE, "wineboot", "-i"], env=environment, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        # Kept running for the whole table (it may be running already, from wineboot).
        subprocess.run(["wineserver", "-p"], env=environment)
        for case in CASES:
            if windows_case(case):
                tally.case(f"zedezuv.exe {case.name}", check_case(environment, zedezuv, case, work))
        for name, faults in windows_only(environment, zedezuv, hold_open, work):
            tally.case(f"zedezuv.exe {name}", faults)
        for name, faults in kavshow_reports(environment, kavshow, work):
            tally.case(name, faults)
        tally.case("kavshow.exe into a full device", report_lost(environment, kavshow, work))
        lacking = tools.missing()
        if lacking:
            for name, *_ in IMAGE_RUNS:
                tally.skip(f"zedezuv.exe --image on {name}", f"not installed: {', '.join(lacking)}")
        else:
            for name, faults in images(environment, zedezuv, kavshow, work):
                tally.case(name, faults)
        fuse = stamp_on_fuse(environment, zedezuv, work)
        if fuse is None:
            tally.skip("zedezuv.exe keeps the stamp on a FUSE mount", "it needs root and bindfs")
        else:
            tally.case("zedezuv.exe keeps the stamp on a FUSE mount", fuse)
        tally.skip("zedezuv.exe Ctrl-C during the write-back", "the programs here share no console "
                   "to send console control events in; it is checked only on a real Windows")
        return tally.summary("Windows under Wine")
    finally:
        subprocess.run(["wineserver", "-k"], env=environment)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
