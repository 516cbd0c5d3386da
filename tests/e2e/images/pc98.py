"""The PC-98 hard disk: its IPL in sector 0, its partition table in sector 1,
and two FAT volumes with 1,024-byte logical sectors on a disk of 512-byte
sectors, as most PC-98 disk images have them."""

import os
import struct
from dataclasses import dataclass

from . import fat
from .place import put_files
from .records import Image, Volume

# The disk: 100 cylinders, 8 heads, 17 sectors of 512 bytes (6,963,200 bytes).
GEOMETRY = dict(cylinders=100, heads=8, sectors=17, sector_size=512)
LOGICAL = 1024  # the FAT volumes' bytes per sector


@dataclass(frozen=True)
class Entry:
    """One 32-byte entry of the table (all little-endian): 00h mid (bit 7:
    bootable; 20h: a DOS partition), 01h sid (bit 7: active; low 7 bits the
    system: 01h FAT12, 11h or 21h FAT16, 61h FAT32), 02h two bytes of zero,
    04h the IPL's sector, 05h head, 06h cylinder (word), 08h the start's
    sector, 09h head, 0Ah cylinder (word), 0Ch the last sector's sector, 0Dh
    head, 0Eh cylinder (word), 10h the name, 16 bytes padded with blanks.
    Sectors count from 0; the last sector is inside the partition."""
    mid: int
    sid: int
    start: tuple  # (cylinder, head, sector)
    end: tuple
    name: bytes

    def encode(self):
        (sc, sh, ss), (ec, eh, es) = self.start, self.end
        return struct.pack("<BBHBBHBBHBBH16s", self.mid, self.sid, 0, ss, sh, sc, ss, sh, sc,
                           es, eh, ec, self.name.ljust(16))

    @staticmethod
    def decode(raw):
        mid, sid, _, _, _, _, ss, sh, sc, es, eh, ec, name = struct.unpack("<BBHBBHBBHBBH16s", raw)
        return Entry(mid, sid, (sc, sh, ss), (ec, eh, es), name)


def lba(chs, geometry=GEOMETRY):
    cylinder, head, sector = chs
    return (cylinder * geometry["heads"] + head) * geometry["sectors"] + sector


# The two partitions: whole cylinders, the first bootable.
ENTRIES = (
    Entry(0xA0, 0x81, (1, 0, 0), (20, 7, 16), b"MS-DOS 6.20".ljust(16)),
    Entry(0x20, 0xA1, (21, 0, 0), (99, 7, 16), b"MS-DOS 6.20".ljust(16)),
)
FATS = (12, 16)


def ipl():
    """Sector 0: a made-up IPL: a short jump over the "IPL1" mark at offset 4
    (by which PC-98 disks are told from IBM PC ones), a halt loop, and 55h AAh
    in its last two bytes. No "FAT" anywhere, as there is no BPB."""
    sector = bytearray(GEOMETRY["sector_size"])
    sector[0:12] = b"\xEB\x0A\x90\x90IPL1\x00\x00\x00\x00"
    sector[12:15] = b"\xF4\xEB\xFD"  # hlt; jmp back to it
    sector[-2:] = b"\x55\xAA"
    return bytes(sector)


def table(entries=ENTRIES):
    """Sector 1: the entries, then zeros (16 entries fill a 512-byte sector)."""
    return b"".join(e.encode() for e in entries).ljust(GEOMETRY["sector_size"], b"\0")


def read_table(disk, sector_size=512):
    """The used entries of a PC-98 table, in order (an entry of all zeros is unused)."""
    with open(disk, "rb") as f:
        f.seek(sector_size)
        raw = f.read(sector_size)
    entries = [raw[i:i + 32] for i in range(0, min(len(raw), 512), 32)]
    return [Entry.decode(e) for e in entries if e[:2] != b"\0\0"]


def pc98_disk(folder, files, name="pc98"):
    g = GEOMETRY
    path = os.path.join(folder, name + ".img")
    with open(path, "wb") as f:
        f.write(ipl() + table())
        f.truncate(g["cylinders"] * g["heads"] * g["sectors"] * g["sector_size"])
    volumes = []
    for number, (entry, fat_type) in enumerate(zip(ENTRIES, FATS), 1):
        offset = lba(entry.start) * g["sector_size"]
        size = (lba(entry.end) + 1) * g["sector_size"] - offset
        # -g: mkfs.fat would cut the volume to whole tracks of its own geometry
        fat.mkfs(path, fat_type, LOGICAL, size // 1024, offset=offset, label=f"PC98 HD {number}",
                 serial=f"980000{number:02}",
                 extra=("-h", str(offset // LOGICAL), "-g", f"{g['heads']}/{g['sectors']}"))
        volumes.append(Volume(number, offset, size, fat_type, LOGICAL, f"PC-98 entry {number}"))
    volumes = tuple(volumes)
    return Image(path, "pc98", volumes, put_files(path, volumes, files, folder))
