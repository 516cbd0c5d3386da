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
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
import pseudo_files  # noqa: E402
from cases import (CASES, CONFIG, STAMP_NS, USAGE, complete, expected_file, glyph_patches,
                   host_status, host_text, made_up_target, patched)
from tally import Tally  # noqa: E402

NOBODY = 65534


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def placeholders(text, root):
    return (text.replace(b"{ROOT-1}", root[:-1].encode())
            .replace(b"{ROOT}", root.encode()).replace(b"{SEP}", b"/"))


def lay_out(case, root, program):
    target = os.path.join(root, case.target_name)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if case.kind == "directory":
        os.mkdir(target)
    elif case.kind == "fifo":
        os.mkfifo(target)
    if case.target is not None:
        # Through a link, the file written is another name's.
        real = os.path.join(root, "REAL.EXE") if case.kind == "symlink" else target
        with open(real, "wb") as f:
            f.write(case.target)
        os.chmod(real, 0o444 if case.readonly else 0o640)
        os.utime(real, ns=(case.stamp_ns, case.stamp_ns))
        if case.kind == "symlink":
            os.symlink("REAL.EXE", target)
        elif case.kind == "hardlink":
            os.link(target, os.path.join(root, "OTHER.EXE"))
    for other in case.others:
        with open(os.path.join(root, other), "wb") as f:
            f.write(case.target)
    stored = os.path.join(root, *(case.program_path or ["zedezuv"]))
    os.makedirs(os.path.dirname(stored), exist_ok=True)
    if case.started_by in ("link", "relative", "search", "up and down", "empty PATH element",
                           "name with a control byte"):
        # The real program lies elsewhere, under a name of its own.
        real = os.path.join(root, "bin", "zedezuv")
        os.makedirs(os.path.dirname(real))
        shutil.copy(program, real)
        os.symlink(real, stored)
    else:
        shutil.copy(program, stored)
    if case.started_by == "a directory's name":
        os.mkdir(os.path.join(root, "KAVCONF.EXE"))
    if case.started_by in ("search", "not in PATH"):
        # A file of the same name that may not be run, in a folder of PATH.
        decoy = os.path.join(root, "decoy", os.path.basename(stored))
        os.makedirs(os.path.dirname(decoy))
        with open(decoy, "wb") as f:
            f.write(b"not to be run\n")
        os.chmod(decoy, 0o644)
    return target, stored


def run(case, command, root):
    """Runs the program as the case asks; gives its exit code and output."""
    limit = case.write_limit
    environment = None
    executable = None
    if case.started_by == "search":
        decoy = os.path.join(root, "decoy", os.path.basename(command[0]))
        environment = dict(os.environ, PATH=f"{os.path.dirname(decoy)}:{os.path.dirname(command[0])}")
        command = [os.path.basename(command[0])] + command[1:]
    elif case.started_by == "not in PATH":
        executable = command[0]
        environment = dict(os.environ, PATH=os.path.join(root, "decoy"))
        command = [os.path.basename(command[0])] + command[1:]
    elif case.started_by == "up and down":
        top = command[0].split("/")[1]
        command = [f"/{top}/..{command[0]}"] + command[1:]
    elif case.started_by in ("long name", "name of PATH_MAX bytes", "no such name"):
        executable = command[0]
        # 4,212 bytes, 4,096 (PATH_MAX, with no room for its terminator), or a path to nothing.
        name = {"long name": "/" + "d/" * 2100, "name of PATH_MAX bytes": "/" + "d/" * 2042,
                "no such name": "/no/such/"}[case.started_by]
        command = [name + "KAVCONF.EXE"] + command[1:]
    elif case.started_by == "empty PATH element":
        # An empty element of PATH is the current folder, where the link is.
        environment = dict(os.environ, PATH=":/usr/bin")
        command = [os.path.basename(command[0])] + command[1:]
    elif case.started_by == "name with a control byte":
        command = [os.path.relpath(command[0], root)] + command[1:]
    elif case.started_by == "a directory's name":
        # A folder of the program's name beside it: not the program.
        executable = command[0]
        command = ["./KAVCONF.EXE"] + command[1:]
    elif case.started_by == "relative":
        folder, name = os.path.split(os.path.relpath(command[0], root))
        command = [f"./{folder}/../{folder}/./{name}"] + command[1:]

    def limit_writes():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))

    if case.readonly and os.geteuid() == 0 and not case.as_root:
        # Root ignores the read-only mode: run as a user who does not.
        command = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + command
    if case.stdout == "console":
        master, slave = pty.openpty()
        tty.setraw(slave)
        process = subprocess.run(command, cwd=root, stdout=slave, stdin=subprocess.DEVNULL,
                                 preexec_fn=limit_writes, timeout=20, env=environment,
                                 executable=executable)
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
                             stderr=subprocess.DEVNULL,
                             preexec_fn=limit_writes, timeout=20, env=environment,
                             executable=executable)
    return process.returncode, process.stdout or b""


def identity(path):
    """What a write-back in place keeps: the inode, links, mode and owner."""
    status = os.stat(path)
    return status.st_ino, status.st_nlink, status.st_mode, status.st_uid, status.st_gid


def check(case, program):
    root = tempfile.mkdtemp(prefix="kave2e", dir="/tmp")
    os.chmod(root, 0o755)
    try:
        target, stored = lay_out(case, root, program)
        before = sorted(os.listdir(root))
        kept = identity(target) if case.target is not None else None
        started = time.monotonic()
        began_ns = time.time_ns()
        code, output = run(case, [stored] + case.args, root)
        ended_ns = time.time_ns()
        faults = []
        if time.monotonic() - started > 5:
            faults.append("the run took more than 5 seconds")
        status = host_status(case.out) if case.status is None else case.status
        if code != status:
            faults.append(f"exit status {code}, not {status}")
        expected_output = host_text(placeholders(case.out, root))
        if output != expected_output:
            faults.append(f"output {output!r}, not {expected_output!r}")
        if case.target is not None:
            now = read_file(target)
            if now != expected_file(case):
                changed = [i for i in range(min(len(now), len(case.target)))
                           if now[i] != expected_file(case)[i]]
                faults.append(f"file differs ({len(now)} bytes, first at {changed[:1]})")
            if os.stat(target).st_mtime_ns != case.stamp_ns:
                faults.append("stamp not kept")
            # The access time is the one the load found: as it was, or the
            # time of the load's read, where the filesystem notes reads.
            accessed = os.stat(target).st_atime_ns
            if accessed != case.stamp_ns and not began_ns - 10**9 <= accessed <= ended_ns + 10**9:
                faults.append(f"access time {accessed}, neither the old one nor the run's")
            if identity(target) != kept:
                faults.append("inode, links, mode or owner changed")
            if case.kind == "symlink" and not os.path.islink(target):
                faults.append("the link is no longer a link")
            if case.kind == "hardlink" and read_file(os.path.join(root, "OTHER.EXE")) != now:
                faults.append("the other name does not see the change")
        for other in case.others:
            if read_file(os.path.join(root, other)) != case.target:
                faults.append(f"{other} was changed")
        if sorted(os.listdir(root)) != before:
            faults.append("files were created")
        return faults
    finally:
        subprocess.run(["chmod", "-R", "u+w", root])
        shutil.rmtree(root)


def run_in(folder, command, **options):
    process = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=20, **options)
    return process.returncode, process.stdout, process.stderr


# What a Unix user asks of the host program beyond the DOS program's rules:
# (name, arguments, exit status, standard output, words standard error must
# hold, or None for none at all).
LONG_PATH = "K" * 80
CONVENTIONS = [
    ("--help: the usage text, a success", ["--help"], 0, host_text(USAGE), None),
    ("--version: one line", ["--version"], 0, b"zedezuv (KAV Customizer) 1.32\n", None),
    ("--help beside another word is a faulty line", ["--help", "KAV.EXE"], 2, host_text(USAGE), None),
    ("a word with a blank: why, on standard error", ["-c81", "a b.exe"], 2, host_text(USAGE),
     [b"zedezuv: argument 2 ", b"blank"]),
    ("a word with a tab", ["-tj\tKAV.EXE"], 2, host_text(USAGE), [b"zedezuv: argument 1 ", b"control"]),
    ("a command line of 127 bytes", ["-l"] * 41 + ["KAV."], 2, host_text(USAGE),
     [b"zedezuv: argument 42 ", b"126"]),
    ("a command line of 126 bytes is carried", ["-l"] * 41 + ["KAV"], 1, b"KAV: Not found\n", None),
    ("a path of 80 bytes", ["-tj", LONG_PATH], 2, host_text(USAGE), [b"zedezuv: argument 2 ", b"79"]),
    # Once wrote the words past the end of the tail's buffer.
    ("a path of 80 bytes and more words than a tail holds", [LONG_PATH, "B" * 70], 2,
     host_text(USAGE), [b"zedezuv: argument 2 ", b"126"]),
    ("a path of 79 bytes is carried", ["-tj", LONG_PATH[:79]], 1, LONG_PATH[:79].encode() + b": Not found\n", None),
    ("an unknown option gives no reason of the host's", ["-x", "KAV.EXE"], 2, host_text(USAGE), None),
]


def conventions(program):
    for name, args, status, out, said in CONVENTIONS:
        folder = tempfile.mkdtemp(prefix="kavunix")
        try:
            code, output, error = run_in(folder, [program] + args)
        finally:
            shutil.rmtree(folder)
        faults = []
        if code != status:
            faults.append(f"exit status {code}, not {status}")
        if output != out:
            faults.append(f"standard output {output[:80]!r}, not {out[:80]!r}")
        if said is None and error:
            faults.append(f"said {error!r} on standard error")
        if said is not None and (error.count(b"\n") != 1 or not error.endswith(b"\n") or
                                 not error.startswith(said[0]) or said[1] not in error):
            faults.append(f"standard error {error!r} is not one line with {said!r}")
        yield name, faults


def closed_standard_handles(program):
    """With standard input, output or error closed, the target, whose block
    holds a CR LF, still gets only its own bytes: it never takes the number
    of standard output, whose line ends are the host's."""
    folder = tempfile.mkdtemp(prefix="kavunix")
    original = made_up_target(config="00 01 50 19 5C 0D 0A")
    try:
        target = os.path.join(folder, "KAV.EXE")
        for closed in ("0<&-", ">&-", "2>&-", "<&- >&- 2>&-"):
            with open(target, "wb") as f:
                f.write(original)
            code = subprocess.run(["bash", "-c", f'exec "$0" -c132 KAV.EXE {closed}', program],
                                  cwd=folder, timeout=20, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode
            faults = [] if code == 0 else [f"exit status {code}"]
            if read_file(target) != patched(original, {CONFIG + 2: "84"}):
                faults.append("the target holds other bytes")
            yield f"{closed}: the target is written as asked, and only that", faults
    finally:
        shutil.rmtree(folder)


def output_lost(program):
    """--help and --version into a full device: the usage text or the
    version line is what was asked for, so the run has failed (1), and for
    the usage text, which the program writes, standard error says why."""
    for word, said in [("--help", b"zedezuv: the usage text could not be written whole: "
                                  b"No space left on device\n"), ("--version", b"")]:
        with open("/dev/full", "wb") as full:
            process = subprocess.run([program, word], stdout=full, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, timeout=20)
        faults = [] if process.returncode == 1 else [f"exit status {process.returncode}, not 1"]
        if process.stderr != said:
            faults.append(f"said {process.stderr!r} on standard error, not {said!r}")
        yield f"{word} into a full device", faults


def pseudo_file_cases(program):
    for path in pseudo_files.present():
        yield (f"the pseudo-file {path} is never read",
               pseudo_files.faults_for(program, ["-ta"], path,
                                       path.encode() + b": Abnormal file size\n", 1))


def stamp_refused(program):
    """A user who may write the file but does not own it: the system refuses
    to set its stamp back. The file is customized all the same, and
    standard error says that it carries the time of the write."""
    if os.geteuid() != 0:
        return ["it needs root, to give the file to another user than the one who runs"]
    folder = tempfile.mkdtemp(prefix="kavowner", dir="/tmp")
    try:
        os.chmod(folder, 0o777)
        target = os.path.join(folder, "KAV.EXE")
        with open(target, "wb") as f:
            f.write(made_up_target())
        os.chmod(target, 0o666)
        os.utime(target, ns=(STAMP_NS, STAMP_NS))
        process = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}",
                                  "--clear-groups", program, "-tj", "KAV.EXE"], cwd=folder,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, timeout=20)
        faults = [] if process.returncode == 0 else [f"exit status {process.returncode}"]
        if process.stdout != host_text(complete()):
            faults.append(f"said {process.stdout!r}")
        note = (b"zedezuv: KAV.EXE: the system did not keep its old date stamp, "
                b"so it carries the time of the write\n")
        if process.stderr != note:
            faults.append(f"said {process.stderr!r} on standard error, not {note!r}")
        if read_file(target) != patched(made_up_target(), glyph_patches("j")):
            faults.append("the file is not customized")
        if os.stat(target).st_mtime_ns == STAMP_NS:
            faults.append("the stamp was set back, which the system should have refused")
        return faults
    finally:
        shutil.rmtree(folder)


def main():
    program = os.path.abspath(sys.argv[1])
    tally = Tally()
    for name, faults in [*conventions(program), *closed_standard_handles(program),
                         *output_lost(program), *pseudo_file_cases(program)]:
        tally.case(name, faults)
    if os.geteuid() == 0:
        tally.case("a file of another owner keeps no stamp, and says so", stamp_refused(program))
    else:
        tally.skip("a file of another owner keeps no stamp, and says so",
                   "it needs root, to give the file to another user")
    for case in CASES:
        if "host" not in case.platforms:
            continue
        if case.as_root and os.geteuid() != 0:
            tally.skip(case.name, "it needs root, and the tests do not run as root")
            continue
        tally.case(case.name, check(case, program))
    return tally.summary("host")


if __name__ == "__main__":
    sys.exit(main())
