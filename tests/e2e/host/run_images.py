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
from images import catalog, checks, mbr, tools  # noqa: E402
from images.place import kav  # noqa: E402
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


def dos_path(target):
    """A path the command line can carry: the long one where it holds no
    blank, else the 8.3 one."""
    return target.path if " " not in target.path else target.short_path


def run(program, args, folder):
    done = subprocess.run([program] + args, cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
    return done.returncode, done.stdout, done.stderr


def copy_of(image, folder):
    path = os.path.join(folder, os.path.basename(image.path))
    shutil.copy(image.path, path)
    return dataclasses.replace(image, path=path)


def listing_faults(kavshow, image, folder):
    """kavshow --image lists every target, in text and in JSON."""
    name = os.path.basename(image.path)
    code, out, err = run(kavshow, ["--image", name], folder)
    faults = [] if code == 0 and not err else [f"listing gave {code}, said {err!r}"]
    expected = [f"{name}, volume {t.volume}, {t.path.replace('/', chr(92))}: {label(t.content)}, "
                f"{t.content[CONFIG + 2]} columns, {t.content[CONFIG + 3]} rows"
                for t in image.targets]
    if sorted(out.decode().splitlines()) != sorted(expected):
        faults.append(f"listed {out.decode()!r}, not {expected!r}")
    code, out, _ = run(kavshow, ["--json", "--image", name], folder)
    try:
        listed = json.loads(out)["targets"]
        got = sorted((t["volume"], t["path"], t["columns"], t["rows"]) for t in listed)
        want = sorted((t.volume, t.path.replace("/", "\\"), t.content[CONFIG + 2],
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
    path = dos_path(target)
    code, out, err = run(zedezuv, OPTIONS + ["--image", name, "--partition", str(target.volume),
                                             path], os.path.dirname(image.path))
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
    path = dos_path(target)
    code, out, err = run(zedezuv, OPTIONS + ["--image", name, path], os.path.dirname(image.path))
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
    code, out, err = run(zedezuv, OPTIONS + ["--image", name, "KAV.EXE"], folder)
    faults = []
    if (code, out) != (1, f"{name}:KAV.EXE: Not found\n".encode()):
        faults.append(f"gave {code} and said {out!r}")
    if err != f"zedezuv: {name}:KAV.EXE: on volumes 2, 3: name one with --partition\n".encode():
        faults.append(f"said {err!r} on standard error")
    if open(image.path, "rb").read() != before:
        faults.append("the image was changed")
    original = image.path + ".before"
    shutil.copy(image.path, original)
    code, out, _ = run(zedezuv, OPTIONS + ["--image", name, "--partition", "3", "KAV.EXE"], folder)
    if code != 0:
        faults.append(f"with --partition 3 it gave {code} and said {out!r}")
    second = [t for t in image.targets if t.volume == 3][0]
    if checks.file_bytes(image, second, scratch) != customized(second.content):
        faults.append("volume 3's file is not customized")
    first = [t for t in image.targets if t.volume == 2][0]
    if checks.file_bytes(image, first, scratch) != first.content:
        faults.append("volume 2's file was changed")
    faults += checks.image_faults(original, image)
    code, out, err = run(zedezuv, OPTIONS + ["--image", name, "--partition", "9", "KAV.EXE"], folder)
    if (code, out) != (1, f"{name}:KAV.EXE: Not found\n".encode()) or b"no volume 9" not in err:
        faults.append(f"with --partition 9 it gave {code}, said {out!r} and {err!r}")
    return faults


def not_there(zedezuv, image, folder):
    """A path the image does not hold, or a folder: Not found, and no reason
    beyond the line."""
    name = os.path.basename(image.path)
    faults = []
    for path in ["NONE.EXE", "TOOLS\\NONE.EXE", "TOOLS", "\\"]:
        code, out, err = run(zedezuv, OPTIONS + ["--image", name, path], folder)
        if (code, out, err) != (1, f"{name}:{path}: Not found\n".encode(), b""):
            faults.append(f"{path}: gave {code}, said {out!r} and {err!r}")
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
        tally.case("paths the image does not hold", not_there(
            zedezuv, copy_of(built["fat12-2048"], os.path.join(work, "fat12-2048")),
            os.path.join(work, "fat12-2048")))
        return tally.summary("images")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
