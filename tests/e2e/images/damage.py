"""Damaged and hostile images, each made from a good one by changing a few
bytes (or cutting it short) and carrying the Fault that names them. The
record's volumes and targets are the good image's: where the target was."""

import dataclasses
import os
import struct

from . import extract, fat
from .records import BLOCK, Fault
from .tools import copy, read_bytes, write_bytes


def _damaged(good, name, folder, changes, what, volume=None):
    """A copy of the good image with each (offset, new bytes) written."""
    path = copy(good.path, os.path.join(folder, name + os.path.splitext(good.path)[1]))
    done = []
    for offset, now in changes:
        done.append((offset, read_bytes(path, offset, len(now)), now))
        write_bytes(path, offset, now)
    return dataclasses.replace(good, path=path, fault=Fault(name, what, tuple(done), None, volume))


# How a chain is broken, at the link into the cluster that holds byte 11,519.
CHAIN_FAULTS = {
    "loop": "points back to the file's first cluster",
    "outside": "points to the first cluster number past the volume's last",
    "short": "ends the chain, so the file has fewer clusters than 12,272 bytes need",
}


def fat_chain(good, how, folder, name=None):
    """The first target's chain broken at the cluster before the one holding
    its byte 11,519, in every FAT copy. A raw image only."""
    target = good.targets[0]
    volume = good.volume(target.volume)
    bpb = fat.read_bpb(good.path, volume.offset)
    link = BLOCK // (bpb.sector_size * bpb.cluster_sectors) - 1
    cluster = target.clusters[link]
    value = {"loop": target.clusters[0], "outside": bpb.clusters + 2,
             "short": fat.end_of_chain(bpb)}[how]
    changes = []
    for copy_number in range(bpb.fats):
        at, size = fat.entry_place(bpb, copy_number, cluster)
        raw = read_bytes(good.path, volume.offset + at, size)
        changes.append((volume.offset + at, fat.entry_bytes(bpb, raw, cluster, value)))
    what = (f"{target.path}: the FAT entry of cluster {cluster} (its cluster #{link}) "
            f"{CHAIN_FAULTS[how]} ({value:#x})")
    return _damaged(good, name or f"chain-{how}", folder, changes, what, volume.number)


BPB_FIELDS = {"bytes per sector": (0x0B, 2), "sectors per cluster": (0x0D, 1)}


def bpb_zero(good, field, number, folder, name):
    """A BPB field of volume `number` set to zero (a raw image: mbr or raw)."""
    volume = good.volume(number)
    at, size = BPB_FIELDS[field]
    return _damaged(good, name, folder, [(volume.offset + at, bytes(size))],
                    f"volume {number}: the BPB's {field} is 0", number)


MBR_ENTRIES = 446


def partition_past_end(good, folder, name="partition-past-end"):
    """The MBR's first entry (C:) made to start 2,048 sectors past the end
    of the disk; its size kept."""
    disk_sectors = os.path.getsize(good.path) // 512
    start = disk_sectors + 2048
    return _damaged(good, name, folder, [(MBR_ENTRIES + 8, struct.pack("<I", start))],
                    f"the MBR's entry 1 starts at sector {start}, the disk has {disk_sectors}", 1)


def ebr_chain(path):
    """The EBRs' sector numbers along the chain, and whether it loops."""
    entry = read_bytes(path, MBR_ENTRIES, 64)
    extended = next(struct.unpack_from("<I", entry, 16 * i + 8)[0] for i in range(4)
                    if entry[16 * i + 4] in (0x05, 0x0F))
    seen, ebr = [], extended
    while ebr not in seen:
        seen.append(ebr)
        link = read_bytes(path, ebr * 512 + MBR_ENTRIES + 16, 16)
        if link[4] not in (0x05, 0x0F):
            return seen, False
        ebr = extended + struct.unpack_from("<I", link, 8)[0]
    return seen, True


def ebr_loop(good, folder, name="ebr-loop"):
    """The last EBR's second entry made a link back to the first EBR (type 05h,
    start 0 from the extended partition's start)."""
    chain, _ = ebr_chain(good.path)
    last = chain[-1]
    size = struct.unpack_from("<I", read_bytes(good.path, chain[0] * 512 + MBR_ENTRIES + 16, 16),
                              12)[0]
    link = bytes([0, 0, 0, 0, 0x05, 0, 0, 0]) + struct.pack("<II", 0, size or 1)
    return _damaged(good, name, folder, [(last * 512 + MBR_ENTRIES + 16, link)],
                    f"the EBR at sector {last} links back to the EBR at sector {chain[0]}")


def hdi_sector_size(good, folder, name="hdi-sector-size"):
    """The HDI header made to say 2,048 bytes a sector and 2 surfaces (so its
    data size still equals sectors x surfaces x cylinders x sector size),
    where the disk has 512 and its FAT volumes 1,024: a FAT sector can be no
    smaller than the disk's, and sector 1 of such a disk holds no table."""
    header = extract.anex86_header(good.path)
    surfaces = header["surfaces"] * header["sector_size"] // 2048
    return _damaged(good, name, folder, [(16, struct.pack("<I", 2048)),
                                         (24, struct.pack("<I", surfaces))],
                    f"the HDI header says 2048 bytes a sector and {surfaces} surfaces")


def truncated(good, folder, name):
    """The image cut off at the first target's byte 11,519."""
    target = good.targets[0]
    path = copy(good.path, os.path.join(folder, name + os.path.splitext(good.path)[1]))
    with open(path, "r+b") as f:
        f.truncate(target.block_offset)
    what = f"cut to {target.block_offset} bytes, where {target.path}'s block would begin"
    return dataclasses.replace(good, path=path, fault=Fault(name, what, (), target.block_offset,
                                                            target.volume))
