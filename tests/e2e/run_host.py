#!/usr/bin/env python3
"""Runs the end-to-end cases on the host program: real files in a temporary
folder, standard output compared byte for byte, the file byte for byte, the
date stamp to the nanosecond and the exit code.

usage: run_host.py PROGRAM
"""

import os
import pty
import resource
import shutil
import subprocess
import sys
import tempfile
import tty

from cases import CASES

# An odd stamp far from now, so that a run that does not set it back shows.
STAMP_NS = 612_345_678 * 1_000_000_000 + 123_456_789
NOBODY = 65534


def expected_file(case):
    data = bytearray(case.target)
    for offset, hex_bytes in (case.patches or {}).items():
        patch = bytes.fromhex(hex_bytes)
        data[offset:offset + len(patch)] = patch
    return bytes(data)


def placeholders(text, root):
    return (text.replace(b"{ROOT-1}", root[:-1].encode())
            .replace(b"{ROOT}", root.encode()).replace(b"{SEP}", b"/"))


def lay_out(case, root, program):
    target = os.path.join(root, case.target_name)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if case.target is not None:
        with open(target, "wb") as f:
            f.write(case.target)
        os.utime(target, ns=(STAMP_NS, STAMP_NS))
        if case.readonly:
            os.chmod(target, 0o444)
    stored = os.path.join(root, *(case.program_path or ["zedezuv"]))
    os.makedirs(os.path.dirname(stored), exist_ok=True)
    shutil.copy(program, stored)
    return target, stored


def run(case, command, root):
    """Runs the program as the case asks; gives its exit code and output."""
    limit = case.write_limit

    def limit_writes():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))

    if case.readonly and os.geteuid() == 0:
        # Root ignores the read-only mode: run as a user who does not.
        command = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + command
    if case.stdout == "console":
        master, slave = pty.openpty()
        tty.setraw(slave)
        process = subprocess.run(command, cwd=root, stdout=slave, stdin=subprocess.DEVNULL,
                                 preexec_fn=limit_writes, timeout=20)
        os.close(slave)
        output = b""
        try:
            while chunk := os.read(master, 4096):
                output += chunk
        except OSError:
            pass
        os.close(master)
        return process.returncode, output
    out = subprocess.DEVNULL if case.stdout == "null" else subprocess.PIPE
    process = subprocess.run(command, cwd=root, stdout=out, stdin=subprocess.DEVNULL,
                             preexec_fn=limit_writes, timeout=20)
    return process.returncode, process.stdout or b""


def check(case, program):
    root = tempfile.mkdtemp(prefix="kave2e", dir="/tmp")
    os.chmod(root, 0o755)
    try:
        target, stored = lay_out(case, root, program)
        before = sorted(os.listdir(root))
        code, output = run(case, [stored] + case.args, root)
        faults = []
        if code != 0:
            faults.append(f"exit code {code}")
        expected_output = placeholders(case.out, root)
        if output != expected_output:
            faults.append(f"output {output!r}, not {expected_output!r}")
        if case.target is not None:
            with open(target, "rb") as f:
                now = f.read()
            if now != expected_file(case):
                changed = [i for i in range(min(len(now), len(case.target)))
                           if now[i] != expected_file(case)[i]]
                faults.append(f"file differs ({len(now)} bytes, first at {changed[:1]})")
            if os.stat(target).st_mtime_ns != STAMP_NS:
                faults.append("stamp not kept")
        if sorted(os.listdir(root)) != before:
            faults.append("files were created")
        return faults
    finally:
        subprocess.run(["chmod", "-R", "u+w", root])
        shutil.rmtree(root)


def main():
    program = os.path.abspath(sys.argv[1])
    failed = 0
    cases = [c for c in CASES if "host" in c.platforms]
    for case in cases:
        faults = check(case, program)
        print(f"{'ok  ' if not faults else 'FAIL'} {case.name}" + "".join(f"\n     {f}" for f in faults))
        failed += bool(faults)
    print(f"{len(cases) - failed} of {len(cases)} cases held")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
