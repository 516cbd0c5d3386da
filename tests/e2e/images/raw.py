"""FAT volumes with no partition table ("superfloppies"), the PC-98 2HD
floppy and the IBM PC 2DD floppy, each a raw image file."""

import os
import shutil

from . import fat
from .place import kav, put_files
from .records import Image, Volume
from .tools import drive, run, stamped_file


def superfloppy(folder, name, fat_type, sector_size, kib, files, cluster=1):
    """mkfs.fat -F fat_type -S sector_size on a new file of kib KiB (sparse), then the files."""
    path = os.path.join(folder, name + ".img")
    fat.mkfs(path, fat_type, sector_size, kib, cluster=cluster)
    volumes = (Volume(1, 0, kib * 1024, fat_type, sector_size, "whole disk"),)
    return Image(path, "raw", volumes, put_files(path, volumes, files, folder))


def fragmented(folder, name="fragmented"):
    """A FAT12 volume of one-sector clusters filled with one-cluster files, every
    other one deleted, and then KAV.EXE copied in: it can only take the holes.
    Refuses to hand back a KAV.EXE whose chain mshowfat shows contiguous."""
    path = os.path.join(folder, name + ".img")
    fat.mkfs(path, 12, 512, 200, extra=("-r", "512"))
    count = fat.free_bytes(path, 0) // 512
    fillers = os.path.join(folder, name + ".fill")
    os.mkdir(fillers)
    sources = [stamped_file(fillers, f"F{i:03}.TXT", bytes([0x41 + i % 26]) * 512,
                            "1993-05-01 12:00:00") for i in range(count)]
    run("mcopy", "-m", "-i", path, *sources, "::/", clocked=True)
    if fat.free_bytes(path, 0):
        raise RuntimeError(f"{path}: the fillers left room")
    run("mdel", "-i", path, *[f"::/F{i:03}.TXT" for i in range(0, count, 2)])
    shutil.rmtree(fillers)
    volumes = (Volume(1, 0, 200 * 1024, 12, 512, "whole disk"),)
    targets = put_files(path, volumes, [kav(1, "/KAV.EXE")], folder)
    clusters = targets[0].clusters
    if all(b == a + 1 for a, b in zip(clusters, clusters[1:])):
        raise RuntimeError(f"{path}: KAV.EXE is contiguous: {clusters}")
    return Image(path, "raw", volumes, targets)


# The PC-98 2HD floppy: 77 cylinders, 2 heads, 8 sectors of 1,024 bytes
# (1,261,568 bytes), and the BPB its MS-DOS formats: 1,024 bytes a sector,
# 1 sector a cluster, 1 reserved sector, 2 FATs of 2 sectors, 192 root
# entries, 1,232 sectors, media FEh, 8 sectors a track, 2 heads, none hidden.
PC98_2HD = dict(cylinders=77, heads=2, sectors=8, sector_size=1024)


def pc98_2hd(folder, files, name="pc98-2hd"):
    path = os.path.join(folder, name + ".img")
    fat.mkfs(path, 12, 1024, 1232, label="PC98 2HD",
             extra=("-R", "1", "-f", "2", "-r", "192", "-M", "0xFE", "-g", "2/8", "-h", "0"))
    volumes = (Volume(1, 0, 1261568, 12, 1024, "whole disk"),)
    return Image(path, "raw", volumes, put_files(path, volumes, files, folder))


# The IBM PC 2DD floppy, 720 KiB: 80 cylinders, 2 heads, 9 sectors of 512
# bytes, as mformat -f 720 lays it out.
IBM_2DD = dict(cylinders=80, heads=2, sectors=9, sector_size=512)


def ibm_2dd(folder, files, name="ibm-2dd"):
    path = os.path.join(folder, name + ".img")
    run("mformat", "-C", "-f", "720", "-N", "19960720", "-v", "IBM 2DD", "-i", drive(path), "::",
        clocked=True)
    volumes = (Volume(1, 0, 737280, 12, 512, "whole disk"),)
    return Image(path, "raw", volumes, put_files(path, volumes, files, folder))
