#!/usr/bin/env python3
"""The fault loop on the real host program, from outside, with strace.

usage: strace_loop.py PROGRAM

A complete run is traced once to list the system calls it makes from its
first own call (setting the SIGINT handler) to the end. Then, for each of
them in turn, the run is made again with that call failing (EIO), with
SIGINT raised as it is entered, and with SIGINT raised while it is made to
return EINTR; each read and write is also made to report the lengths that
matter. After every run the real file, its real stamp, the output and the
exit code must keep the program's promises.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

from cases import CONFIG, STAMP_NS, glyph_patches, made_up_target, patched

ARGS = ["-tj", "-c132", "-r43", "-p/", "-l", "-u", "KAV.EXE"]
SHORT = [0, 1, 11519, 11540, 12271]
LINES = [b"KAV.EXE: " + text + b"\r\n" for text in (
    b"Not found", b"Abnormal file size", b"Unknown version",
    b"Customizing ... Failed!!", b"Customizing ... Complete!!")]


ORIGINAL = made_up_target()
CUSTOMIZED = patched(ORIGINAL, {CONFIG: "01 00 84 2B 2F 2D", **glyph_patches("j")})


def traced_calls(program, work):
    """The program's own system calls, each as (name, its number among calls of that name,
    and for a write, whether it is one to standard output)."""
    log = os.path.join(work, "trace")
    run(program, work, ["-o", log])
    seen, calls, own, after_read = {}, [], False, False
    with open(log) as f:
        for line in f:
            match = re.match(r"(?:\d+ +)?(\w+)\(", line)
            if not match:
                continue
            name = match.group(1)
            seen[name] = seen.get(name, 0) + 1
            own = own or (name == "rt_sigaction" and "SIGINT" in line)
            if own and name != "exit_group":
                # The stamp is read by the first fstat after the load's read.
                stamp = name == "newfstatat" and after_read == 1
                after_read = after_read + 1 if after_read or name == "read" else 0
                calls.append((name, seen[name], line.split("(", 1)[1].startswith("1,"), stamp))
    return calls


def run(program, work, strace_args):
    target = os.path.join(work, "KAV.EXE")
    with open(target, "wb") as f:
        f.write(ORIGINAL)
    os.utime(target, ns=(STAMP_NS, STAMP_NS))
    process = subprocess.run(["strace", "-qq", "-f"] + strace_args + ["--", program] + ARGS,
                             cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             stdin=subprocess.DEVNULL, timeout=30)
    with open(target, "rb") as f:
        contents = f.read()
    return process.returncode, process.stdout, contents, os.stat(target).st_mtime_ns


# The signals that are breaks, in the order the program installs their handling.
BREAKS = ["SIGINT", "SIGTERM", "SIGHUP"]


class Fault:
    def __init__(self, label, option, call, signal=None):
        self.label, self.option, self.signal = label, option, signal
        name, when, to_output, stamp = call
        self.call = f"{name}#{when}"
        self.output_write = name == "write" and to_output
        self.target_write = name == "write" and not to_output
        self.stamp_call = name == "utimensat" or stamp


def faults(calls):
    for call in calls:
        name, when, _, _ = call
        yield Fault(f"{name}#{when} fails", f"inject={name}:error=EIO:when={when}", call)
        for sent in BREAKS:
            yield Fault(f"{sent} entering {name}#{when}",
                        f"inject={name}:signal={sent}:when={when}", call, signal=sent)
            yield Fault(f"{sent} interrupting {name}#{when}",
                        f"inject={name}:error=EINTR:signal={sent}:when={when}", call, signal=sent)
        if name in ("read", "write"):
            for length in SHORT:
                yield Fault(f"{name}#{when} gives {length}",
                            f"inject={name}:retval={length}:when={when}", call)


def violations(code, output, contents, stamp, fault):
    broken = []
    name, _, when = fault.call.partition("#")
    if fault.signal and name == "rt_sigaction" and int(when) <= BREAKS.index(fault.signal) + 1:
        # Its handling was not installed yet: the system's own may end the run, untouched.
        if code == -signal.Signals[fault.signal] and contents == ORIGINAL:
            return broken
    if code != (255 if fault.signal else 0):
        broken.append(f"exit code {code}")
    # Text is lost, never made up, when a break or a failed write to standard output cuts it.
    cut = fault.signal or fault.output_write
    if not (output in LINES or (cut and any(line.startswith(output) for line in LINES))):
        broken.append(f"output {output!r}")
    if len(contents) != len(ORIGINAL):
        broken.append(f"target is {len(contents)} bytes")
    elif contents not in (ORIGINAL, CUSTOMIZED):
        for at, (now, was, new) in enumerate(zip(contents, ORIGINAL, CUSTOMIZED)):
            in_block = CONFIG <= at < CONFIG + 43
            if now != was and not (in_block and now == new and fault.target_write):
                broken.append(f"target damaged at {at}")
                break
    if (output == LINES[-1] and contents != CUSTOMIZED) or (output in LINES[:3] and contents != ORIGINAL):
        broken.append("the line does not say what happened")
    if stamp != STAMP_NS and not fault.stamp_call and not (fault.target_write and contents == ORIGINAL):
        broken.append("stamp not kept")
    return broken


def main():
    if not shutil.which("strace"):
        print("strace is not installed: skipped")
        return 77
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="kavstrace")
    try:
        calls = traced_calls(program, work)
        baseline = run(program, work, [])
        if baseline[0] != 0 or baseline[1] != LINES[-1] or baseline[2] != CUSTOMIZED:
            print(f"FAIL the run without faults: {baseline[:2]}")
            return 1
        made = held = 0
        for fault in faults(calls):
            code, output, contents, stamp = run(program, work, ["-e", fault.option])
            broken = violations(code, output, contents, stamp, fault)
            made += 1
            held += not broken
            if broken:
                print(f"FAIL {fault.label}: {'; '.join(broken)}")
        print(f"strace loop: {len(calls)} system calls, {made} runs with a fault injected, "
              f"{held} held every invariant")
        return 0 if held == made else 1
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
