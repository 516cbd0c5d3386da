#!/usr/bin/env python3
"""Other programs at work on the target while the host program runs.

usage: run_host_races.py PROGRAM

The run is held still for a while by strace at a chosen system call (the
read of the load, the close after it, the lock of the write-back), and while
it waits another program changes the target: copies a newer file over it,
puts another file in its place with the old stamp, writes some bytes into it
and puts the old stamp back, touches it, renames an identical copy with the
old stamp over it (the last two leave the bytes that were loaded), or runs a
second customizer. The held run must then write nothing and say Failed!!,
leaving the file as the other program left it, its inode and modification
time included; a second customizer that cannot have the lock must do the
same. A device path is refused without being opened.
"""

import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from cases import CONFIG, STAMP_NS, glyph_patches, made_up_target, patched  # noqa: E402
from tally import Tally  # noqa: E402

HOLD_US = 2_000_000
ORIGINAL = made_up_target()
OTHER = patched(ORIGINAL, {100: "00 11 22 33"})
NEWER = bytes((i * 31 + 7) & 0xFF for i in range(20000))


def line(path, result):
    """The host's line: the program's own text, ending in LF."""
    return path.encode() + b": " + result + b"\n"


def said(text):
    """The exit status and the line of a run that says text: 0 when the
    target was customized, else 1."""
    return (0 if text.endswith(b"Complete!!\n") else 1), text


COMPLETE = line("t.exe", b"Customizing ... Complete!!")
FAILED = line("t.exe", b"Customizing ... Failed!!")


class Held:
    """The program run under strace, held at the exit of call `name` number `when`."""

    def __init__(self, program, work, args, name, when=1, also=None):
        self.log = os.path.join(work, f"strace-{name}-{time.monotonic_ns()}")
        self.out = open(os.path.join(work, f"out-{time.monotonic_ns()}"), "w+b")
        self.process = subprocess.Popen(
            ["strace", "-qq", "-o", self.log, "-e", f"trace={name}" + (f",{also}" if also else ""),
             "-e", f"inject={name}:delay_exit={HOLD_US}:when={when}", "--", program] + args,
            cwd=work, stdout=self.out, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_held(self):
        """Until the call has been made and the run waits behind it."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.path.exists(self.log):
                with open(self.log) as f:
                    if "(DELAYED)" in f.read():
                        return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.01)
        return False

    def finish(self):
        code = self.process.wait(timeout=30)
        self.out.seek(0)
        return code, self.out.read()


def run(program, work, args):
    process = subprocess.run([program] + args, cwd=work, stdout=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, timeout=20)
    return process.returncode, process.stdout


def fresh_target(work):
    path = os.path.join(work, "t.exe")
    if os.path.exists(path):
        os.remove(path)
    with open(path, "wb") as f:
        f.write(ORIGINAL)
    os.utime(path, ns=(STAMP_NS, STAMP_NS))
    return path


def copy_over(path):
    with open(path, "r+b") as f:  # as cp does to an existing file: same inode
        f.truncate(0)
        f.write(NEWER)


def new_file_with_old_stamp(path):
    os.remove(path)
    with open(path, "wb") as f:
        f.write(OTHER)
    os.utime(path, ns=(STAMP_NS, STAMP_NS))


def written_in_place(path):
    with open(path, "r+b") as f:  # as dd conv=notrunc does
        f.seek(100)
        f.write(b"\xAA" * 16)
    os.utime(path, ns=(STAMP_NS, STAMP_NS))


def touched(path):
    os.utime(path)  # as touch does: the time of now, the bytes as they were


def identical_copy_renamed_over(path):
    copy = path + ".copy"
    with open(copy, "wb") as f:  # the same bytes and the same stamp, another inode
        f.write(ORIGINAL)
    os.utime(copy, ns=(STAMP_NS, STAMP_NS))
    os.rename(copy, path)


# What another program does, and the bytes it leaves. The last two leave the
# very bytes that were loaded: only the file's identity (its modification
# time, its inode) tells that it is not the file loaded.
CHANGES = [
    ("a newer file copied over it", copy_over, NEWER),
    ("another file in its place, with the old stamp", new_file_with_old_stamp, OTHER),
    ("16 bytes written into it, the old stamp put back", written_in_place,
     patched(ORIGINAL, {100: "AA" * 16})),
    ("touched: a new modification time, the same bytes", touched, ORIGINAL),
    ("an identical copy with the old stamp renamed over it", identical_copy_renamed_over,
     ORIGINAL),
]
# (name, system call, which of its calls): the load first closes the path it
# took without opening (O_PATH), then the file it read.
WINDOWS = [("after the read of the load", "read", 1), ("after the close of the load", "close", 2)]


def check_changed_underneath(program, work, change, result, window, when):
    path = fresh_target(work)
    held = Held(program, work, ["-tj", "t.exe"], window, when)
    if not held.wait_held():
        return ["the run was never held"]
    change(path)
    left = os.stat(path)
    code, output = held.finish()
    faults = []
    if (code, output) != said(FAILED):
        faults.append(f"exit status {code}")
    if output != FAILED:
        faults.append(f"output {output!r}")
    with open(path, "rb") as f:
        if f.read() != result:
            faults.append("the file is not as the other program left it")
    now = os.stat(path)
    if (now.st_ino, now.st_mtime_ns) != (left.st_ino, left.st_mtime_ns):
        faults.append(f"the file at the path is inode {now.st_ino}, modified at "
                      f"{now.st_mtime_ns}, not {left.st_ino} at {left.st_mtime_ns} "
                      "as the other program left it")
    return faults


# Where the first customizer (-c132) is held while the second (-r43) runs
# whole: what each must say, and whose change alone the file holds. The
# lock is the 4th fcntl of a run: the first three look whether standard
# input, output and error are open.
TWO_CUSTOMIZERS = [
    ("two customizers, the first held after its load", ("close", 2), FAILED, COMPLETE,
     patched(ORIGINAL, {CONFIG + 3: "2B"})),
    ("two customizers, the first holding its lock", ("fcntl", 4), COMPLETE, FAILED,
     patched(ORIGINAL, {CONFIG + 2: "84"})),
]


def check_two_customizers(program, work, held_at, first_says, second_says, result):
    path = fresh_target(work)
    first = Held(program, work, ["-c132", "t.exe"], *held_at)
    if not first.wait_held():
        return ["the first run was never held"]
    second = run(program, work, ["-r43", "t.exe"])
    first_result = first.finish()
    faults = []
    if second != said(second_says):
        faults.append(f"the second run gave {second!r}")
    if first_result != said(first_says):
        faults.append(f"the first run gave {first_result!r}")
    with open(path, "rb") as f:
        if f.read() != result:
            faults.append("the file does not hold one run's change alone")
    return faults


def check_device_not_opened(program, work):
    log = os.path.join(work, "opens")
    process = subprocess.run(["strace", "-qq", "-f", "-o", log, "-e", "trace=open,openat,creat",
                              "--", program, "-tj", "/dev/ptmx"], cwd=work,
                             stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=20)
    faults = []
    if (process.returncode, process.stdout) != said(line("/dev/ptmx", b"Not found")):
        faults.append(f"gave {(process.returncode, process.stdout)!r}")
    with open(log) as f:
        # Taken as a path alone (O_PATH) it is not opened: no device is.
        if any("/dev/ptmx" in call and "O_PATH" not in call for call in f):
            faults.append("the device was opened")
    return faults


# A link swapped in for the path once the run has looked at what it names:
# the run goes on with the file it looked at, never with what the link
# names. Swapped after the load's look, the write-back takes the link and
# refuses it; after the write-back's look, the run writes the file it
# loaded, now under another name.
SWAPS = [
    # The 2nd look of a run is the load's at the path, the 5th the write-back's
    # (the 1st is at standard output).
    ("a link to a device swapped in after the load's look at the path", 2, "/dev/ptmx", FAILED,
     ORIGINAL),
    ("a link to a FIFO swapped in after the write-back's look at the path", 5, "fifo", COMPLETE,
     patched(ORIGINAL, glyph_patches("j"))),
]


def check_swapped(program, work, when, named, says, moved_holds):
    path = fresh_target(work)
    fifo = os.path.join(work, "fifo")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    held = Held(program, work, ["-tj", "t.exe"], "newfstatat", when, also="openat")
    if not held.wait_held():
        return ["the run was never held"]
    moved = os.path.join(work, "moved.exe")
    os.rename(path, moved)
    os.symlink(named, path)
    result = held.finish()
    faults = []
    if result != said(says):
        faults.append(f"gave {result!r}")
    with open(moved, "rb") as f:
        if f.read() != moved_holds:
            faults.append("the file moved away is not as it should be")
    with open(held.log) as f:
        opened = [call for call in f
                  if call.startswith("openat") and "t.exe" in call and "O_PATH" not in call]
    if opened:
        faults.append(f"the path was opened as it stood: {opened[0].strip()}")
    os.remove(path)
    os.remove(moved)
    return faults


def check_console_shows_the_path_first(program, work):
    """On a console each text shows when it is written: held at the load's
    first open, the terminal already shows the path and ": "."""
    fresh_target(work)
    master, slave = pty.openpty()
    tty.setraw(slave)
    log = os.path.join(work, f"strace-console-{time.monotonic_ns()}")
    process = subprocess.Popen(
        ["strace", "-qq", "-o", log, "-e", "trace=openat",
         "-e", f"inject=openat:delay_exit={HOLD_US}:when=1", "--", program, "-tj", "t.exe"],
        cwd=work, stdout=slave, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(slave)
    faults, shown = [], b""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and process.poll() is None:
        if os.path.exists(log):
            with open(log) as f:
                if "(DELAYED)" in f.read():
                    break
        time.sleep(0.01)
    while select.select([master], [], [], 0.1)[0]:
        shown += os.read(master, 4096)
    if shown != b"t.exe: ":
        faults.append(f"while the target was being opened the console showed {shown!r}")
    process.wait(timeout=30)
    try:
        while chunk := os.read(master, 4096):
            shown += chunk
    except OSError:
        pass
    os.close(master)
    if shown != COMPLETE:
        faults.append(f"the console showed {shown!r} in the end")
    return faults


# Without /proc the path is looked at, then opened, and the opened file
# looked at: run in a mount namespace of its own, with an empty tmpfs over
# /proc and standard input closed, so that the file opened gets handle 0.
WITHOUT_PROC = ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                'mount -t tmpfs none /proc && exec "$@" <&-', "sh"]


def check_without_proc(program, work):
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return None
    faults = []
    path = fresh_target(work)
    done = run_as(WITHOUT_PROC + [program, "-tj", "t.exe"], work)
    if done != said(COMPLETE):
        faults.append(f"a complete run gave {done!r}")
    with open(path, "rb") as f:
        if f.read() != patched(ORIGINAL, glyph_patches("j")):
            faults.append("the file is not customized")
    fifo = os.path.join(work, "fifo.exe")
    os.mkfifo(fifo)
    try:
        done = run_as(WITHOUT_PROC + [program, "-tj", "fifo.exe"], work)
    finally:
        os.remove(fifo)
    if done != said(line("fifo.exe", b"Not found")):
        faults.append(f"a FIFO gave {done!r}")
    return faults


def run_as(command, work):
    process = subprocess.run(command, cwd=work, stdout=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
    return process.returncode, process.stdout


def main():
    if not shutil.which("strace"):
        print("strace is not installed: skipped")
        return 77
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="kavrace")
    tally = Tally()
    try:
        for window_name, call, when in WINDOWS:
            for change_name, change, result in CHANGES:
                tally.case(f"{change_name}, {window_name}",
                           check_changed_underneath(program, work, change, result, call, when))
        for name, *expected in TWO_CUSTOMIZERS:
            tally.case(name, check_two_customizers(program, work, *expected))
        tally.case("a device path is refused unopened", check_device_not_opened(program, work))
        tally.case("on a console the path shows before the target is opened",
                   check_console_shows_the_path_first(program, work))
        for name, *expected in SWAPS:
            tally.case(name, check_swapped(program, work, *expected))
        without_proc = check_without_proc(program, work)
        if without_proc is None:
            print("skipped without /proc: it needs root, to mount over /proc in a namespace")
        else:
            tally.case("without /proc, a complete run and a FIFO refused", without_proc)
        return tally.summary("races")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
