"""Containers around a raw disk already made: HDI, NHD and FDI (a header,
then the disk), D88 (the disk cut into sector records, stored out of order),
VHD (fixed and dynamic, by qemu-img) and qcow2 (by qemu-img, a format the
customizer must refuse). Each builder takes the raw disk's Image and gives
the container's, every KAV.EXE's block_offset mapped into the new file by
the readers of extract.py."""

import dataclasses
import os
import struct

from . import extract
from .records import Image
from .tools import run


def _wrapped(raw, path, format, **more):
    """The container's Image: raw's volumes, its targets' offsets mapped."""
    targets = tuple(dataclasses.replace(t, block_offset=extract.file_offset(path, format,
                                                                             t.raw_offset))
                    for t in raw.targets)
    return Image(path, format, raw.volumes, targets, inner=raw.format, **more)


def _disk(raw):
    with open(raw.path, "rb") as f:
        return f.read()


def _write(path, *parts):
    with open(path, "wb") as f:
        for part in parts:
            f.write(part)
    return path


def anex86_header(kind, size, geometry):
    """The 32 bytes that open an HDI or FDI header (eight little-endian
    dwords: reserved, type, header size, data size, sector size, sectors,
    surfaces, cylinders), padded with zeros to the header size, 4,096."""
    g = geometry
    fields = (0, kind, 4096, size, g["sector_size"], g["sectors"], g["heads"], g["cylinders"])
    return struct.pack("<8I", *fields).ljust(4096, b"\0")


def hdi(raw, geometry, name="pc98.hdi", kind=0):
    disk = _disk(raw)
    path = _write(os.path.join(os.path.dirname(raw.path), name),
                  anex86_header(kind, len(disk), geometry), disk)
    return _wrapped(raw, path, "hdi")


# FDI's type of a 2HD (1.2 MB) floppy.
FDI_2HD = 0x90


def fdi(raw, geometry, name="pc98-2hd.fdi"):
    disk = _disk(raw)
    path = _write(os.path.join(os.path.dirname(raw.path), name),
                  anex86_header(FDI_2HD, len(disk), geometry), disk)
    return _wrapped(raw, path, "fdi")


def nhd_header(geometry, comment=b"zedezuv test disk"):
    """512 bytes: the signature "T98HDDIMAGE.R0" and a NUL (16 bytes), a
    comment (256 bytes), then little-endian: header size (dword, 512),
    cylinders (dword), surfaces (word), sectors (word), sector size (word),
    and zeros."""
    g = geometry
    return (extract.NHD_MAGIC.ljust(16, b"\0") + comment.ljust(256, b"\0")
            + struct.pack("<IIHHH", 512, g["cylinders"], g["heads"], g["sectors"],
                          g["sector_size"])).ljust(512, b"\0")


def nhd(raw, geometry, name="pc98.nhd"):
    path = _write(os.path.join(os.path.dirname(raw.path), name), nhd_header(geometry), _disk(raw))
    return _wrapped(raw, path, "nhd")


# D88's media byte, by the kind of floppy.
D88_MEDIA = {"2D": 0x00, "2DD": 0x10, "2HD": 0x20}


def stored_order(track, count, step):
    """The order a track's sectors (R, from 1) are stored in: interleaved by
    step, and turned by the track's number, so no two tracks alike."""
    order = [1 + (i * step) % count for i in range(count)]
    turn = track % count
    return order[turn:] + order[:turn]


def d88(raw, geometry, media, name, step=3, disk_name=b"ZEDEZUV TEST"):
    """The raw floppy as a D88: the 0x2B0-byte header (the name, the write
    protect flag 00h, the media byte, the whole file's size, 164 track
    offsets), then each track as a run of records, each a 16-byte header (C,
    H, R, N, the track's sector count as a word, density 00h, deleted mark
    00h, status 00h, 5 reserved bytes, the data's size as a word) and its
    data, in stored_order."""
    g = geometry
    disk = _disk(raw)
    size = g["sector_size"]
    n = size.bit_length() - 8  # 128 << n
    tracks = g["cylinders"] * g["heads"]
    body = bytearray()
    offsets = []
    for track in range(tracks):
        offsets.append(extract.D88_HEADER + len(body))
        c, h = divmod(track, g["heads"])
        for r in stored_order(track, g["sectors"], step):
            at = (track * g["sectors"] + r - 1) * size
            body += struct.pack("<BBBBHBBB5xH", c, h, r, n, g["sectors"], 0, 0, 0, size)
            body += disk[at:at + size]
    total = extract.D88_HEADER + len(body)
    header = (disk_name[:16].ljust(17, b"\0") + bytes(9) + bytes([0, D88_MEDIA[media]])
              + struct.pack("<I", total)
              + struct.pack(f"<{extract.D88_TRACKS}I",
                            *offsets, *[0] * (extract.D88_TRACKS - tracks)))
    path = _write(os.path.join(os.path.dirname(raw.path), name), header, body)
    return _wrapped(raw, path, "d88", subformat=media)


def vhd(raw, subformat, name=None):
    """qemu-img convert -O vpc -o subformat=fixed|dynamic. qemu-img rounds
    the disk up to a size its CHS geometry can state: the disk in the VHD is
    the raw disk followed by zeros. It stamps the footer with the time and a
    random unique id: both are set to fixed values here (in the footer and,
    in a dynamic VHD, its copy at offset 0), the checksum made anew."""
    path = os.path.join(os.path.dirname(raw.path), name or f"mbr-{subformat}.vhd")
    run("qemu-img", "convert", "-f", "raw", "-O", "vpc", "-o", f"subformat={subformat}",
        raw.path, path)
    size = os.path.getsize(path)
    for at in [size - 512] + ([0] if subformat == "dynamic" else []):
        with open(path, "r+b") as f:
            f.seek(at)
            footer = bytearray(f.read(512))
            footer[24:28] = struct.pack(">I", VHD_STAMP)
            footer[68:84] = VHD_ID
            footer[64:68] = bytes(4)
            footer[64:68] = struct.pack(">I", ~sum(footer) & 0xFFFFFFFF)
            f.seek(at)
            f.write(footer)
    return _wrapped(raw, path, "vhd", subformat=subformat)


# The footer's time (seconds since 2000-01-01 00:00 UTC: 1994 would not fit)
# and unique id, fixed.
VHD_STAMP = 0
VHD_ID = bytes.fromhex("4b415631333200000000000000000001")


def qcow2(raw, name="mbr.qcow2"):
    path = os.path.join(os.path.dirname(raw.path), name)
    run("qemu-img", "convert", "-f", "raw", "-O", "qcow2", raw.path, path)
    return _wrapped(raw, path, "qcow2")
