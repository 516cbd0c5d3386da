"""IBM PC disks: an MBR written by sfdisk with a primary FAT16 drive (C:) and
an extended partition holding two logical drives (D:, FAT12, and E:, FAT16)
along its EBR chain; each volume formatted in place at its offset."""

import json
import os

from . import fat
from .place import put_files
from .records import Image, Volume
from .tools import drive, run

SECTOR = 512
DISK_SECTORS = 24576  # 12 MiB

# sfdisk's script: start and size in 512-byte sectors. sfdisk writes each
# logical drive's EBR in the sector before it (the first one at the start
# of the extended partition).
TABLE = """label: dos
label-id: 0x4B415631
unit: sectors

start=2048, size=8192, type=4, bootable
start=10240, size=14336, type=5
start=10272, size=4064, type=1
start=14400, size=10176, type=4
"""

FAT_OF_TYPE = {"1": 12, "4": 16, "6": 16, "e": 16, "b": 32, "c": 32}


def partitions(path):
    """The FAT volumes as sfdisk reads the table back: primaries in slot
    order, then the logical drives along the chain."""
    table = json.loads(run("sfdisk", "-J", path))["partitiontable"]["partitions"]
    volumes = []
    for entry in table:
        if entry["type"] not in FAT_OF_TYPE:
            continue
        slot = int(entry["node"][len(path):])
        kind = "primary" if slot <= 4 else "logical"
        volumes.append(Volume(len(volumes) + 1, entry["start"] * SECTOR, entry["size"] * SECTOR,
                              FAT_OF_TYPE[entry["type"]], SECTOR, f"{kind} {slot}"))
    return tuple(volumes)


def ibm_disk(folder, files, name="mbr"):
    path = os.path.join(folder, name + ".img")
    with open(path, "wb") as f:
        f.truncate(DISK_SECTORS * SECTOR)
    run("sfdisk", "-q", path, input_text=TABLE)
    c, d, e = partitions(path)
    # C: and E: by mkfs.fat at their sector offsets, D: by mformat at its byte offset
    fat.mkfs(path, 16, SECTOR, c.size // 1024, offset=c.offset,
             label="DRIVE C", serial="0000C0C0", extra=("-h", str(c.offset // SECTOR)))
    run("mformat", "-i", drive(path, d.offset), "-T", str(d.size // SECTOR), "-h", "16", "-s", "63",
        "-H", str(d.offset // SECTOR), "-c", "1", "-N", "0000D0D0", "-v", "DRIVE D", "::",
        clocked=True)
    fat.mkfs(path, 16, SECTOR, e.size // 1024, offset=e.offset,
             label="DRIVE E", serial="0000E0E0", extra=("-h", str(e.offset // SECTOR)))
    volumes = (c, d, e)
    return Image(path, "mbr", volumes, put_files(path, volumes, files, folder))
