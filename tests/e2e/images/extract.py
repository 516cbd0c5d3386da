"""Readers of the container formats, apart from the builders: each gives back
the raw disk a container holds (for the mtools checks, which read raw
volumes only) and says where a byte of that disk lies in the container
file. Layouts as FORMATS.md gives them."""

import json
import os
import struct
from dataclasses import dataclass

from .tools import run

# --- HDI and FDI (Anex86): a header of eight little-endian dwords ----------

HDI_FIELDS = ("reserved", "type", "header_size", "data_size", "sector_size", "sectors",
              "surfaces", "cylinders")


def anex86_header(path):
    """The eight dwords of an HDI or FDI header, by name."""
    with open(path, "rb") as f:
        return dict(zip(HDI_FIELDS, struct.unpack("<8I", f.read(32))))


# --- NHD (T98-Next) ---------------------------------------------------------

NHD_MAGIC = b"T98HDDIMAGE.R0\0"


def nhd_header(path):
    with open(path, "rb") as f:
        raw = f.read(0x120)
    header_size, cylinders, surfaces, sectors, sector_size = struct.unpack_from(
        "<IIHHH", raw, 0x110)
    return dict(magic=raw[:16], comment=raw[16:0x110].rstrip(b"\0"), header_size=header_size,
                cylinders=cylinders, surfaces=surfaces, sectors=sectors, sector_size=sector_size)


# --- D88 ---------------------------------------------------------------------

D88_HEADER = 0x2B0
D88_TRACKS = 164


@dataclass(frozen=True)
class D88Sector:
    c: int
    h: int
    r: int
    n: int
    count: int  # sectors in its track
    density: int
    deleted: int
    status: int
    size: int
    data_offset: int  # where its data lie in the file


def d88_header(path):
    with open(path, "rb") as f:
        raw = f.read(D88_HEADER)
    return dict(name=raw[:17].split(b"\0")[0], protect=raw[0x1A], media=raw[0x1B],
                disk_size=struct.unpack_from("<I", raw, 0x1C)[0],
                tracks=struct.unpack_from(f"<{D88_TRACKS}I", raw, 0x20))


def d88_sectors(path):
    """Every sector record, track by track as the track table points to them,
    each record read from its own 16-byte header (so in the order stored)."""
    header = d88_header(path)
    with open(path, "rb") as f:
        data = f.read()
    sectors = []
    for start in header["tracks"]:
        if not start:
            continue
        at, left = start, None
        while left is None or left:
            c, h, r, n, count, density, deleted, status, size = struct.unpack_from(
                "<BBBBHBBB5xH", data, at)
            sectors.append(D88Sector(c, h, r, n, count, density, deleted, status, size, at + 16))
            left = (count if left is None else left) - 1
            at += 16 + size
    return sectors


def d88_geometry(sectors):
    heads = max(s.h for s in sectors) + 1
    per_track = max(s.count for s in sectors)
    return heads, per_track, 128 << sectors[0].n


def d88_place(sectors):
    """(c, h, r) -> where the sector's data lie, found by each record's C/H/R."""
    return {(s.c, s.h, s.r): s.data_offset for s in sectors}


# --- VHD (big-endian) --------------------------------------------------------

VHD_TYPES = {2: "fixed", 3: "dynamic", 4: "differencing"}


def vhd_footer(path):
    with open(path, "rb") as f:
        f.seek(-512, os.SEEK_END)
        raw = f.read(512)
    (cookie, features, version, data_offset, stamp, creator, creator_version, host, original,
     current, cylinders, heads, sectors, disk_type, checksum) = struct.unpack_from(
        ">8sIIQI4sI4sQQHBBII", raw)
    return dict(cookie=cookie, version=version, data_offset=data_offset, creator=creator,
                original_size=original, current_size=current, geometry=(cylinders, heads, sectors),
                type=VHD_TYPES.get(disk_type, disk_type), checksum=checksum,
                checksum_ok=checksum == (~sum(raw[:64] + b"\0\0\0\0" + raw[68:]) & 0xFFFFFFFF))


def vhd_dynamic(path, footer):
    with open(path, "rb") as f:
        f.seek(footer["data_offset"])
        raw = f.read(1024)
    cookie, _, table_offset, version, entries, block_size = struct.unpack_from(">8sQQIII", raw)
    with open(path, "rb") as f:
        f.seek(table_offset)
        bat = struct.unpack(f">{entries}I", f.read(4 * entries))
    bitmap = (block_size // 512 // 8 + 511) // 512 * 512
    return dict(cookie=cookie, table_offset=table_offset, entries=entries, block_size=block_size,
                bat=bat, bitmap=bitmap)


UNUSED = 0xFFFFFFFF


# --- the raw disk, and where its bytes lie ------------------------------------

def data_start(path, format):
    """For the formats that hold the disk in one run: where it starts."""
    if format in ("hdi", "fdi"):
        return anex86_header(path)["header_size"]
    if format == "nhd":
        return nhd_header(path)["header_size"]
    return 0


def file_offset(path, format, raw_offset):
    """Where byte raw_offset of the disk lies in the image file at path."""
    if format in ("raw", "mbr", "pc98", "hdi", "fdi", "nhd"):
        return data_start(path, format) + raw_offset
    if format == "d88":
        sectors = d88_sectors(path)
        heads, per_track, size = d88_geometry(sectors)
        sector, within = divmod(raw_offset, size)
        track, index = divmod(sector, per_track)
        return d88_place(sectors)[(track // heads, track % heads, index + 1)] + within
    if format == "vhd":
        footer = vhd_footer(path)
        if footer["type"] == "fixed":
            return raw_offset
        dynamic = vhd_dynamic(path, footer)
        block, within = divmod(raw_offset, dynamic["block_size"])
        sector = dynamic["bat"][block]
        return None if sector == UNUSED else sector * 512 + dynamic["bitmap"] + within
    if format == "qcow2":
        return qemu_offset(path, "qcow2", raw_offset)
    raise ValueError(format)


def qemu_offset(path, format, raw_offset):
    """Where qemu-img map says the byte lies in the file."""
    for extent in json.loads(run("qemu-img", "map", "-f", format, "--output=json", path)):
        if extent["start"] <= raw_offset < extent["start"] + extent["length"]:
            return extent["offset"] + raw_offset - extent["start"] if extent.get("data") else None
    return None


def disk_bytes(path, format):
    """The raw disk a container holds, as bytes."""
    with open(path, "rb") as f:
        data = f.read()
    if format in ("raw", "mbr", "pc98"):
        return data
    if format in ("hdi", "fdi"):
        header = anex86_header(path)
        return data[header["header_size"]:header["header_size"] + header["data_size"]]
    if format == "nhd":
        h = nhd_header(path)
        size = h["cylinders"] * h["surfaces"] * h["sectors"] * h["sector_size"]
        return data[h["header_size"]:h["header_size"] + size]
    if format == "d88":
        sectors = d88_sectors(path)
        heads, per_track, size = d88_geometry(sectors)
        disk = bytearray(len(sectors) * size)
        for s in sectors:
            at = ((s.c * heads + s.h) * per_track + s.r - 1) * size
            disk[at:at + size] = data[s.data_offset:s.data_offset + s.size]
        return bytes(disk)
    if format == "vhd":
        footer = vhd_footer(path)
        if footer["type"] == "fixed":
            return data[:footer["current_size"]]
        dynamic = vhd_dynamic(path, footer)
        block_size = dynamic["block_size"]
        disk = bytearray(footer["current_size"])
        for block, sector in enumerate(dynamic["bat"]):
            if sector != UNUSED:
                start = sector * 512 + dynamic["bitmap"]
                piece = data[start:start + block_size][:len(disk) - block * block_size]
                disk[block * block_size:block * block_size + len(piece)] = piece
        return bytes(disk)
    raise ValueError(format)


def raw_disk(image, folder):
    """A file holding the raw disk of an Image: the image itself when it is
    raw, else the disk extracted into folder (qcow2 by qemu-img convert)."""
    if image.format in ("raw", "mbr", "pc98"):
        return image.path
    out = os.path.join(folder, os.path.basename(image.path) + ".raw")
    if image.format == "qcow2":
        run("qemu-img", "convert", "-f", "qcow2", "-O", "raw", image.path, out)
        return out
    with open(out, "wb") as f:
        f.write(disk_bytes(image.path, image.format))
    return out
