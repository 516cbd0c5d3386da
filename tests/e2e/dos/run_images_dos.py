#!/usr/bin/env python3
"""KAVSHOW.EXE run in DOSBox-X from inside disk images that the host
customizer has just customized in place (zedezuv --image).

Each image is one of tests/e2e/images: on the IBM PC a FAT16 volume with no
partition table and an MBR disk whose logical drives are FAT12 and FAT16; on
the NEC PC-98 (the JSPI build, machine=pc98) a PC-98 hard disk in HDI, its
FAT16 volume of 1,024-byte sectors. The host run is checked as the host's
runs on images are (mcopy gives back what the customizer makes of the file
alone, mdir the same date and time, fsck.fat -n finds every volume clean, cmp
finds changed only the block's bytes); then mcopy puts KAVSHOW.EXE beside
KAV.EXE, DOSBox-X mounts the image with imgmount and runs it there, with its
report to a drive of the host's. DOSBox-X reads the image through its own FAT
code, so a report that shows the new settings shows an image and a file that
another reader finds sound. The report must hold the columns, rows and slots
that the options ask for (each slot's five bytes, and its glyph bytes as they
are), and read line by line as the host's kavshow reads the same file copied
out by mcopy: through code page 437 for the IBM-PC set; for JIS83 and NEC,
whose double-byte codes the host draws in two cells, with each code read as
the host draws it in its slot line, so that the trees hold the same codes in
the same places. DOSBox-X's DIR must show the file's size and its stamp, and
the image must come back from the session as it went in.

usage: run_images_dos.py --machine ibm|pc98 ZEDEZUV KAVSHOW KAVSHOW.EXE
(the host's zedezuv and kavshow, then the DOS program)
Ends with 77 when DOSBox-X or a tool the images need is missing.
"""

import argparse
import dataclasses
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from cases import CONFIG, GLYPHS, set_words, with_set  # noqa: E402
from emulators import dosbox_x  # noqa: E402
from images import catalog, checks, extract, tools  # noqa: E402
from images.tools import run_program  # noqa: E402
from tally import Tally  # noqa: E402

# Each machine's runs: the image, the target's volume, and the set, columns
# and rows asked for.
MACHINES = {
    "ibm": ("svga_s3", [("fat16-512", 1, ("j", 132, None)),
                        ("mbr-two", 2, ("j", 132, None)),
                        ("mbr-two", 3, ("i", 80, 43))]),
    "pc98": ("pc98", [("pc98.hdi", 2, ("n", 132, 20))]),
}

# A volume with no table is a hard disk to DOSBox-X only with a geometry
# given; these heads and sectors a track, with the cylinders the volume fills.
HEADS, SECTORS = 16, 32


def mount_options(image, volume):
    """imgmount's options for a volume. Its partidx counts from 0 along the
    four slots of the MBR and then the logical drives (its own example:
    partidx=4 is the first logical drive, slot 5), and along the PC-98
    table's entries."""
    if image.format == "raw":
        cylinders, rest = divmod(volume.size, volume.sector_size * HEADS * SECTORS)
        assert rest == 0, f"{image.path} fills no whole cylinders"
        return f"-t hdd -o partidx=0 -size {volume.sector_size},{SECTORS},{HEADS},{cylinders}"
    slot = int(volume.where.split()[-1])  # "logical 5", "PC-98 entry 2"
    return f"-t hdd -o partidx={slot - 1}"


SLOT_LINE = re.compile(rb"^    (\w+) +((?:[0-9A-F]{2} ){4}[0-9A-F]{2})  \[(.*)\]")


def slot_lines(report):
    """(line, its bytes up to the bracket, the slot's hex bytes, what the
    brackets hold) of each slot line of a report, in order."""
    found = []
    for line in report.split(b"\r\n"):
        match = SLOT_LINE.match(line)
        if match:
            found.append((line, line[:match.start(3) - 1], match.group(2).decode(), match.group(3)))
    return found


def settings_faults(report, expected, letter):
    """What the options asked for, in the DOS report: the columns and rows of
    the expected file, and the six slots of the set, each line with its five
    bytes and, between the brackets, its glyph bytes as they are."""
    faults = []
    for label, value in (("Screen columns", expected[CONFIG + 2]),
                         ("Available screen rows", expected[CONFIG + 3])):
        if not re.search(rb"\r\n  " + label.encode() + rb" +" + str(value).encode() + rb"\r\n",
                         report):
            faults.append(f"the report shows no {label.lower()} {value}")
    slots = [(hex_bytes, glyphs) for _, _, hex_bytes, glyphs in slot_lines(report)]
    wanted = [(entry, bytes.fromhex(entry)[1:1 + int(entry[:2], 16)])
              for entry in GLYPHS[letter].split("|")]
    if slots != wanted:
        faults.append(f"the slots read {slots}, not {wanted}")
    return faults


def double_byte_cells(host):
    """The host's two cells for each double-byte code its slot lines show (a
    code of Shift JIS or NEC's takes two cells of a DOS screen, and the host
    draws it so), read from those lines; or the fault that they cannot be."""
    cells = {}
    for _, _, hex_bytes, shown in slot_lines(host):
        raw = bytes.fromhex(hex_bytes)[1:1 + int(hex_bytes[:2], 16)]
        text, at = shown.decode(), 0
        for i in range(0, len(raw), 2):
            code = raw[i:i + 2]
            if code[0] < 0x80:
                text_code, at = text[at:at + len(code)], at + len(code)
                if text_code != code.decode():
                    return None, f"the host shows {code!r} as {text_code!r}"
                continue
            if cells.setdefault(code, text[at:at + 2]) != text[at:at + 2]:
                return None, f"the host shows {code.hex()} two ways"
            at += 2
        if at != len(text):
            return None, f"the host shows the slot {hex_bytes} as {text!r}"
    return cells, None


def read_with(report, cells):
    """The DOS report with each double-byte code read as the host's cells."""
    out, at = [], 0
    while at < len(report):
        code = report[at:at + 2]
        if report[at] >= 0x80:
            out.append(cells.get(code, "\ufffd\ufffd"))
            at += 2
        else:
            out.append(chr(report[at]))
            at += 1
    return "".join(out)


# What the host says of a set it draws by the slots' roles, not by their
# codes; the DOS report, which shows the bytes themselves, does not say it.
BY_ROLE = (" drawn by its role", " (glyphs drawn by their roles)")


def host_faults(report, host, letter):
    """The DOS report against the host's for the same file, line by line:
    through code page 437 for the IBM-PC and ASCII sets; for the sets of
    double-byte codes, each code read as the host draws it in its slot line
    (so the tree drawings too must put the same codes in the same places)."""
    host = host.replace(b"\n", b"\r\n").decode()
    if letter in "ai":
        codec, ours = "code page 437", report.decode("cp437")
    else:
        cells, fault = double_byte_cells(host.encode())
        if fault:
            return [fault]
        codec, ours = "the host's cells for each code", read_with(report, cells)
        for words in BY_ROLE:
            host = host.replace(words + "\r\n", "\r\n")
    ours, theirs = ours.split("\r\n"), host.split("\r\n")
    unlike = [(a, b) for a, b in zip(ours, theirs) if a != b]
    if len(ours) != len(theirs) or unlike:
        return [f"the report does not read, through {codec}, as the host's: "
                f"{len(ours)} lines, not {len(theirs)}, the first unlike {unlike[:1]}"]
    return []


DIR_LINE = re.compile(r"KAV      EXE +([\d,]+) +(?:(\d\d)/(\d\d)/(\d{4})|(\d{4})-(\d\d)-(\d\d))"
                      r" +(\d+):(\d\d)([ap]?)")


def stamp_faults(listing, target):
    """DOSBox-X's DIR line for KAV.EXE: 12,272 bytes, and the stamp mdir showed
    (the IBM PC's DIR writes it 03/14/1994  1:32p, the PC-98's 1994-03-14 13:32)."""
    found = next((DIR_LINE.match(line) for line in listing.decode("latin-1").split("\r\n")
                  if DIR_LINE.match(line)), None)
    if found is None:
        return [f"DIR lists no KAV.EXE: {listing!r}"]
    size, month, day, year, year_, month_, day_, hour, minute, half = found.groups()
    date = tuple(int(n) for n in ((year, month, day) if year else (year_, month_, day_)))
    hour = int(hour) % 12 + (12 if half == "p" else 0) if half else int(hour)
    made_date, made_clock = target.stamp.split()
    wanted = (tuple(int(n) for n in made_date.split("-")),
              tuple(int(n) for n in made_clock.split(":")))
    faults = [] if size == "12,272" else [f"DIR shows {size} bytes"]
    if (date, (hour, int(minute))) != wanted:
        faults.append(f"DIR shows the stamp {found.group(0).split(None, 3)[3]}, not {target.stamp}")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--machine", choices=MACHINES, required=True)
    parser.add_argument("programs", nargs=3)
    args = parser.parse_args()
    zedezuv, kavshow, dos_kavshow = (os.path.abspath(p) for p in args.programs)
    machine, runs = MACHINES[args.machine]
    missing = tools.missing() + dosbox_x.missing(jspi=True)
    if missing:
        print(f"images in DOSBox-X ({args.machine}): skipped, not installed: {', '.join(missing)}")
        return 77
    work = tempfile.mkdtemp(prefix="kavimagesdos")
    try:
        session = os.path.join(work, "session")
        scratch = os.path.join(work, "scratch")
        os.makedirs(session)
        os.makedirs(scratch)
        os.makedirs(os.path.join(work, "made"))
        names = list(dict.fromkeys(name for name, *_ in runs))
        built = catalog.build(os.path.join(work, "made"), names)
        images = {name: dataclasses.replace(built[name], path=tools.copy(
            built[name].path, os.path.join(session, os.path.basename(built[name].path))))
            for name in names}
        tally = Tally()
        plans = []
        for number, (name, volume, (letter, columns, rows)) in enumerate(runs):
            image = images[name]
            target = next(t for t in image.targets if t.volume == volume)
            expected = with_set(target.content, letter, columns, rows)
            base = os.path.basename(image.path)
            original = os.path.join(scratch, "before")
            tools.copy(image.path, original)
            words = set_words(letter, columns, rows)
            code, out, err = run_program(
                zedezuv, words + ["--image", base, "--partition", str(volume), target.command_path],
                session)
            said = f"{base}:{target.command_path}: Customizing ... Complete!!\n".encode()
            faults = [] if (code, out, err) == (0, said, b"") else [
                f"gave {code}, said {out!r} and {err!r}"]
            faults += checks.customized_faults(original, image, target, expected, scratch)
            os.remove(original)
            tally.case(f"zedezuv {' '.join(words)} --image {base}: {target.path} on volume "
                       f"{volume} customized in place", faults)
            # What the host's kavshow says of the file that mcopy gives back.
            alone = os.path.join(work, f"host{number}")
            os.makedirs(alone)
            with open(os.path.join(alone, "KAV.EXE"), "wb") as f:
                f.write(checks.file_bytes(image, target, scratch))
            code, host_report, _ = run_program(kavshow, ["KAV.EXE"], alone)
            # KAVSHOW.EXE beside KAV.EXE, put there by mcopy.
            start = extract.file_offset(image.path, image.format, image.volume(volume).offset)
            tools.run("mcopy", "-i", tools.drive(image.path, start), dos_kavshow,
                      "::" + os.path.dirname(target.path).rstrip("/") + "/KAVSHOW.EXE")
            plans.append(dict(image=image, target=target, expected=expected, letter=letter,
                              host=host_report if code == 0 else None,
                              drive="DEFGHIJK"[number], words=" ".join(words)))
        as_sent = {name: open(image.path, "rb").read() for name, image in images.items()}
        batch = ["@echo off"]
        files, outputs = [], []
        for number, plan in enumerate(plans):
            folder = plan["target"].short_path.rsplit("\\", 1)[0]
            letter = plan["drive"]
            batch += [f"imgmount {letter} {os.path.basename(plan['image'].path)} "
                      f"{mount_options(plan['image'], plan['image'].volume(plan['target'].volume))}",
                      f"{letter}:", f"cd {folder or chr(92)}",
                      f"{letter}:{folder}\\KAVSHOW.EXE KAV.EXE > Y:\\R{number}.TXT",
                      f"dir KAV.EXE > Y:\\D{number}.TXT"]
            for out in (f"R{number}.TXT", f"D{number}.TXT"):
                with open(os.path.join(session, out), "wb"):
                    pass
                files.append({"path": out, "host": os.path.join(session, out)})
                outputs.append(files[-1])
        batch += ["Y:", "echo done > Y:\\DONE.TXT"]
        with open(os.path.join(session, "RUN.BAT"), "w", newline="\r\n") as f:
            f.write("\n".join(batch) + "\n")
        files.append({"path": "RUN.BAT", "host": os.path.join(session, "RUN.BAT")})
        for image in images.values():
            entry = {"path": os.path.basename(image.path), "host": image.path}
            files.append(entry)
            outputs.append(entry)
        conf = (f"[dosbox]\nmachine={machine}\n[cpu]\ncycles=max\n"
                "[autoexec]\nmount y .\nY:\nRUN.BAT\n")
        node = dosbox_x.run({"files": files, "conf": conf, "done": "DONE.TXT", "outputs": outputs,
                             "timeoutMs": 120000}, work, jspi=True)
        if node.returncode != 0:
            sys.exit("DOSBox-X failed:\n" + dosbox_x.failure(node))
        for number, plan in enumerate(plans):
            with open(os.path.join(session, f"R{number}.TXT"), "rb") as f:
                report = f.read()
            with open(os.path.join(session, f"D{number}.TXT"), "rb") as f:
                listing = f.read()
            faults = settings_faults(report, plan["expected"], plan["letter"])
            faults += (["the host's kavshow gave no report"] if plan["host"] is None else
                       host_faults(report, plan["host"], plan["letter"]))
            faults += stamp_faults(listing, plan["target"])
            tally.case(f"KAVSHOW.EXE in DOSBox-X ({machine}) from {plan['drive']}:, "
                       f"{os.path.basename(plan['image'].path)}'s volume {plan['target'].volume} "
                       f"mounted by imgmount, shows {plan['words']}", faults)
        for name, image in images.items():
            with open(image.path, "rb") as f:
                kept = f.read() == as_sent[name]
            tally.case(f"{os.path.basename(image.path)} comes back from DOSBox-X as it went in",
                       [] if kept else ["DOSBox-X changed the image"])
        return tally.summary(f"images in DOSBox-X ({args.machine})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
