#!/usr/bin/env python3
"""A change at every step of a run: the host program, held by strace after
each of its own system calls in turn (the calls the strace loop lists),
while the file is changed under it in each of five ways:

- replaced: the file moved aside, another valid target with the old stamp
  put in its place;
- written: other bytes written into it in place, the stamp put back;
- a link to a device, or to a FIFO, put in its place, the file moved aside;
- a second customizer run whole.

What must come out at each hold is known beforehand from where the hold
lies, as a small reading of the rules: a change before the load looks at
the path (or reads the bytes) is what the run loads; a change after that
and before the write-back's own look (at the path, or under its lock, at
the bytes) gives Failed!! and nothing written; a change after it meets a
file the run has already made sure of, and the run goes on with it.

usage: race_loop.py ZEDEZUV [FOLDER]   (the runs are made in FOLDER, or in
a temporary folder; it prints how long the loop took)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
import strace_loop  # noqa: E402
from cases import CONFIG, STAMP_NS, glyph_patches, made_up_target, patched  # noqa: E402
from tally import Tally  # noqa: E402

HOLD_US = 150_000
FIRST = ["-tj", "t.exe"]
SECOND = ["-c132", "t.exe"]

ORIGINAL = made_up_target()
OTHER = patched(ORIGINAL, {200: "AA BB"})
WRITTEN = patched(ORIGINAL, {100: "00 11 22 33"})


def first(data):
    return patched(data, glyph_patches("j"))


def second(data):
    return patched(data, {CONFIG + 2: "84"})


COMPLETE = (0, b"t.exe: Customizing ... Complete!!\n")
FAILED = (1, b"t.exe: Customizing ... Failed!!\n")
NOT_FOUND = (1, b"t.exe: Not found\n")


class Expected:
    """The first run's exit status and line, what the path holds after it,
    and what the file moved aside holds (None: none was moved)."""

    def __init__(self, said, at_path, moved=None, second_said=None):
        self.said, self.at_path, self.moved, self.second_said = said, at_path, moved, second_said


def phase(role, marks):
    """0 before the first mark's call was made, 1 after it and before the
    second's, and so on: the hold comes after the call of that role."""
    order = [r for _, _, r in CALLS]
    at = order.index(role)
    return sum(1 for mark in marks if at >= order.index(mark))


def expected(change, role):
    if change in ("replaced", "link to a device", "link to a FIFO"):
        # The load's look at the path, then the write-back's.
        where = phase(role, ["load-path", "write-path"])
        if change == "replaced":
            return [Expected(COMPLETE, first(OTHER), ORIGINAL),
                    Expected(FAILED, OTHER, ORIGINAL),
                    Expected(COMPLETE, OTHER, first(ORIGINAL))][where]
        return [Expected(NOT_FOUND, None, ORIGINAL),
                Expected(FAILED, None, ORIGINAL),
                Expected(COMPLETE, None, first(ORIGINAL))][where]
    if change == "written":
        # The load's read, then the write-back's read under the lock.
        where = phase(role, ["load-read", "verify-read"])
        return [Expected(COMPLETE, first(WRITTEN)), Expected(FAILED, WRITTEN),
                Expected(COMPLETE, first(WRITTEN))][where]
    # A second customizer: the load's read, the first's lock, its close.
    where = phase(role, ["load-read", "lock", "write-close"])
    return [Expected(COMPLETE, second(first(ORIGINAL)), second_said=COMPLETE_SECOND),
            Expected(FAILED, second(ORIGINAL), second_said=COMPLETE_SECOND),
            Expected(COMPLETE, first(ORIGINAL), second_said=FAILED_SECOND),
            Expected(COMPLETE, second(first(ORIGINAL)), second_said=COMPLETE_SECOND)][where]


COMPLETE_SECOND = COMPLETE
FAILED_SECOND = FAILED


def change_file(change, work, program):
    """Makes the change; gives what the second customizer said, if one ran."""
    path = os.path.join(work, "t.exe")
    moved = os.path.join(work, "moved.exe")
    if change == "replaced":
        os.rename(path, moved)
        with open(path, "wb") as f:
            f.write(OTHER)
        os.utime(path, ns=(STAMP_NS, STAMP_NS))
    elif change == "written":
        with open(path, "r+b") as f:
            f.seek(100)
            f.write(bytes.fromhex("00 11 22 33"))
        os.utime(path, ns=(STAMP_NS, STAMP_NS))
    elif change in ("link to a device", "link to a FIFO"):
        os.rename(path, moved)
        os.symlink("/dev/zero" if change == "link to a device" else os.path.join(work, "fifo"), path)
    else:
        done = subprocess.run([program] + SECOND, cwd=work, stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=20)
        return done.returncode, done.stdout
    return None


def held_run(program, work, name, when, change):
    """The first run held after call `name` number `when`, the change made
    meanwhile; gives its status and line, and what the second said."""
    for left in os.listdir(work):
        os.remove(os.path.join(work, left))
    os.mkfifo(os.path.join(work, "fifo"))
    path = os.path.join(work, "t.exe")
    with open(path, "wb") as f:
        f.write(ORIGINAL)
    os.utime(path, ns=(STAMP_NS, STAMP_NS))
    log = os.path.join(work, "strace.log")
    out = open(os.path.join(work, "out"), "w+b")
    process = subprocess.Popen(
        ["strace", "-qq", "-y", "-o", log, "-e", f"trace={name},openat",
         "-e", f"inject={name}:delay_exit={HOLD_US}:when={when}", "--", program] + FIRST,
        cwd=work, stdout=out, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    held = False
    while not held and time.monotonic() < deadline and process.poll() is None:
        if os.path.exists(log):
            with open(log) as f:
                held = "(DELAYED)" in f.read()
        if not held:
            time.sleep(0.002)
    second_said = change_file(change, work, program) if held else None
    code = process.wait(timeout=30)
    out.seek(0)
    said = out.read()
    out.close()
    with open(log) as f:
        opened = [line for line in f if line.startswith("openat(") and "O_PATH" not in line]
    return held, (code, said), second_said, opened


def contents(path):
    if os.path.islink(path) or not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def check(program, work, name, when, role, change):
    held, said, second_said, opened = held_run(program, work, name, when, change)
    if not held:
        return ["the run was never held"]
    want = expected(change, role)
    faults = []
    if said != want.said:
        faults.append(f"said {said!r}, not {want.said!r}")
    at_path = contents(os.path.join(work, "t.exe"))
    if at_path != want.at_path:
        faults.append("the path holds " + ("nothing" if at_path is None else "other bytes"))
    if want.moved is not None and contents(os.path.join(work, "moved.exe")) != want.moved:
        faults.append("the file moved aside holds other bytes")
    # Taken by its path alone (O_PATH), a device or a FIFO is never opened.
    named = {"link to a device": "</dev/zero>", "link to a FIFO": "/fifo>"}.get(change)
    if named and any(named in line for line in opened):
        faults.append(f"it opened what the link names: {[l for l in opened if named in l][0].strip()}")
    if want.second_said is not None and second_said != want.second_said:
        faults.append(f"the second customizer said {second_said!r}, not {want.second_said!r}")
    return faults


CHANGES = ["replaced", "written", "link to a device", "link to a FIFO", "a second customizer"]
CALLS = []


def main():
    if not shutil.which("strace"):
        print("race loop: skipped, not installed: strace")
        return 77
    program = os.path.abspath(sys.argv[1])
    own = len(sys.argv) < 3
    work = tempfile.mkdtemp(prefix="kavracel") if own else os.path.abspath(sys.argv[2])
    started = time.monotonic()
    tally = Tally()
    try:
        trace = tempfile.mkdtemp(dir=work)
        try:
            CALLS.extend(strace_loop.traced_calls(program, trace)[0])
        except strace_loop.UnexpectedCall as unexpected:
            print(f"FAIL the calls of a complete run: {unexpected}")
            return 1
        shutil.rmtree(trace)
        runs = tempfile.mkdtemp(dir=work)
        for name, when, role in CALLS:
            for change in CHANGES:
                tally.case(f"held after {name}#{when} ({role}), {change}",
                           check(program, runs, name, when, role, change))
        print(f"race loop: {len(CALLS)} system calls, {len(CALLS) * len(CHANGES)} held runs, "
              f"{time.monotonic() - started:.0f} s")
        return tally.summary("race loop")
    finally:
        if own:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
