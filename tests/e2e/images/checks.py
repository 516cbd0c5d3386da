"""Checks for after a run of the customizer on an image, each by a tool other
than the customizer: mcopy gives the file back, mdir its date and time,
fsck.fat -n judges each volume, cmp -l lists the bytes that changed. On a
container they read the raw disk its extractor gives back."""

import os
import subprocess

from . import extract, fat
from .records import BLOCK, BLOCK_SIZE
from .tools import ENV, drive, run, run_status


def file_bytes(image, target, scratch):
    """The target's bytes as mcopy copies them out of the image."""
    disk = extract.raw_disk(image, scratch)
    out = os.path.join(scratch, "copied-out.bin")
    if os.path.exists(out):
        os.remove(out)
    run("mcopy", "-n", "-i", drive(disk, image.volume(target.volume).offset), "::" + target.path,
        out)
    with open(out, "rb") as f:
        return f.read()


def file_stamp(image, target, scratch):
    """The target's date and time as mdir shows them (compare with target.stamp)."""
    disk = extract.raw_disk(image, scratch)
    entry, _ = fat.dir_entry(disk, image.volume(target.volume).offset, target.path)
    return f"{entry[2]} {entry[3]}"


def fsck_faults(image, scratch):
    """What fsck.fat -n finds on each volume (each copied out to a file of its
    own, since fsck.fat reads a volume from its start): one line per volume
    whose check failed or said more than its summary."""
    disk = extract.raw_disk(image, scratch)
    faults = []
    for volume in image.volumes:
        alone = os.path.join(scratch, f"volume-{volume.number}.img")
        with open(disk, "rb") as f, open(alone, "wb") as out:
            f.seek(volume.offset)
            out.write(f.read(volume.size))
        status, text = run_status("fsck.fat", "-n", alone)
        lines = [line for line in text.splitlines()
                 if line.strip() and not line.startswith("fsck.fat ")
                 and not line.startswith(alone + ":")]
        if status or lines:
            faults.append(f"volume {volume.number}: fsck.fat -n ended with {status}: "
                          + " / ".join(lines[:6]))
        os.remove(alone)
    return faults


def changed_offsets(original, changed):
    """cmp -l of the two files: the offsets (from 0) whose bytes differ, over
    the length both have; and cmp's word when one is shorter (else "")."""
    done = subprocess.run(["cmp", "-l", original, changed], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=ENV)
    offsets = [int(line.split()[0]) - 1 for line in done.stdout.decode().splitlines()]
    return offsets, done.stderr.decode().strip()


def outside_blocks(image, offsets):
    """The offsets that lie outside every target's 43-byte block."""
    blocks = [(t.block_offset, t.block_offset + BLOCK_SIZE) for t in image.targets]
    return [o for o in offsets if not any(a <= o < b for a, b in blocks)]


def image_faults(original, image):
    """The image file against a copy of it from before the run: the same
    length, and no byte changed outside the targets' blocks."""
    offsets, shorter = changed_offsets(original, image.path)
    faults = [f"cmp: {shorter}"] if shorter else []
    stray = outside_blocks(image, offsets)
    if stray:
        faults.append(f"{len(stray)} bytes changed outside the blocks, the first at "
                      + ", ".join(str(o) for o in stray[:8]))
    return faults


def customized_faults(original, image, target, expected, scratch):
    """One target customized in place, against a copy of the image from before
    the run: mcopy gives back the expected file, mdir the stamp it had,
    fsck.fat -n finds every volume clean, and cmp finds changed exactly the
    bytes of the block in which the expected file differs from the one put in."""
    faults = []
    if file_bytes(image, target, scratch) != expected:
        faults.append("mcopy gives back other bytes than the customizer makes of the file alone")
    if file_stamp(image, target, scratch) != target.stamp:
        faults.append("the file's DOS date and time changed")
    faults += fsck_faults(image, scratch)
    offsets, shorter = changed_offsets(original, image.path)
    if shorter:
        faults.append(f"cmp: {shorter}")
    wanted = [target.block_offset + i - BLOCK for i in range(BLOCK, BLOCK + BLOCK_SIZE)
              if expected[i] != target.content[i]]
    if offsets != wanted:
        faults.append(f"cmp finds changed {len(offsets)} bytes, from {offsets[:1]}, "
                      f"not the {len(wanted)} from {wanted[:1]}")
    return faults
