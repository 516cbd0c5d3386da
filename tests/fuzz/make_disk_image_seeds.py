#!/usr/bin/env python3
"""The seeds of the disk-image fuzzer (tests/fuzz/disk_image_fuzz.cpp), one for
each container and table kind, from images that real tools make: mkfs.fat,
mformat, mmd and mcopy for the volumes, sfdisk for the MBR, qemu-img for the
VHDs, the builders of tests/e2e/images for the PC-98 table, HDI, NHD, FDI and
D88 (see its FORMATS.md); and the toolkit's damaged images (a chain that
loops, an EBR chain that loops, a partition past the disk's end). The files
in them are mostly zeros, so that each seed stays a few KiB: a seed is the
image's bytes that are not zero, in pieces, over zeros.

usage: tests/fuzz/make_disk_image_seeds.py [FOLDER]   (tests/fuzz/seeds/disk_image)

A seed: 11 bytes of header (80h: the path follows as text; the volume, 0 for
any; how the length is chosen, 0: 12,272, 1: the found file's own, 2: the
next two bytes; those two bytes; the image's size in six bytes), the path and
a 0 byte, then pieces: the offset in units of 16 bytes (4 bytes), the count
(2 bytes), the bytes (tests/support/sparse_image.hpp reads them).
"""

import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

from images import containers, damage, fat, mbr, pc98, raw  # noqa: E402
from images.place import File, put_files  # noqa: E402
from images.records import Image, Volume  # noqa: E402
from images.tools import missing, run, stamped_file  # noqa: E402

# A target of the right length and version, zeros elsewhere.
TARGET = bytearray(12272)
TARGET[477:481] = b"1.32"
TARGET = bytes(TARGET)
STAMP = "1994-03-14 13:32:46"


def kav(volume, path):
    return File(volume, path, TARGET, STAMP)


def note(volume, path, text):
    return File(volume, path, text.encode() + b"\r\n", "1993-05-01 12:00:00", target=False)


def fragmented(folder, name="fragmented"):
    """As raw.fragmented makes it (a FAT12 volume of one-sector clusters, here 64 KiB
    filled with one-cluster files, every other one deleted, KAV.EXE copied
    into the holes), with fillers of one byte, so that the clusters stay
    zeros but for it."""
    path = os.path.join(folder, name + ".img")
    fat.mkfs(path, 12, 512, 64, extra=("-r", "128"))
    count = fat.free_bytes(path, 0) // 512
    fillers = os.path.join(folder, name + ".fill")
    os.mkdir(fillers)
    sources = [stamped_file(fillers, f"F{i:03}.TXT", b"F", "1993-05-01 12:00:00")
               for i in range(count)]
    run("mcopy", "-m", "-i", path, *sources, "::/", clocked=True)
    run("mdel", "-i", path, *[f"::/F{i:03}.TXT" for i in range(0, count, 2)])
    volumes = (Volume(1, 0, 64 * 1024, 12, 512, "whole disk"),)
    image = Image(path, "raw", volumes, put_files(path, volumes, [kav(1, "/KAV.EXE")], folder))
    clusters = image.targets[0].clusters
    if all(b == a + 1 for a, b in zip(clusters, clusters[1:])):
        raise RuntimeError(f"{path}: KAV.EXE is contiguous: {clusters}")
    return image


GAP = 32  # zeros shorter than this stay inside a piece


def pieces(data):
    """The runs of bytes that are not zero, each from a 16-byte boundary."""
    found = []
    at = 0
    size = len(data)
    while at < size:
        while at < size and data[at] == 0:
            at += 1
        if at >= size:
            break
        start = at - at % 16
        end = at
        while end < size:
            if data[end] != 0:
                end += 1
                continue
            zeros = end
            while zeros < size and data[zeros] == 0 and zeros - end < GAP:
                zeros += 1
            if zeros - end >= GAP or zeros >= size:
                break
            end = zeros
        while end - start > 0xFFFF:
            found.append((start, data[start:start + 0xFFF0]))
            start += 0xFFF0
        found.append((start, data[start:end]))
        at = end
    return found


def seed(path, image_path, inner_path, volume=0, own_length=False):
    with open(image_path, "rb") as f:
        data = f.read()
    header = bytes([0x80, volume, 1 if own_length else 0, 0, 0]) + len(data).to_bytes(6, "little")
    body = inner_path.encode() + b"\0"
    for offset, run in pieces(data):
        body += struct.pack("<IH", offset // 16, len(run)) + run
    with open(path, "wb") as f:
        f.write(header + body)
    return len(header) + len(body)


def main():
    if missing():
        print("the tools are missing:", ", ".join(missing()))
        return 1
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "seeds", "disk_image")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        fat12 = raw.superfloppy(work, "fat12", 12, 512, 160,
                                [kav(1, "/KAV.EXE"), note(1, "/TOOLS/Read me first.txt", "Long")])
        fat16 = raw.superfloppy(work, "fat16", 16, 512, 2200,
                                [kav(1, "/Tree Tools/KAV.EXE")])
        fat16k = raw.superfloppy(work, "fat16-2048", 16, 2048, 8400, [kav(1, "/TOOLS/KAV.EXE")])
        fat32 = raw.superfloppy(work, "fat32", 32, 512, 34000,
                                [kav(1, "/Program Files/Tree Tools/KAV.EXE")])
        scattered = fragmented(work)
        ibm = mbr.ibm_disk(work, [note(1, "/AUTOEXEC.BAT", "PATH C:\\DOS"), kav(2, "/UTIL/KAV.EXE"),
                                  note(3, "/DATA/NOTES.TXT", "Drive E")])
        disk98 = pc98.pc98_disk(work, [note(1, "/AUTOEXEC.BAT", "PATH A:\\DOS"),
                                       kav(2, "/BIN/KAV.EXE")])
        small = dict(cylinders=10, heads=2, sectors=8, sector_size=512)
        floppy = raw.superfloppy(work, "floppy", 12, 512, 80, [kav(1, "/KAV.EXE")])
        made = {
            "fat12": (fat12, "\\KAV.EXE"),
            "fat12-long-name": (fat12, "/tools/READ ME FIRST.TXT"),
            "fat16": (fat16, "/Tree Tools/KAV.EXE"),
            "fat16-2048": (fat16k, "\\TOOLS\\KAV.EXE"),
            "fat32": (fat32, "/Program Files/Tree Tools/KAV.EXE"),
            "fragmented": (scattered, "KAV.EXE"),
            "mbr": (ibm, "\\UTIL\\KAV.EXE"),
            "pc98": (disk98, "\\BIN\\KAV.EXE"),
            "hdi": (containers.hdi(disk98, pc98.GEOMETRY), "\\BIN\\KAV.EXE"),
            "nhd": (containers.nhd(disk98, pc98.GEOMETRY), "\\BIN\\KAV.EXE"),
            "fdi": (containers.fdi(floppy, small, name="floppy.fdi"), "\\KAV.EXE"),
            "d88": (containers.d88(floppy, small, "2DD", "floppy.d88", step=3), "\\KAV.EXE"),
            "vhd-fixed": (containers.vhd(ibm, "fixed"), "\\UTIL\\KAV.EXE"),
            "vhd-dynamic": (containers.vhd(ibm, "dynamic"), "\\UTIL\\KAV.EXE"),
            "qcow2": (containers.qcow2(floppy, name="floppy.qcow2"), "\\KAV.EXE"),
            "chain-loop": (damage.fat_chain(scattered, "loop", work), "\\KAV.EXE"),
            "ebr-loop": (damage.ebr_loop(ibm, work), "\\UTIL\\KAV.EXE"),
            "partition-past-end": (damage.partition_past_end(ibm, work), "\\UTIL\\KAV.EXE"),
        }
        for name, (image, inner) in made.items():
            size = seed(os.path.join(out, name), image.path, inner, own_length="long" in name)
            print(f"{name}: {size} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
