#!/usr/bin/env python3
"""What a run opens, seen by strace -y.

usage: run_host_opens.py PROGRAM

A target with no write permission bit is refused before anything opens it
for writing: whether root or another user runs the program, with /proc or
without, no open of it asks for O_RDWR or O_WRONLY, and the run says
Failed!! with the file and its stamp as they were.

Without /proc (an empty tmpfs over it, in a mount namespace of the run's
own) each open of the target takes the path without opening what it names
(O_PATH) and looks at that, looks at the path by name, opens it, and only
then lets go of what it took, and looks at what it opened. The run is held
by strace after its first look (before its look by name), or after its
look by name (before its open), in the load and in the write-back, while
something else is put at the path: a link to a FIFO, a link to a device, a
directory or another file, with the target moved aside; or, with the target
removed, a FIFO, a device node or a directory, made where the next new file
would take the target's inode number were it free (the runs are made on an
ext4 filesystem made and mounted for the test, which gives a freed number
to the next new file); but the run still holds the target, so the number is
not free. What must come out is known from where the hold lies: the load
says Not found and the write-back Failed!!; whatever was put there is
opened only where the look by name has already been made, then without
waiting (O_NONBLOCK), and is never read, written or locked; the target
moved aside is untouched. It needs root, for the mount namespace and the
filesystem.
"""

import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from cases import STAMP_NS, made_up_target, patched  # noqa: E402
from tally import Tally  # noqa: E402

HOLD_US = 1_000_000
NOBODY = 65534
ORIGINAL = made_up_target()
OTHER = patched(ORIGINAL, {200: "AA BB"})
NOT_FOUND = (1, b"t.exe: Not found\n")
FAILED = (1, b"t.exe: Customizing ... Failed!!\n")

# A run in a mount namespace of its own, with an empty tmpfs over /proc.
WITHOUT_PROC = ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                'mount -t tmpfs none /proc && exec "$@"', "sh"]
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]


def traced(log, program, cwd, strace_options, wrapper, args=("-tj", "t.exe")):
    """The run under strace -f -y (the wrapper's processes too), started in
    cwd; its output goes to a file beside the log."""
    out = open(log + ".out", "w+b")
    process = subprocess.Popen(["strace", "-f", "-qq", "-y", "-o", log] + strace_options + ["--"] +
                               wrapper + [program, *args], cwd=cwd, stdout=out,
                               stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    return process, out


def finished(process, out):
    """The exit status and line; None when the run did not end: it blocked."""
    try:
        code = process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)  # strace and the run it holds
        process.wait()
        return None
    out.seek(0)
    said = out.read()
    out.close()
    return code, said


def calls_of(log, program):
    """The program's own calls in the log (those of its process after it was
    started), each without the process number."""
    pid, calls = None, []
    with open(log) as f:
        for entry in f:
            number, _, call = entry.rstrip("\n").partition(" ")
            call = call.lstrip()
            if pid is None and call.startswith(f'execve("{program}"') and call.endswith("= 0"):
                pid = number
            elif number == pid:
                calls.append(call)
    return calls


def fresh_file(path, data):
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, ns=(STAMP_NS, STAMP_NS))


# A read-only target: who runs the program, and whether /proc is there.
READ_ONLY_RUNS = [
    ("root, with /proc", False, False),
    ("root, without /proc", False, True),
    ("another user, with /proc", True, False),
    ("another user, without /proc", True, True),
]


def check_read_only(program, work, nobody, without_proc):
    path = os.path.join(work, "t.exe")
    fresh_file(path, ORIGINAL)
    os.chmod(path, 0o444)
    log = os.path.join(work, f"strace-read-only-{time.monotonic_ns()}")
    wrapper = (WITHOUT_PROC if without_proc else []) + (AS_NOBODY if nobody else [])
    result = finished(*traced(log, program, work, ["-e", "trace=execve,open,openat,openat2,creat"],
                              wrapper))
    faults = []
    if result != FAILED:
        faults.append(f"gave {result!r}, not {FAILED!r}")
    calls = calls_of(log, program)
    opens = [call for call in calls if call.startswith(("open", "creat"))]
    # The load opens it for reading: the trace sees the target's opens.
    if not any(call.endswith("/t.exe>") and "O_PATH" not in call for call in opens):
        faults.append("the trace shows no open of the target for reading")
    for call in opens:
        if re.search(r"O_RDWR|O_WRONLY|O_CREAT|O_TRUNC", call) or call.startswith("creat"):
            faults.append(f"it opened something for writing: {call}")
    with open(path, "rb") as f:
        if f.read() != ORIGINAL:
            faults.append("the file was changed")
    if os.stat(path).st_mtime_ns != STAMP_NS:
        faults.append("the file's stamp was changed")
    os.chmod(path, 0o644)
    os.remove(path)
    return faults


# The calls a run without /proc makes on the target (and on whatever is put
# at its path), in order, as `strace -P` shows them, each with what it is
# for. The holds are counted on them.
LOAD_CALLS = [("openat", "load-take"), ("newfstatat", "load-take-look"),
              ("newfstatat", "load-look-by-name"), ("openat", "load-open"), ("close", "load-let-go"),
              ("newfstatat", "load-opened-look"), ("read", "load-read"),
              ("newfstatat", "stamp-read"), ("close", "load-close")]
WRITE_BACK_CALLS = [("openat", "write-take"), ("newfstatat", "write-take-look"),
                    ("newfstatat", "write-look-by-name"), ("openat", "write-open"),
                    ("close", "write-let-go"), ("newfstatat", "write-opened-look"),
                    ("fcntl", "lock"), ("newfstatat", "write-check"), ("read", "verify-read"),
                    ("lseek", "seek"), ("write", "target-write"), ("utimensat", "stamp-set"),
                    ("newfstatat", "stamp-check"), ("fsync", "sync"), ("close", "write-close")]
CALLS = LOAD_CALLS + WRITE_BACK_CALLS


def hold_at(role):
    """strace's name and count of the call of that role."""
    at = [r for _, r in CALLS].index(role)
    name = CALLS[at][0]
    return name, sum(1 for n, _ in CALLS[:at + 1] if n == name)


# Where the run is held: after the role's call, before the next one; what
# the run then says; whether the look by name is still to come.
WINDOWS = [
    ("in the load, after its first look, before its look by name", "load-take-look",
     NOT_FOUND, True),
    ("in the load, after its look by name, before its open", "load-look-by-name", NOT_FOUND, False),
    ("in the write-back, after its first look, before its look by name",
     "write-take-look", FAILED, True),
    ("in the write-back, after its look by name, before its open", "write-look-by-name", FAILED,
     False),
]


def link_to_fifo(path):
    os.mkfifo(os.path.join(os.path.dirname(path), "fifo"))
    os.symlink("fifo", path)


def other_file(path):
    fresh_file(path, OTHER)


def device_node(path):
    os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 5))  # as /dev/zero


# What is put at the path: the target moved aside (True) or removed, and
# what the swap makes there. A thing made with the target removed would
# take its inode number, on this filesystem, were the run not holding it.
SWAPS = [
    ("a link to a FIFO", True, link_to_fifo),
    ("a link to a device", True, lambda path: os.symlink("/dev/zero", path)),
    ("a directory", True, os.mkdir),
    ("another file with the old stamp", True, other_file),
    ("a FIFO, the target removed", False, os.mkfifo),
    ("a device node, the target removed", False, device_node),
    ("a directory, the target removed", False, os.mkdir),
]


def traced_paths(fs):
    names = ["t.exe", "moved.exe", "fifo"]
    return ["t.exe"] + [os.path.join(fs, name) for name in names] + ["/dev/zero"]


def clear(fs):
    for name in os.listdir(fs):
        if name == "lost+found":
            continue
        entry = os.path.join(fs, name)
        if os.path.isdir(entry) and not os.path.islink(entry):
            shutil.rmtree(entry)
        else:
            os.remove(entry)


def check_calls_counted_on(program, work, fs):
    """A complete run without /proc makes the calls the holds are counted on."""
    clear(fs)
    fresh_file(os.path.join(fs, "t.exe"), ORIGINAL)
    log = os.path.join(work, "strace-complete")
    paths = sum((["-P", path] for path in traced_paths(fs)), [])
    result = finished(*traced(log, program, fs, paths, WITHOUT_PROC))
    faults = []
    if result != (0, b"t.exe: Customizing ... Complete!!\n"):
        faults.append(f"a complete run gave {result!r}")
    with open(log) as f:
        made = [re.sub(r"^\d+\s+", "", entry).split("(")[0] for entry in f
                if not re.match(r"^\d+\s+(---|\+\+\+)", entry)]
    if made != [name for name, _ in CALLS]:
        faults.append(f"it made {made}, not the calls the holds are counted on")
    return faults


def check_swapped(program, work, fs, role, says, before_the_look, moved_aside, swap):
    clear(fs)
    path = os.path.join(fs, "t.exe")
    moved = os.path.join(fs, "moved.exe")
    fresh_file(path, ORIGINAL)
    loaded_inode = os.stat(path).st_ino
    name, when = hold_at(role)
    log = os.path.join(work, f"strace-{role}-{time.monotonic_ns()}")
    options = sum((["-P", p] for p in traced_paths(fs)), []) + [
        "-e", f"inject={name}:delay_exit={HOLD_US}:when={when}"]
    process, out = traced(log, program, fs, options, WITHOUT_PROC)
    held = False
    deadline = time.monotonic() + 10
    while not held and time.monotonic() < deadline and process.poll() is None:
        if os.path.exists(log):
            with open(log) as f:
                held = "(DELAYED)" in f.read()
        if not held:
            time.sleep(0.01)
    if held:
        if moved_aside:
            os.rename(path, moved)
        else:
            os.remove(path)
        swap(path)
    result = finished(process, out)
    if not held:
        return ["the run was never held"]
    faults = []
    if result is None:
        return ["the run did not end: it waited on what was put at the path"]
    if result != says:
        faults.append(f"gave {result!r}, not {says!r}")
    if os.lstat(path).st_ino == loaded_inode:
        faults.append("what was put there took the target's inode number: the run let go of it")
    with open(log) as f:
        after = f.read().split("(DELAYED)", 1)[1].splitlines()[1:]
    after = [re.sub(r"^\d+\s+", "", entry) for entry in after
             if not re.match(r"^\d+\s+(---|\+\+\+)", entry)]
    opens = [call for call in after if call.startswith("openat(") and "O_PATH" not in call]
    # The look by name tells the target, still held, from anything else; a
    # look already made tells nothing of the swap.
    expected_opens = 0 if before_the_look else 1
    if len(opens) != expected_opens:
        faults.append(f"{len(opens)} opens after the hold, not {expected_opens}: {opens}")
    for call in opens:
        if "O_NONBLOCK" not in call:
            faults.append(f"opened so as to wait: {call}")
    for call in after:
        if not call.startswith(("newfstatat(", "openat(", "close(")):
            faults.append(f"more than a look, an open or a close after the hold: {call}")
    if moved_aside:
        with open(moved, "rb") as f:
            if f.read() != ORIGINAL or os.stat(moved).st_mtime_ns != STAMP_NS:
                faults.append("the target moved aside was changed")
    if swap is other_file:
        with open(path, "rb") as f:
            if f.read() != OTHER or os.stat(path).st_mtime_ns != STAMP_NS:
                faults.append("the other file was changed")
    return faults


class Filesystem:
    """A small ext4 filesystem made in an image and mounted for the test;
    `why` tells why not, if it is not."""

    def __init__(self, work):
        self.point = os.path.join(work, "fs")
        self.why = None
        os.makedirs(self.point)
        image = os.path.join(work, "fs.img")
        with open(image, "wb") as f:
            f.truncate(4 << 20)
        making = [["mkfs.ext4", "-q", "-F", image], ["mount", "-o", "loop", image, self.point]]
        for command in making:
            if not shutil.which(command[0]):
                self.why = f"{command[0]} is not installed"
                return
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=60)
            if done.returncode != 0:
                self.why = f"{command[0]}: " + (done.stdout.decode(errors="replace").strip() or
                                                 f"exit code {done.returncode}")
                return

    def unmount(self):
        if self.why is None:
            subprocess.run(["umount", self.point], timeout=60)


def main():
    if not shutil.which("strace"):
        print("strace is not installed: skipped")
        return 77
    program = os.path.abspath(sys.argv[1])
    root = os.geteuid() == 0
    work = tempfile.mkdtemp(prefix="kavopens")
    os.chmod(work, 0o755)  # for the runs of another user
    tally = Tally()
    try:
        for name, nobody, without_proc in READ_ONLY_RUNS:
            label = f"a read-only target is never opened for writing: {name}"
            if (nobody or without_proc) and not root:
                tally.skip(label, "it needs root")
            elif without_proc and not shutil.which("unshare"):
                tally.skip(label, "unshare is not installed")
            else:
                tally.case(label, check_read_only(program, work, nobody, without_proc))
        label = "without /proc, swaps at the path"
        if not root or not shutil.which("unshare"):
            tally.skip(label, "it needs root" if not root else "unshare is not installed")
            return tally.summary("opens")
        fs = Filesystem(work)
        try:
            if fs.why:
                tally.skip(label, fs.why)
                return tally.summary("opens")
            tally.case("without /proc, a complete run makes the calls the holds are counted on",
                       check_calls_counted_on(program, work, fs.point))
            for window, role, says, before_the_look in WINDOWS:
                for swap_name, moved_aside, swap in SWAPS:
                    tally.case(f"without /proc, {swap_name} put at the path {window}",
                               check_swapped(program, work, fs.point, role, says,
                                             before_the_look, moved_aside, swap))
        finally:
            fs.unmount()
        return tally.summary("opens")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
