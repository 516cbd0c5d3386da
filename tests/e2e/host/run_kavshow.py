#!/usr/bin/env python3
"""Runs kavshow on made-up targets and compares its output byte for byte
with the expected reports in tests/e2e/kavshow/, previews included.

usage: run_kavshow.py [--update] KAVSHOW

Besides the byte comparison, the glyph text of the IBM-PC and JIS83 reports
is checked against Python's own code page 437 and Shift JIS decoders, the
JSON reports must parse and name the target's bytes, and the target must be
left as it was, stamp included. The path, the load's outcome, the separator
and switch character and the set's label are checked against the tests' own
reading of the rules (a small one below, on Python's strict UTF-8 decoder and
Unicode's control characters), and each kavshow fuzz seed with a path of its
own must be a case here too. With --update the expected reports are written
anew from the program (to be read through before they are kept).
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
from cases import CONFIG, GLYPHS, IMAGE_SIZE, SLOTS, STAMP_NS, host_text  # noqa: E402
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
    if load_failure(target) is not None:
        # A target not loaded keeps the keys of one that was, with nothing in them.
        if data.get("result") != load_failure(target) or "version" not in data or \
                data["version"] is not None or "settings" not in data or data["settings"] is not None:
            return [f"the JSON of a target not loaded is {data!r}"]
        return []
    slots = data["settings"]["slots"]
    bytes_given = [bytes(slot["bytes"]) for slot in slots]
    held = [target[SLOTS + 6 * k:SLOTS + 6 * k + 5] for k in range(6)]
    return [] if bytes_given == held else ["JSON slot bytes are not the target's"]


# The tests' own reading of how kavshow shows a text from outside (a path,
# a byte of the target): Unicode's well-formed UTF-8 by Python's strict
# decoder, the control characters by Unicode's category Cc (C0, DEL, C1).

def characters(data):
    """Each well-formed UTF-8 character of the bytes, as (its bytes, itself),
    and each byte that begins none, as (the byte, None)."""
    at = 0
    while at < len(data):
        for length in (1, 2, 3, 4):
            try:
                character = data[at:at + length].decode("utf-8")
            except UnicodeDecodeError:
                continue
            yield data[at:at + length], character
            at += length
            break
        else:
            yield data[at:at + 1], None
            at += 1


def is_control(character):
    return unicodedata.category(character) == "Cc"


def shown(data):
    """As the text report shows it: each character as it is, but a control
    character, and a byte that begins no character, as its bytes in
    hexadecimal, <1B>."""
    out = b""
    for raw, character in characters(data):
        kept = character is not None and not is_control(character)
        out += raw if kept else b"".join(b"<%02X>" % byte for byte in raw)
    return out


def json_path(data):
    """The path as the JSON report writes its string: each character as it
    is, but a quote or a backslash after a backslash, a control character as
    \\u00XX, and a byte that begins no character as \\uFFFD."""
    out = '"'
    for _, character in characters(data):
        if character is None:
            out += "\\uFFFD"
        elif character in '"\\':
            out += "\\" + character
        elif is_control(character):
            out += "\\u%04X" % ord(character)
        else:
            out += character
    return (out + '"').encode()


def json_byte(byte):
    """A byte of the target as the JSON report writes its string: the
    character of its number, a quote or a backslash after a backslash, a
    control character or one from 80h on as \\u00XX."""
    character = chr(byte)
    if character in '"\\':
        return b'"\\' + character.encode() + b'"'
    if is_control(character) or byte >= 0x80:
        return b'"\\u%04X"' % byte
    return b'"' + character.encode() + b'"'


LOAD_FAILURES = {"not found": "Not found", "size": "Abnormal file size", "version": "Unknown version"}
SET_LABELS = {"a": "ASCII", "i": "IBM-PC", "j": "JIS83", "n": "NEC", "o": "OASYS"}


def load_failure(target):
    """What the load must say of the target, by its bytes; None when it loads."""
    if target is None:
        return LOAD_FAILURES["not found"]
    if len(target) != IMAGE_SIZE:
        return LOAD_FAILURES["size"]
    if target[477:481] != b"1.32":
        return LOAD_FAILURES["version"]
    return None


def held_set(target):
    """The label of the built-in set that all six slots of the target hold, or None."""
    return set_of_slots([target[SLOTS + 6 * k:SLOTS + 6 * k + 5] for k in range(6)])


def set_of_slots(held):
    """The label of the built-in set that the six slots' bytes 0..4 are, or None."""
    held = list(held)
    for letter, entries in GLYPHS.items():
        if held == [bytes.fromhex(entry) for entry in entries.split("|")]:
            return SET_LABELS[letter]
    return None


def reading_faults(name, words, report, target):
    """The path, the load's outcome, the separator and switch character and
    the set's label, against the tests' own reading of them."""
    if name.startswith("usage"):
        return []
    path = os.fsencode(target_name(words))
    failure = load_failure(target)
    separator = switch = None
    if failure is None:
        separator, switch = target[CONFIG + 4], target[CONFIG + 5]
    faults = []
    if "--json" not in words:
        lines = report.split(b"\n")
        if any(line and not line.startswith(b" ") and not line.startswith(shown(path) + b": ")
               for line in lines):
            faults.append(f"the path is not shown as {shown(path)!r}")
        if failure is not None:
            if lines[0] != shown(path) + b": " + failure.encode():
                faults.append(f"the first line is not the path and {failure!r}")
            return faults
        separators = shown(bytes([separator])) + b" (switches " + shown(bytes([switch])) + b")"
        label = (held_set(target) or "none of the built-in sets").encode()
        for title, value in ((b"Path separator", separators), (b"Tree lines", label)):
            if b"  " + title.ljust(23) + value not in lines:
                faults.append(f"no line {title!r} of {value!r}")
        return faults
    if not report.startswith(b'{"path":' + json_path(path)):
        faults.append(f"the JSON path is not {json_path(path)!r}")
    try:
        data = json.loads(report.decode("utf-8"))
    except ValueError as error:
        return faults + [f"not JSON: {error}"]
    stray = any(character is None for _, character in characters(path))
    text = "".join("\ufffd" if character is None else character for _, character in characters(path))
    if data.get("path") != text:
        faults.append(f"the JSON path is {data.get('path')!r}, not {text!r}")
    if ("pathBytes" in data) != stray or data.get("pathBytes") != (list(path) if stray else None):
        faults.append("pathBytes where the path is UTF-8, none where not, or not the path's bytes")
    if failure is not None:
        if data.get("result") != failure:
            faults.append(f"the JSON result is {data.get('result')!r}, not {failure!r}")
        if data.get("version") is not None or data.get("settings") is not None:
            faults.append("a target not loaded has a version or settings")
        return faults
    settings = data.get("settings") or {}
    if (settings.get("pathSeparator"), settings.get("switchCharacter")) != (chr(separator), chr(switch)):
        faults.append("the JSON separator and switch character are not the target's")
    if b'"pathSeparator":' + json_byte(separator) + b',"switchCharacter":' + json_byte(switch) not in report:
        faults.append(f"the separator and switch character are not written {json_byte(separator)!r}, "
                      f"{json_byte(switch)!r}")
    if "treeLines" not in settings or settings["treeLines"] != held_set(target):
        faults.append(f"treeLines is not {held_set(target)!r}")
    if "after" in data:
        after = data["after"]
        label = set_of_slots(bytes(slot["bytes"]) for slot in after["slots"])
        if "treeLines" not in after or after["treeLines"] != label:
            faults.append(f"treeLines after is not {label!r}, the set its slots hold")
    return faults


SEEDS = os.path.join(HERE, "..", "fuzz", "seeds", "kavshow")


def seed_words(seed):
    """The command words of a kavshow fuzz seed with a path of its own, read
    as the fuzz target reads its input (tests/fuzz/kavshow_fuzz.cpp); None
    for a seed without."""
    if not seed or not seed[0] & 4:
        return None
    words, _, rest = seed[1:].partition(b"\0")
    path = rest.partition(b"\0")[0][:79]
    path = bytes(ord("_") if byte <= 0x20 else byte for byte in path)
    path = b"_" + path[1:] if path.startswith(b"-") else path or b"KAV.EXE"
    words = [word for word in re.split(rb"[\x00-\x20]", words[:100]) if word]
    return words + ([b"--json"] if seed[0] & 1 else []) + [path]


def seeds_faults():
    """What the fuzzer found stays a fixed case: each seed with a path of its
    own is a host case with the same words and path."""
    faults = []
    cases = [sorted(os.fsencode(w) for w in words) for _, words, _, platforms in CASES
             if "host" in platforms]
    for name in sorted(os.listdir(SEEDS)):
        with open(os.path.join(SEEDS, name), "rb") as f:
            words = seed_words(f.read())
        if words is not None and sorted(words) not in cases:
            faults.append(f"the seed {name} is no host case: {words!r}")
    return faults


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
            faults += reading_faults(name, words, report, target)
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
        tally.case("kavshow: each fuzz seed with a path of its own is a host case", seeds_faults())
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
