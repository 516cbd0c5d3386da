#!/usr/bin/env python3
"""The customizer and kavshow on KAV.EXE inside disk images that real tools
made (tests/e2e/images): raw FAT12, FAT16 and FAT32 volumes at 512, 1,024
and 2,048 bytes a sector, a fragmented file, the PC-98 2HD floppy, MBR disks
with logical drives, a PC-98 hard disk, and the same in HDI, NHD, FDI, D88
and fixed and dynamic VHD. Each result is checked by other tools: mcopy
gives the file back, which must be what the customizer makes of the same
file outside the image; mdir shows the same date and time; fsck.fat -n finds
each volume clean; cmp finds no byte changed but the 43 at the block. Bad
and hostile images get their reason on standard error and stay as they were.

usage: run_images.py ZEDEZUV KAVSHOW
Ends with 77 when a tool the images need is missing.
"""

import dataclasses
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from cases import CONFIG, GLYPHS, SLOTS, glyph_patches, patched  # noqa: E402
from images import catalog, checks, fat, mbr, tools  # noqa: E402
from images.tools import run_program  # noqa: E402
from images.place import FIRST, kav  # noqa: E402
from images.records import Image, Volume  # noqa: E402
from run_kavshow import shown  # noqa: E402
from tally import Tally  # noqa: E402

OPTIONS = ["-tj", "-c132"]
LABELS = {"a": "ASCII", "i": "IBM-PC", "j": "JIS83", "n": "NEC", "o": "OASYS"}


def customized(content):
    """What -tj -c132 makes of a target: a small reading of the rules."""
    return patched(content, {**glyph_patches("j"), CONFIG + 2: "84"})


def label(content):
    """The set the six slots hold, by the table of sets, or none."""
    slots = [content[SLOTS + 6 * k:SLOTS + 6 * k + 5].hex(" ").upper() for k in range(6)]
    for letter, entries in GLYPHS.items():
        if slots == entries.split("|"):
            return LABELS[letter]
    return "none of the built-in sets"


def copy_of(image, folder):
    path = os.path.join(folder, os.path.basename(image.path))
    shutil.copy(image.path, path)
    return dataclasses.replace(image, path=path)


def listing_faults(kavshow, image, folder):
    """kavshow --image lists every target, in text and in JSON."""
    name = os.path.basename(image.path)
    code, out, err = run_program(kavshow, ["--image", name], folder)
    faults = [] if code == 0 and not err else [f"listing gave {code}, said {err!r}"]
    expected = [f"{name}, volume {t.volume}, {t.path.replace('/', chr(92))}: {label(t.content)}, "
                f"{t.content[CONFIG + 2]} columns, {t.content[CONFIG + 3]} rows"
                for t in image.targets]
    if sorted(out.decode().splitlines()) != sorted(expected):
        faults.append(f"listed {out.decode()!r}, not {expected!r}")
    code, out, _ = run_program(kavshow, ["--json", "--image", name], folder)
    try:
        listed = json.loads(out)["targets"]
        got = sorted((t["volume"], t["path"], t["shortPath"], t["columns"], t["rows"])
                     for t in listed)
        want = sorted((t.volume, t.path.replace("/", "\\"), t.short_path, t.content[CONFIG + 2],
                       t.content[CONFIG + 3]) for t in image.targets)
        if got != want:
            faults.append(f"the JSON listing holds {got}, not {want}")
    except (ValueError, KeyError) as error:
        faults.append(f"the JSON listing does not parse: {error}")
    return faults


def customize_faults(zedezuv, image, target, scratch):
    """One target customized in place, and checked by the other tools."""
    name = os.path.basename(image.path)
    original = image.path + ".before"
    shutil.copy(image.path, original)
    path = target.command_path
    code, out, err = run_program(
        zedezuv, OPTIONS + ["--image", name, "--partition", str(target.volume), path],
        os.path.dirname(image.path))
    faults = []
    said = f"{name}:{path}: Customizing ... Complete!!\n".encode()
    if (code, out, err) != (0, said, b""):
        faults.append(f"gave {code}, said {out!r} and {err!r}")
    if checks.file_bytes(image, target, scratch) != customized(target.content):
        faults.append("mcopy gives back other bytes than the customizer makes of the file alone")
    if checks.file_stamp(image, target, scratch) != target.stamp:
        faults.append("the file's DOS date and time changed")
    faults += checks.fsck_faults(image, scratch)
    faults += checks.image_faults(original, image)
    os.remove(original)
    return faults


# What a bad image is refused with: the line's end, and words its reason holds.
REFUSALS = {
    "chain-loop": ("Abnormal file size", "loops"),
    "chain-outside": ("Abnormal file size", "outside the volume"),
    "chain-short": ("Abnormal file size", "ends after"),
    "bpb-zero-sector-size": ("Not found", "not a FAT volume"),
    "bpb-zero-cluster-size": ("Not found", "not a FAT volume"),
    "partition-past-end": ("Not found", "beyond the end of the disk"),
    "ebr-loop": ("Not found", "loops"),
    "hdi-sector-size": ("Not found", "2048-byte sector size"),
    "truncated-mbr": ("Not found", "beyond the end of the disk"),
    "truncated-hdi": ("Not found", "more than the image holds"),
    "mbr.qcow2": ("Not found", "qemu-img convert"),
}


def refusal_faults(zedezuv, image, target, end, words):
    name = os.path.basename(image.path)
    before = open(image.path, "rb").read()
    path = target.command_path
    code, out, err = run_program(zedezuv, OPTIONS + ["--image", name, path],
                                 os.path.dirname(image.path))
    faults = []
    if (code, out) != (1, f"{name}:{path}: {end}\n".encode()):
        faults.append(f"gave {code} and said {out!r}")
    lines = err.decode(errors="replace").splitlines()
    if len(lines) != 1 or not lines[0].startswith(f"zedezuv: {name}:") or words not in lines[0]:
        faults.append(f"said {err!r} on standard error, not one line with {words!r}")
    if open(image.path, "rb").read() != before:
        faults.append("the image was changed")
    return faults


def same_path_on_two_volumes(zedezuv, folder, scratch):
    """A path that two volumes hold: named by neither, nothing is written and
    standard error names both; with --partition, that volume's alone."""
    image = mbr.ibm_disk(folder, [kav(2, "/KAV.EXE"), kav(3, "/KAV.EXE", second=True)],
                         name="same-path")
    name = os.path.basename(image.path)
    before = open(image.path, "rb").read()
    code, out, err = run_program(zedezuv, OPTIONS + ["--image", name, "KAV.EXE"], folder)
    faults = []
    if (code, out) != (1, f"{name}:KAV.EXE: Not found\n".encode()):
        faults.append(f"gave {code} and said {out!r}")
    if err != f"zedezuv: {name}:KAV.EXE: on volumes 2, 3: name one with --partition\n".encode():
        faults.append(f"said {err!r} on standard error")
    if open(image.path, "rb").read() != before:
        faults.append("the image was changed")
    original = image.path + ".before"
    shutil.copy(image.path, original)
    code, out, _ = run_program(zedezuv, OPTIONS + ["--image", name, "--partition", "3", "KAV.EXE"],
                               folder)
    if code != 0:
        faults.append(f"with --partition 3 it gave {code} and said {out!r}")
    second = [t for t in image.targets if t.volume == 3][0]
    if checks.file_bytes(image, second, scratch) != customized(second.content):
        faults.append("volume 3's file is not customized")
    first = [t for t in image.targets if t.volume == 2][0]
    if checks.file_bytes(image, first, scratch) != first.content:
        faults.append("volume 2's file was changed")
    faults += checks.image_faults(original, image)
    code, out, err = run_program(zedezuv, OPTIONS + ["--image", name, "--partition", "9", "KAV.EXE"],
                                 folder)
    if (code, out) != (1, f"{name}:KAV.EXE: Not found\n".encode()) or b"no volume 9" not in err:
        faults.append(f"with --partition 9 it gave {code}, said {out!r} and {err!r}")
    return faults


def not_there(zedezuv, image, folder):
    """A path the image does not hold, or a folder: Not found, and no reason
    beyond the line."""
    name = os.path.basename(image.path)
    faults = []
    for path in ["NONE.EXE", "TOOLS\\NONE.EXE", "TOOLS", "\\", "TOOLS\\KAV.EXF", "TOOLX\\KAV.EXE"]:
        code, out, err = run_program(zedezuv, OPTIONS + ["--image", name, path], folder)
        if (code, out, err) != (1, f"{name}:{path}: Not found\n".encode(), b""):
            faults.append(f"{path}: gave {code}, said {out!r} and {err!r}")
    return faults


# Folders whose long names mtools writes from UTF-8, each then given a first
# UTF-16 unit or two that mtools cannot write: a surrogate pair (U+1D11E), a
# high surrogate alone, a low one alone. The first name's other characters
# lie on each side of UTF-8's bounds: U+007F, U+0080, U+07FF, U+0800, U+FFFF;
# U+0800 is in no DOS code page, so mtools gives the 8.3 names a "_" for it.
LONG_NAMES = [("ZZ\u007f\u0080\u07ff\u0800\uffff", "\ud834\udd1e"),
              ("Zhigh\u0800", "\ud800"), ("Zlow\u0800", "\udc00")]


def long_name_places(disk, root, root_size):
    """Each long name in the root folder: the offset of its first long-name
    entry's first unit, and the short entry's 8.3 name."""
    places = {}
    first = None
    for at in range(root, root + root_size, 32):
        entry = disk[at:at + 32]
        if entry[0] in (0, 0xE5):
            first = None
        elif entry[11] == 0x0F:
            first = at + 1 if entry[0] & 0x40 else first
        elif first is not None:
            name = entry[:8].decode("latin-1").rstrip()
            extension = entry[8:11].decode("latin-1").rstrip()
            places[first] = name + ("." + extension if extension else "")
            first = None
    return places


def unicode_names(zedezuv, kavshow, folder, scratch):
    """Long names listed as UTF-8, whatever their characters; one that is
    not well-formed UTF-16 by its 8.3 name; a target customized by its long
    name in UTF-8."""
    path = os.path.join(folder, "unicode.img")
    fat.mkfs(path, 12, 512, 1440)
    utf8 = dict(tools.ENV, LC_ALL="C.UTF-8")
    source = os.path.join(scratch, "KAV.EXE")
    with open(source, "wb") as f:
        f.write(FIRST)
    for written, _ in LONG_NAMES:
        for command in (["mmd", "-i", path, "::/" + written],
                        ["mcopy", "-i", path, source, f"::/{written}/KAV.EXE"]):
            subprocess.run(command, env=utf8, check=True, stdout=subprocess.DEVNULL)
    with open(path, "r+b") as f:
        disk = bytearray(f.read())
        root = 512 * (1 + 2 * 9)
        places = long_name_places(disk, root, 224 * 32)
        names = []
        for (written, start), (place, short) in zip(LONG_NAMES, sorted(places.items())):
            first = start.encode("utf-16-le", "surrogatepass")  # within the entry's first 5 units
            disk[place:place + len(first)] = first
            units = first + written[len(first) // 2:].encode("utf-16-le")
            try:
                names.append(units.decode("utf-16-le"))
            except UnicodeDecodeError:
                names.append(short)
        f.seek(0)
        f.write(disk)
    faults = [] if len(places) == len(LONG_NAMES) else [f"the root holds {places}"]
    expected = [f"\\{n}\\KAV.EXE" for n in names]
    code, out, _ = run_program(kavshow, ["--json", "--image", "unicode.img"], folder)
    listed = sorted(t["path"] for t in json.loads(out)["targets"]) if code == 0 else []
    if listed != sorted(expected):
        faults.append(f"the JSON listing holds {listed!r}, not {sorted(expected)!r}")
    code, out, _ = run_program(kavshow, ["--image", "unicode.img"], folder)
    lines = sorted(out.splitlines())
    shown_lines = sorted(b"unicode.img, volume 1, " + shown(p.encode())
                         + b": none of the built-in sets, 80 columns, 25 rows" for p in expected)
    if lines != shown_lines:
        faults.append(f"the listing reads {lines!r}, not {shown_lines!r}")
    code, out, err = run_program(zedezuv, OPTIONS + ["--image", "unicode.img", expected[0]], folder)
    said = f"unicode.img:{expected[0]}: Customizing ... Complete!!\n".encode()
    if (code, out, err) != (0, said, b""):
        faults.append(f"by its long name, gave {code}, said {out!r} and {err!r}")
    volume = Volume(1, 0, 1440 * 1024, 12, 512, "whole disk")
    faults += checks.fsck_faults(Image(path, "raw", (volume,), ()), scratch)
    return faults


def name_beginning_with_e5(zedezuv, kavshow, folder, scratch):
    """An 8.3 name whose first byte is E5h (a Shift JIS lead byte, so a
    Japanese DOS writes such names) is stored with 05h there, since E5h marks
    a deleted entry: listed and found with its E5h."""
    path = os.path.join(folder, "e5.img")
    fat.mkfs(path, 12, 512, 1440)
    source = os.path.join(scratch, "KAV.EXE")
    with open(source, "wb") as f:
        f.write(FIRST)
    for command in (["mmd", "-i", path, "::/XTOOLS"],
                    ["mcopy", "-i", path, source, "::/XTOOLS/KAV.EXE"]):
        subprocess.run(command, env=tools.ENV, check=True, stdout=subprocess.DEVNULL)
    with open(path, "r+b") as f:
        disk = bytearray(f.read())
        at = disk.find(b"XTOOLS     \x10", 512 * 19, 512 * 33)
        disk[at] = 0x05
        f.seek(0)
        f.write(disk)
    inner = b"\\\xe5TOOLS\\KAV.EXE"
    faults = [] if at >= 0 else ["mtools wrote no XTOOLS entry"]
    code, out, _ = run_program(kavshow, ["--image", "e5.img"], folder)
    listed = (b"e5.img, volume 1, " + shown(inner)
              + b": none of the built-in sets, 80 columns, 25 rows\n")
    if (code, out) != (0, listed):
        faults.append(f"listed {out!r}, not {listed!r}")
    done = subprocess.run([zedezuv.encode()] + [w.encode() for w in OPTIONS]
                          + [b"--image", b"e5.img", inner], cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    said = b"e5.img:" + inner + b": Customizing ... Complete!!\n"
    if (done.returncode, done.stdout, done.stderr) != (0, said, b""):
        faults.append(f"gave {done.returncode}, said {done.stdout!r} and {done.stderr!r}")
    return faults


def main():
    zedezuv, kavshow = (os.path.abspath(a) for a in sys.argv[1:3])
    missing = tools.missing()
    if missing:
        print(f"images: skipped, not installed: {', '.join(missing)}")
        return 77
    work = tempfile.mkdtemp(prefix="kavimages")
    tally = Tally()
    try:
        os.makedirs(os.path.join(work, "made"))
        os.makedirs(os.path.join(work, "two"))
        built = catalog.build(os.path.join(work, "made"))
        scratch = os.path.join(work, "scratch")
        os.makedirs(scratch)
        for name, image in built.items():
            folder = os.path.join(work, name)
            os.makedirs(folder)
            image = copy_of(image, folder)
            if name in REFUSALS:
                end, words = REFUSALS[name]
                tally.case(f"{name}: refused, with its reason",
                           refusal_faults(zedezuv, image, image.targets[0], end, words))
                continue
            tally.case(f"{name}: kavshow lists its targets", listing_faults(kavshow, image, folder))
            for target in image.targets:
                tally.case(f"{name}: {target.path} on volume {target.volume} customized in place",
                           customize_faults(zedezuv, image, target, scratch))
        tally.case("a path on two volumes", same_path_on_two_volumes(
            zedezuv, os.path.join(work, "two"), scratch))
        os.makedirs(os.path.join(work, "unicode"))
        tally.case("long names of any characters", unicode_names(
            zedezuv, kavshow, os.path.join(work, "unicode"), scratch))
        os.makedirs(os.path.join(work, "e5"))
        tally.case("an 8.3 name that begins with E5h", name_beginning_with_e5(
            zedezuv, kavshow, os.path.join(work, "e5"), scratch))
        tally.case("paths the image does not hold", not_there(
            zedezuv, copy_of(built["fat12-2048"], os.path.join(work, "fat12-2048")),
            os.path.join(work, "fat12-2048")))
        return tally.summary("images")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
