#!/usr/bin/env python3
"""Runs kavshow on made-up targets and compares its output byte for byte
with the expected reports in tests/e2e/kavshow/, previews included.

usage: run_kavshow.py [--update] KAVSHOW
       run_kavshow.py --dos [--machine pc98|dosv] KAVSHOW.EXE

Besides the byte comparison, the glyph text of the IBM-PC and JIS83 reports
is checked against Python's own code page 437 and Shift JIS decoders, the
JSON reports must parse and name the target's bytes, and the target must be
left as it was, stamp included. With --update the expected reports are
written anew from the program (to be read through before they are kept).
With --dos the DOS program runs the same cases in DOSBox: there the glyph
bytes go out as they are, so its reports must read, through code page 437,
as the host's IBM-PC and ASCII reports do, and its other answers must be the
host's own. With --machine the DOS cases run in DOSBox-X instead, on a NEC
PC-98 or in Japanese DOS/V, together with the set that belongs to that
machine (NEC, JIS83), whose slots must show their bytes as they are.
"""

import json
import os
import pseudo_files
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import tty
import unicodedata

from dos_emulators import dosbox
from dos_emulators import dosbox_x
from tally import Tally
from cases import GLYPHS, SLOTS, STAMP_NS, host_text, made_up_target, patched

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "kavshow")


def with_glyphs(letter=None, slots=None, config=""):
    """The made-up target with a built-in set (by its -t letter) or slots of its own."""
    entries = GLYPHS[letter].split("|") if letter else slots
    return patched(made_up_target(config=config),
                   {SLOTS + 6 * k: entry for k, entry in enumerate(entries)})


CUSTOM = ["03 2B 2D 2D 00", "04 60 2D 2D 2D", "03 2B 2D 2D 00", "04 7C 2D 2D 2D",
          "03 7C 20 20 00", "03 20 20 20 00"]
# Length bytes above 4, which the target's own program may hold: four bytes are shown.
LONG = ["05 2B 2D 2D 2D", "FF 60 2D 2D 2D", "05 2B 2D 2D 2D", "80 7C 2D 2D 2D",
        "05 7C 20 20 20", "06 20 20 20 20"]
UNREADABLE = ["02 01 02 00 00", "04 01 02 03 04", "02 05 06 00 00", "04 07 08 09 0A",
              "02 0B 0C 00 00", "02 20 20 00 00"]

# name, command words, target (None: none), platforms
CASES = [
    ("ascii", ["KAV.EXE"], with_glyphs("a"), "host dos"),
    ("ibm-pc", ["KAV.EXE"], with_glyphs("i"), "host dos"),
    ("jis83", ["KAV.EXE"], with_glyphs("j"), "host"),
    ("nec", ["KAV.EXE"], with_glyphs("n"), "host"),
    ("oasys", ["KAV.EXE"], with_glyphs("o"), "host"),
    ("custom-set", ["KAV.EXE"], with_glyphs(slots=CUSTOM), "host dos"),
    ("custom-unreadable", ["KAV.EXE"], with_glyphs(slots=UNREADABLE), "host"),
    ("slot-lengths-above-4", ["KAV.EXE"], with_glyphs(slots=LONG), "host dos"),
    ("switches-1-and-2", ["KAV.EXE"], with_glyphs("i", config="02 01"), "host dos"),
    ("switches-0-and-0", ["KAV.EXE"], with_glyphs("i", config="00 00 84 2B 2F 2D"), "host dos"),
    ("dry-run", ["-tj", "-c132", "-L", "-u", "KAV.EXE"], with_glyphs("i", config="00 02"), "host"),
    ("dry-run-to-ascii", ["-ta", "-p/", "KAV.EXE"], with_glyphs("i"), "host dos"),
    ("not-found", ["NONE.EXE"], None, "host dos"),
    ("one-byte-short", ["KAV.EXE"], made_up_target(12271), "host dos"),
    ("one-byte-long", ["KAV.EXE"], made_up_target(12273), "host dos"),
    ("version-1.31", ["KAV.EXE"], made_up_target(version=b"1.31"), "host dos"),
    ("json", ["--json", "KAV.EXE"], with_glyphs("j", config="01 02"), "host"),
    ("json-dry-run", ["-to", "-r50", "--json", "KAV.EXE"], with_glyphs("i"), "host"),
    ("json-not-found", ["--json", "NONE.EXE"], None, "host"),
    # Paths and bytes that a terminal or a JSON reader must be spared.
    ("utf8-path", ["é" * 17 + ".EXE"], with_glyphs("i"), "host"),
    ("utf8-path-json", ["--json", "é" * 17 + ".EXE"], with_glyphs("i"), "host"),
    ("bytes-path", [b"caf\xe9\xff.EXE"], with_glyphs("i"), "host"),
    ("bytes-path-json", ["-ta", "--json", b"caf\xe9\xff.EXE"], with_glyphs("i"), "host"),
    # Paths whose shown form is longer than a report line: nothing may be cut.
    ("long-bytes-path", [b"\xff" * 70 + b".EXE"], with_glyphs("i"), "host"),
    ("long-bytes-path-json", ["--json", b"\xff" * 70 + b".EXE"], with_glyphs("i"), "host"),
    # Paths whose pieces end exactly at a report line's end.
    ("pathbytes-at-the-line-end", ["--json", b"\xff" * 59 + b"A\xff"], with_glyphs("i"), "host"),
    ("quotes-at-the-line-end", ["--json", b"\xff" * 41 + b'"AB"' + b"\xff"], with_glyphs("i"), "host"),
    ("pathbytes-closing-a-full-line", ["--json", b'"\xed' + b"\xff" * 25 + b"\xa5__\xb3____" +
                                       b"\xff" * 24 + b'"""\xbd'], with_glyphs("i"), "host"),
    ("c1-controls-in-path", [b"\xc2\x9b" * 39], with_glyphs("i"), "host"),
    ("no-break-space-in-path", [b"a\xc2\xa0b.EXE"], with_glyphs("i"), "host"),
    # The IBM-PC set in slots 1 to 5 only: not the IBM-PC set.
    ("ibm-pc-but-the-first-slot", ["KAV.EXE"],
     with_glyphs(slots=["03 2B 2D 2D 00"] + GLYPHS["i"].split("|")[1:]), "host"),
    ("control-bytes-in-target", ["KAV.EXE"], with_glyphs("i", config="00 00 50 19 FF 1B"), "host"),
    ("control-bytes-in-target-json", ["--json", "KAV.EXE"],
     with_glyphs("i", config="00 00 50 19 7F 1B"), "host"),
    # Single bytes of 80h and above stand for the character of their number.
    ("high-bytes-in-target-json", ["--json", "KAV.EXE"],
     with_glyphs("i", config="00 00 50 19 E9 A0"), "host"),
    ("usage", [], None, "host"),
    ("usage-dos", [], None, "dos"),  # no --json where the glyph text is not UTF-8
    ("usage-faulty-word", ["-x", "KAV.EXE"], None, "host"),
    ("usage-nearly-json", ["--jsom", "KAV.EXE"], None, "host"),
    ("json-word-exactly", ["X-json"], None, "host"),
    ("usage-no-path", ["-tj"], None, "host"),
]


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


def target_name(words):
    """The path word: the last word that is not an option."""
    paths = [w for w in words if not os.fsencode(w).startswith(b"-")]
    return paths[-1] if paths else "KAV.EXE"


def text_faults(report):
    """What a terminal must never be sent."""
    try:
        text = report.decode("utf-8")
    except UnicodeDecodeError:
        return ["the report is not UTF-8"]
    if any(unicodedata.category(c) == "Cc" and c != "\n" for c in text):
        return ["the report holds a control character"]
    return []


# The cases whose target cannot be reported: the host's exit status is 1.
NOT_REPORTED = {"not-found", "one-byte-short", "one-byte-long", "version-1.31", "json-not-found",
                "json-word-exactly"}


def host_status(name):
    """The host's exit status, as a script reads it: 0 when the report is
    shown, 1 when the target cannot be, 2 for the usage text."""
    if name.startswith("usage"):
        return 2
    return 1 if name in NOT_REPORTED else 0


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


def raw_glyph_faults(report, letter):
    """On DOS a slot shows its glyph bytes as they are, between brackets."""
    faults = []
    for entry in GLYPHS[letter].split("|"):
        raw = bytes.fromhex(entry)
        if b"[" + raw[1:1 + raw[0]] + b"]" not in report:
            faults.append(f"no slot shows the bytes {entry}")
    return faults


MACHINES = {"pc98": ("[dosbox]\nmachine=pc98\n", "nec"),
            "dosv": ("[dosbox]\nmachine=svga_s3\n[dosv]\ndosv=jp\n", "jis83")}


def run_in_dosbox_x(program, work, cases, batch, machine):
    """The batch in a DOSBox-X session of that machine, the files on its own drive."""
    files = [{"path": "KAVSHOW.EXE", "host": program}]
    outputs = []
    for number, (name, words, target, _) in enumerate(cases, 1):
        folder = f"S{number:02d}"
        if target is not None:
            files.append({"path": f"{folder}/KAV.EXE", "host": os.path.join(work, folder, "KAV.EXE")})
            outputs.append({"path": f"{folder}/KAV.EXE", "host": os.path.join(work, folder, "KAV.EXE")})
        else:
            files.append({"path": f"{folder}/KEEP", "host": os.path.join(work, folder, "KEEP")})
        outputs.append({"path": f"{folder}/OUT.TXT", "host": os.path.join(work, folder, "OUT.TXT")})
    with open(os.path.join(work, "RUN.BAT"), "w", newline="\r\n") as f:
        f.write("\n".join(["@echo off"] + batch + ["cd \\", "echo done > DONE.TXT"]) + "\n")
    files.append({"path": "RUN.BAT", "host": os.path.join(work, "RUN.BAT")})
    conf = MACHINES[machine][0] + "[cpu]\ncycles=max\n[autoexec]\nmount c .\nc:\nRUN.BAT\n"
    node = dosbox_x.run({"files": files, "conf": conf, "done": "DONE.TXT", "outputs": outputs,
                         "timeoutMs": 120000}, work, jspi=True)
    if node.returncode != 0:
        sys.exit("DOSBox-X failed:\n" + dosbox_x.failure(node))


def run_dos(program, machine=None):
    missing = dosbox_x.missing(jspi=True) if machine else ([] if dosbox.installed() else ["dosbox"])
    if missing:
        print(f"KAVSHOW.EXE in {machine or 'DOSBox'}: skipped, not installed: {', '.join(missing)}")
        return 77
    work = tempfile.mkdtemp(prefix="kavshowdos")
    own_set = MACHINES[machine][1] if machine else None
    cases = [c for c in CASES if "dos" in c[3] or c[0] == own_set]
    try:
        shutil.copy(program, os.path.join(work, "KAVSHOW.EXE"))
        batch = []
        for number, (name, words, target, _) in enumerate(cases, 1):
            folder = os.path.join(work, f"S{number:02d}")
            os.makedirs(folder)
            with open(os.path.join(folder, "KEEP"), "wb") as f:
                pass
            if target is not None:
                with open(os.path.join(folder, "KAV.EXE"), "wb") as f:
                    f.write(target)
            batch += [f"cd \\S{number:02d}", f"C:\\KAVSHOW.EXE {' '.join(words)} > OUT.TXT".replace("  ", " ")]
        if machine:
            run_in_dosbox_x(os.path.join(work, "KAVSHOW.EXE"), work, cases, batch, machine)
        else:
            dosbox.run_batch(work, batch)
        tally = Tally()
        for number, (name, words, target, _) in enumerate(cases, 1):
            folder = os.path.join(work, f"S{number:02d}")
            with open(os.path.join(folder, "OUT.TXT"), "rb") as f:
                report = f.read()
            if name == own_set:
                faults = raw_glyph_faults(report, {"nec": "n", "jis83": "j"}[name])
            else:
                with open(os.path.join(EXPECTED, name + ".txt"), "rb") as f:
                    expected = f.read().decode("utf-8")
                faults = [] if report.decode("cp437") == expected else ["the report does not read as the host's"]
            if target is not None:
                with open(os.path.join(folder, "KAV.EXE"), "rb") as f:
                    if f.read() != target:
                        faults.append("the target was changed")
            tally.case(f"KAVSHOW.EXE {name}", faults)
        return tally.summary(f"KAVSHOW.EXE in {machine or 'DOSBox'}")
    finally:
        shutil.rmtree(work)


def main():
    args = sys.argv[1:]
    if args[0] == "--dos":
        machine = args[2] if args[1] == "--machine" else None
        return run_dos(os.path.abspath(args[-1]), machine)
    update = args[0] == "--update"
    return run_host(os.path.abspath(args[-1]), update)


if __name__ == "__main__":
    sys.exit(main())
