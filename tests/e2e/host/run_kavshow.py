#!/usr/bin/env python3
"""Runs kavshow on made-up targets and compares its output byte for byte
with the expected reports in tests/e2e/kavshow/, previews included.

usage: run_kavshow.py [--update] KAVSHOW

Besides the byte comparison, the glyph text of the IBM-PC and JIS83 reports
is checked against Python's own code page 437 and Shift JIS decoders, the
JSON reports must parse and name the target's bytes, and the target must be
left as it was, stamp included. With --update the expected reports are
written anew from the program (to be read through before they are kept).
"""

import json
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import tty
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
import pseudo_files  # noqa: E402
from cases import SLOTS, STAMP_NS, host_text  # noqa: E402
from kavshow_cases import CASES, EXPECTED, HERE, host_status, target_name, with_glyphs  # noqa: E402
from tally import Tally  # noqa: E402


def half_width(text):
    """A full-width box-drawing character at half width: itself, then its right arm."""
    out = ""
    for c in text:
        if ord(c) < 0x80:
            out += c
            continue
        name = unicodedata.name(c).replace("BOX DRAWINGS ", "")
        arm = " "
        if "HORIZONTAL" in name or "RIGHT" in name:
            light = "RIGHT LIGHT" in name or "HORIZONTAL LIGHT" in name or name.startswith("LIGHT")
            arm = "─" if light else "━"
        out += c + arm
    return out


def decoding_faults(name, report):
    """The slot lines' text against Python's decoders."""
    charset = {"ibm-pc": "cp437", "jis83": "shift_jis"}.get(name)
    faults = []
    if not charset:
        return faults
    for line in report.decode("utf-8").split("\n"):
        match = re.match(r" {4}\w+ +((?:[0-9A-F]{2} ){4}[0-9A-F]{2})  \[(.*)\]$", line)
        if not match:
            continue
        raw = bytes.fromhex(match.group(1))
        text = raw[1:1 + min(raw[0], 4)].decode(charset)
        expected = half_width(text) if charset == "shift_jis" else text
        if match.group(2) != expected:
            faults.append(f"glyph text {match.group(2)!r}, not {expected!r}")
    return faults


def json_faults(report, target, words):
    try:
        data = json.loads(report.decode("utf-8"))
    except ValueError as error:
        return [f"not JSON: {error}"]
    path = os.fsencode(target_name(words))
    try:
        if data["path"] != path.decode("utf-8") or "pathBytes" in data:
            return ["the JSON path is not the path"]
    except UnicodeDecodeError:
        if bytes(data.get("pathBytes", [])) != path or "\ufffd" not in data["path"]:
            return ["the JSON path bytes are not the path's"]
    if target is None or len(target) != 12272:
        return []
    slots = data["settings"]["slots"]
    bytes_given = [bytes(slot["bytes"]) for slot in slots]
    held = [target[SLOTS + 6 * k:SLOTS + 6 * k + 5] for k in range(6)]
    return [] if bytes_given == held else ["JSON slot bytes are not the target's"]


def text_faults(report):
    """What a terminal must never be sent."""
    try:
        text = report.decode("utf-8")
    except UnicodeDecodeError:
        return ["the report is not UTF-8"]
    if any(unicodedata.category(c) == "Cc" and c != "\n" for c in text):
        return ["the report holds a control character"]
    return []


def run(program, name, words, target, work):
    path = os.path.join(os.fsencode(work), os.fsencode(target_name(words)))
    for left in os.listdir(os.fsencode(work)):
        os.remove(os.path.join(os.fsencode(work), left))
    if target is not None:
        with open(path, "wb") as f:
            f.write(target)
        os.utime(path, ns=(STAMP_NS, STAMP_NS))
    process = subprocess.run([program] + words, cwd=work, stdout=subprocess.PIPE, timeout=20)
    status = host_status(name)
    faults = [] if process.returncode == status else [f"exit status {process.returncode}, not {status}"]
    if target is not None:
        with open(path, "rb") as f:
            if f.read() != target or os.stat(path).st_mtime_ns != STAMP_NS:
                faults.append("the target was changed")
    return process.stdout, faults


def break_on_a_console(program, work):
    """On a console each output call goes out as it returns; a Ctrl-C as the
    third write goes out ends the report there, with 255."""
    if not shutil.which("strace"):
        return ["strace is not installed"]
    with open(os.path.join(work, "KAV.EXE"), "wb") as f:
        f.write(with_glyphs("i"))
    master, slave = pty.openpty()
    tty.setraw(slave)
    process = subprocess.run(["strace", "-qq", "-e", "inject=write:signal=SIGINT:when=3", "--",
                              program, "KAV.EXE"], cwd=work, stdout=slave, stderr=subprocess.DEVNULL,
                             stdin=subprocess.DEVNULL, timeout=20)
    os.close(slave)
    output = b""
    try:
        while chunk := os.read(master, 4096):
            output += chunk
    except OSError:
        pass
    os.close(master)
    with open(os.path.join(EXPECTED, "ibm-pc.txt"), "rb") as f:
        report = host_text(f.read())
    faults = [] if process.returncode == 255 else [f"exit status {process.returncode}"]
    # Three writes of what each output call gave, not three buffers of 128.
    if not (0 < len(output) < 128 and report.startswith(output)):
        faults.append(f"showed {output[:160]!r}, not the report's start as its calls went out")
    return faults


def report_lost(program, words, work):
    """A report that standard output could not take whole was not shown:
    exit status 1, and standard error says why."""
    with open(os.path.join(work, "KAV.EXE"), "wb") as f:
        f.write(with_glyphs("i"))
    with open("/dev/full", "wb") as full:
        process = subprocess.run([program] + words, cwd=work, stdout=full, stderr=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, timeout=20)
    said = b"kavshow: the report could not be written whole: No space left on device\n"
    faults = [] if process.returncode == 1 else [f"exit status {process.returncode}, not 1"]
    if process.stderr != said:
        faults.append(f"said {process.stderr!r} on standard error, not {said!r}")
    return faults


def report_cut(program, work):
    """A write to standard output that takes nothing, without an error of
    the system's, still loses the report: an input/output error."""
    if not shutil.which("strace"):
        return ["strace is not installed"]
    with open(os.path.join(work, "KAV.EXE"), "wb") as f:
        f.write(with_glyphs("i"))
    process = subprocess.run(["strace", "-qq", "-o", os.devnull, "-e",
                              "inject=write:retval=0:when=1", "--", program, "KAV.EXE"], cwd=work,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, timeout=20)
    said = b"kavshow: the report could not be written whole: Input/output error\n"
    faults = [] if process.returncode == 1 else [f"exit status {process.returncode}, not 1"]
    if process.stderr != said:
        faults.append(f"said {process.stderr!r} on standard error, not {said!r}")
    return faults


def run_host(program, update):
    work = tempfile.mkdtemp(prefix="kavshow")
    tally = Tally()
    try:
        cases = [c for c in CASES if "host" in c[3]]
        for name, words, target, _ in cases:
            report, faults = run(program, name, words, target, work)
            # The reports are kept as the DOS program writes them, in CR LF;
            # the host ends each line in LF alone.
            expected_path = os.path.join(EXPECTED, name + ".txt")
            if update:
                with open(expected_path, "wb") as f:
                    f.write(report.replace(b"\n", b"\r\n"))
            with open(expected_path, "rb") as f:
                expected = host_text(f.read())
            if report != expected:
                faults.append("the report differs from " + os.path.relpath(expected_path, HERE))
            faults += decoding_faults(name, report)
            faults += text_faults(report)
            if "--json" in words:
                faults += json_faults(report, target, words)
            tally.case(f"kavshow {name}", faults)
        with open(os.path.join(EXPECTED, "usage.txt"), "rb") as f:
            usage = host_text(f.read())
        for word, status, out in [("--help", 0, usage), ("--version", 0, b"kavshow (KAV Customizer) 1.32\n")]:
            process = subprocess.run([program, word], cwd=work, stdout=subprocess.PIPE, timeout=20)
            faults = [] if process.returncode == status else [f"exit status {process.returncode}"]
            if process.stdout != out:
                faults.append(f"wrote {process.stdout[:60]!r}")
            tally.case(f"kavshow {word}", faults)
        tally.case("kavshow on a console, broken into after its third line", break_on_a_console(program, work))
        tally.case("kavshow: a write that takes nothing", report_cut(program, work))
        for words in (["KAV.EXE"], ["--json", "KAV.EXE"]):
            tally.case(f"kavshow {' '.join(words)} into a full device", report_lost(program, words, work))
        for path in pseudo_files.present():
            tally.case(f"kavshow: the pseudo-file {path} is never read",
                       pseudo_files.faults_for(program, [], path,
                                               path.encode() + b": Abnormal file size\n", 1))
        return tally.summary("kavshow")
    finally:
        shutil.rmtree(work)


def main():
    args = sys.argv[1:]
    update = args[0] == "--update"
    return run_host(os.path.abspath(args[-1]), update)


if __name__ == "__main__":
    sys.exit(main())
