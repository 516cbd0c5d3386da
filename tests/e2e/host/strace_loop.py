#!/usr/bin/env python3
"""The fault loop on the real host program, from outside, with strace.

usage: strace_loop.py PROGRAM

A complete run is traced once to list the system calls it makes from its
first own call (setting the SIGINT handler) to the end, and to name what
each is for. Then, for each of them in turn, the run is made again with
that call failing (EIO), with each break signal (SIGINT, SIGTERM, SIGHUP)
raised as it is entered, and raised while it is made to return EINTR; each
read and write is also made to report the lengths that matter. Every fault
has one outcome known beforehand, from what the call is for: a harmless
fault still ends in Complete!! with the customized file, every other one in
the message of its own step, with the file as that step leaves it. A
complete run must also sync the target before its close, ride over a closed
output pipe, and take an argument holding a control byte as no command line.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from cases import CONFIG, STAMP_NS, USAGE, glyph_patches, host_text, made_up_target, patched  # noqa: E402

ARGS = ["-tj", "-c132", "-r43", "-p/", "-l", "-u", "KAV.EXE"]
SHORT = [0, 1, 11519, 11540, 12271]
# The host's lines, each ending in LF; its exit status is 1 for every
# outcome but a customized target (0) and a break (255).
PATH = b"KAV.EXE: "
NOT_FOUND = PATH + b"Not found\n"
ABNORMAL = PATH + b"Abnormal file size\n"
CUSTOMIZING = PATH + b"Customizing ... "
FAILED = CUSTOMIZING + b"Failed!!\n"
COMPLETE = CUSTOMIZING + b"Complete!!\n"

ORIGINAL = made_up_target()
CUSTOMIZED = patched(ORIGINAL, {CONFIG: "01 00 84 2B 2F 2D", **glyph_patches("j")})

# The signals that are breaks, in the order the program installs their handling.
BREAKS = ["SIGINT", "SIGTERM", "SIGHUP"]
# The calls of the load and of the write-back, in the order a complete run
# makes them, each with what it is for. The path is first taken without
# being opened (O_PATH), and the file it names is then opened through
# /proc/self/fd; the write-back reads the file again before it writes.
LOAD_CALLS = [("openat", "load-path"), ("newfstatat", "load-path-stat"), ("openat", "load-open"),
              ("close", "load-path-close"), ("newfstatat", "load-identity"),
              ("read", "load-read"), ("newfstatat", "stamp-read"), ("close", "load-close")]
WRITE_BACK_CALLS = [("rt_sigprocmask", "hold-signals"), ("openat", "write-path"),
                    ("newfstatat", "write-path-stat"), ("openat", "write-open"),
                    ("close", "write-path-close"), ("newfstatat", "write-identity"),
                    ("fcntl", "lock"), ("newfstatat", "write-check"), ("read", "verify-read"),
                    ("lseek", "seek"), ("write", "target-write"), ("utimensat", "stamp-set"),
                    ("newfstatat", "stamp-check"), ("fsync", "sync"), ("close", "write-close"),
                    ("rt_sigprocmask", "release-signals")]
LOAD = [role for _, role in LOAD_CALLS]
# In the write-back a break is held off until the close.
WRITE_BACK = [role for _, role in WRITE_BACK_CALLS]
# Signals that are no break: while the target is open for writing they wait
# until it is closed, then take their usual effect on a finished file.
OTHER_SIGNALS = ["SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM", "SIGPROF", "SIGIO",
                 "SIGPWR", "SIGXCPU", "SIGTRAP"]
HELD_FOR_OTHER_SIGNALS = WRITE_BACK[1:]


# What the host says on standard error where its line cannot: the stamp
# that did not take, and what became of the target when a break held off
# during the write-back ended the run.
STAMP_NOT_KEPT = (b"zedezuv: KAV.EXE: the system did not keep its old date stamp, "
                  b"so it carries the time of the write\n")
BROKEN_OFF_CUSTOMIZED = b"zedezuv: broken off; KAV.EXE was customized\n"


class Outcome:
    """Exit code, output, the file's bytes, whether it keeps its stamp, and
    what was said on standard error."""

    def __init__(self, code, output, contents, stamp_kept=True, error=b""):
        self.code, self.output, self.contents, self.stamp_kept = code, output, contents, stamp_kept
        self.error = error

    def harmless(self):
        """The run rode over the fault: the file is customized and nothing
        was said but what the run has to say, if standard output took it."""
        return self.code == 0 and self.contents == CUSTOMIZED and self.output in (COMPLETE, b"")


DONE = Outcome(0, COMPLETE, CUSTOMIZED)

# What a call made to fail (or to report a length, which strace does
# without making it) leads to, by what the call is for.
FAILURE = {
    "signals": DONE,  # the handling is set up as well as the system allows
    "device": DONE,  # standard output counts as a file
    "load-path": Outcome(1, NOT_FOUND, ORIGINAL),
    "load-path-stat": Outcome(1, NOT_FOUND, ORIGINAL),
    "load-open": Outcome(1, NOT_FOUND, ORIGINAL),
    "load-path-close": DONE,
    "load-identity": Outcome(1, NOT_FOUND, ORIGINAL),
    "load-read": Outcome(1, ABNORMAL, ORIGINAL),
    "stamp-read": Outcome(0, COMPLETE, CUSTOMIZED, stamp_kept=False),  # so none is set
    "load-close": DONE,
    "hold-signals": DONE,  # the other signals are then not held: none comes
    "write-path": Outcome(1, FAILED, ORIGINAL),
    "write-path-stat": Outcome(1, FAILED, ORIGINAL),
    "write-open": Outcome(1, FAILED, ORIGINAL),
    "write-path-close": DONE,
    "write-identity": Outcome(1, FAILED, ORIGINAL),
    "lock": Outcome(1, FAILED, ORIGINAL),
    "write-check": Outcome(1, FAILED, ORIGINAL),
    "verify-read": Outcome(1, FAILED, ORIGINAL),
    "seek": Outcome(1, FAILED, ORIGINAL),
    "target-write": Outcome(1, FAILED, ORIGINAL),
    "stamp-set": Outcome(0, COMPLETE, CUSTOMIZED, stamp_kept=False, error=STAMP_NOT_KEPT),
    # The stamp is set, but the look that it took fails: so it is not known.
    "stamp-check": Outcome(0, COMPLETE, CUSTOMIZED, error=STAMP_NOT_KEPT),
    "sync": Outcome(1, FAILED, CUSTOMIZED),
    "write-close": Outcome(1, FAILED, CUSTOMIZED),
    "release-signals": DONE,
    "output-write": Outcome(0, b"", CUSTOMIZED),  # the text is lost, nothing else
}


def break_outcome(role, when, sent, made=True):
    """A break ends the run with 255 and no more text: before the program's
    handling of that signal is set up the system kills it, and before the
    program starts it ends with 255; a break in the write-back waits for its
    close; a break in the last hand-over of text waits until the text is
    written. strace raises the signal as the call returns; a call made to
    return EINTR is not `made`."""
    if role == "signals":
        installed = when > BREAKS.index(sent) + (0 if made else 1)
        if not installed:
            return Outcome(-signal.Signals[sent], b"", ORIGINAL)
        return Outcome(255, b"", ORIGINAL)
    if role == "device":
        return Outcome(255, b"", ORIGINAL)
    if role in LOAD:
        return Outcome(255, PATH, ORIGINAL)
    if role in WRITE_BACK:
        return Outcome(255, CUSTOMIZING, CUSTOMIZED, error=BROKEN_OFF_CUSTOMIZED)
    return Outcome(255, COMPLETE, CUSTOMIZED)  # the hand-over of the whole line


def short_outcome(role, length):
    """A call made to report `length` bytes: a failure of its step, but for
    the text, where the rest follows a short write, as on any Unix, and a
    length the system cannot have written is a failure."""
    if role != "output-write":
        return FAILURE[role]
    return Outcome(0, COMPLETE[length:] if 0 < length < len(COMPLETE) else b"", CUSTOMIZED)


class UnexpectedCall(Exception):
    pass


def roles_of(calls):
    """What each of the traced calls is for, from its name and its place in
    the order the load and the write-back make their calls."""
    roles, expected = [], LOAD_CALLS + WRITE_BACK_CALLS
    for name, first_argument in calls:
        if name == "rt_sigaction":
            role = "signals"
        elif name == "newfstatat" and first_argument == "1":
            role = "device"
        elif name == "write" and first_argument == "1":
            role = "output-write"
        elif expected and expected[0][0] == name:
            role = expected.pop(0)[1]
        else:
            wanted = f"{expected[0][0]} ({expected[0][1]})" if expected else "no more calls"
            raise UnexpectedCall(f"call {len(roles) + 1} is {name}({first_argument}), "
                                 f"where {wanted} was expected")
        roles.append(role)
    if expected:
        raise UnexpectedCall(f"the run ended before {expected[0][0]} ({expected[0][1]})")
    return roles


def traced_calls(program, work):
    """The program's own system calls, as (name, its number among calls of that name, role)."""
    log = os.path.join(work, "trace")
    run(program, work, ["-o", log])
    seen, calls, own = {}, [], False
    with open(log) as f:
        for line in f:
            match = re.match(r"(?:\d+ +)?(\w+)\(([^,)]*)", line)
            if not match:
                continue
            name = match.group(1)
            seen[name] = seen.get(name, 0) + 1
            own = own or (name == "rt_sigaction" and "SIGINT" in line)
            if own and name != "exit_group":
                calls.append((name, seen[name], match.group(2)))
    roles = roles_of([(name, argument) for name, _, argument in calls])
    return [(name, when, role) for (name, when, _), role in zip(calls, roles)], log


def run(program, work, strace_args, args=ARGS, stdout=subprocess.PIPE):
    target = os.path.join(work, "KAV.EXE")
    with open(target, "wb") as f:
        f.write(ORIGINAL)
    os.utime(target, ns=(STAMP_NS, STAMP_NS))
    # The trace goes to its own file, so that standard error is the program's.
    if "-o" not in strace_args:
        strace_args = ["-o", os.devnull] + strace_args
    process = subprocess.run(["strace", "-qq", "-f"] + strace_args + ["--", program] + args,
                             cwd=work, stdout=stdout, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, timeout=30)
    with open(target, "rb") as f:
        contents = f.read()
    return (process.returncode, process.stdout, contents, os.stat(target).st_mtime_ns,
            process.stderr)


def faults(calls):
    """(label, strace option, expected outcome) for every fault."""
    for name, when, role in calls:
        call = f"{name}#{when}"
        yield f"{call} ({role}) fails", f"inject={name}:error=EIO:when={when}", FAILURE[role]
        for sent in BREAKS:
            expected = break_outcome(role, when, sent)
            yield (f"{sent} entering {call} ({role})", f"inject={name}:signal={sent}:when={when}",
                   expected)
            expected = break_outcome(role, when, sent, made=False)
            yield (f"{sent} interrupting {call} ({role})",
                   f"inject={name}:error=EINTR:signal={sent}:when={when}", expected)
        if role in HELD_FOR_OTHER_SIGNALS:
            for sent in OTHER_SIGNALS:
                yield (f"{sent} entering {call} ({role})",
                       f"inject={name}:signal={sent}:when={when}",
                       Outcome(-signal.Signals[sent], b"", CUSTOMIZED))
        if name in ("read", "write"):
            for length in SHORT:
                yield (f"{call} ({role}) gives {length}", f"inject={name}:retval={length}:when={when}",
                       short_outcome(role, length))


def differences(result, expected):
    code, output, contents, stamp, error = result
    broken = []
    if error != expected.error:
        broken.append(f"said {error!r} on standard error, not {expected.error!r}")
    if code != expected.code:
        broken.append(f"exit code {code}, not {expected.code}")
    if output != expected.output:
        broken.append(f"output {output!r}, not {expected.output!r}")
    if len(contents) != len(ORIGINAL):
        broken.append(f"target is {len(contents)} bytes")
    elif contents != expected.contents:
        broken.append("target bytes")
    if (stamp == STAMP_NS) != expected.stamp_kept:
        broken.append("stamp kept" if stamp == STAMP_NS else "stamp not kept")
    return broken


def complete_run_checks(program, work, log):
    """What one complete run must also do."""
    broken = []
    with open(log) as f:
        calls = [match.groups() for match in (re.match(r"(?:\d+ +)?(\w+)\((\d*)", line) for line in f)
                 if match]
    write = [i for i, (name, fd) in enumerate(calls) if name == "write" and fd != "1"]
    sync = [i for i, (name, fd) in enumerate(calls) if name == "fsync"]
    close = [i for i, (name, fd) in enumerate(calls) if name == "close"]
    if not (write and sync and close and write[0] < sync[0] < close[-1] and
            calls[sync[0]][1] == calls[close[-1]][1]):
        broken.append("the target is not synced before its close")
    # A reader that has gone: the text is lost, the run is not.
    reader, writer = os.pipe()
    os.close(reader)
    result = run(program, work, [], stdout=writer)
    os.close(writer)
    if result[0] != 0 or result[2] != CUSTOMIZED:
        broken.append(f"a closed output pipe ended the run with {result[0]}")
    # A write-back refused at its open lets the other signals through again:
    # one that comes as the line goes out takes its usual effect.
    target = os.path.join(work, "KAV.EXE")
    with open(target, "wb") as f:
        f.write(ORIGINAL)
    os.chmod(target, 0o444)
    process = subprocess.run(["strace", "-qq", "-e", "inject=write:signal=SIGUSR1:when=1", "--",
                              program] + ARGS, cwd=work, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=30)
    os.chmod(target, 0o644)
    if process.returncode != -signal.SIGUSR1:
        broken.append(f"after a refused write-back, SIGUSR1 gave {process.returncode}: still held")
    # No DOS command tail can hold a control byte: no command line at all.
    result = run(program, work, [], args=["-tj\x01", "KAV.EXE"])
    if result[:3] != (2, host_text(USAGE), ORIGINAL):
        broken.append("an argument with a control byte did not empty the command tail")
    return broken


def main():
    if not shutil.which("strace"):
        print("strace is not installed: skipped")
        return 77
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="kavstrace")
    try:
        try:
            calls, log = traced_calls(program, work)
        except UnexpectedCall as unexpected:
            print(f"FAIL the calls of a complete run: {unexpected}")
            return 1
        baseline = run(program, work, [])
        broken = differences(baseline, DONE) + complete_run_checks(program, work, log)
        for fault in broken:
            print(f"FAIL the run without faults: {fault}")
        made = held = harmless = hard = signals = 0
        for label, option, expected in faults(calls):
            broken_here = differences(run(program, work, ["-e", option]), expected)
            made += 1
            held += not broken_here
            if "SIG" in label:
                signals += 1
            elif expected.harmless():
                harmless += 1
            else:
                hard += 1
            if broken_here:
                print(f"FAIL {label}: {'; '.join(broken_here)}")
        print(f"strace loop: {len(calls)} system calls, {made} runs with a fault injected: "
              f"{harmless} harmless faults ridden over, {hard} hard faults reported by their "
              f"own step, {signals} signals raised; {held} ended as known beforehand")
        return 0 if held == made and not broken else 1
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
