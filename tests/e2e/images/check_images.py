#!/usr/bin/env python3
"""Builds every image of the catalog in a temporary folder, twice, and checks
each with tools other than the ones that made it: mdir lists each KAV.EXE
with 12,272 bytes and its stamp, mcopy gives it back whole, the offset the
record gives holds its block in the image file, fsck.fat -n passes every
volume, minfo and our own reading of each boot sector agree, each
container's header says what the disk is and its extractor gives the disk
back byte for byte (qemu-img compare and qemu-img map for VHD and qcow2),
and each damaged image carries its fault, in the bytes changed and in what
fsck.fat, sfdisk or mcopy say of it.

usage: check_images.py
Ends with 77, saying what is missing, when a tool is.
"""

import dataclasses
import filecmp
import json
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import images  # noqa: E402
from images import checks, extract, fat, pc98, raw  # noqa: E402
from images.damage import ebr_chain  # noqa: E402
from images.records import BLOCK, BLOCK_SIZE  # noqa: E402
from images.tools import read_bytes, run, run_status, write_bytes  # noqa: E402
from cases import made_up_target  # noqa: E402
from tally import Tally  # noqa: E402

TARGET_SIZE = 12272
# A block as a run might write it: 40 columns, 50 rows, "/" and "-", unlike
# both made-up targets' blocks.
NEW_BLOCK = made_up_target(config="00 00 28 32 2F 2D")[BLOCK:BLOCK + BLOCK_SIZE]


def target_faults(image, scratch):
    """Each target: where the record says, in the image file, lie its block's
    43 bytes; mcopy gives back its 12,272 bytes; mdir lists it with its size
    and the stamp the record gives."""
    faults = []
    disk = extract.raw_disk(image, scratch)
    for t in image.targets:
        block = read_bytes(image.path, t.block_offset, BLOCK_SIZE)
        if block != t.content[BLOCK:BLOCK + BLOCK_SIZE]:
            faults.append(f"{t.path}: the image holds {block[:8].hex()}... at {t.block_offset}")
        if read_bytes(disk, t.raw_offset, BLOCK_SIZE) != t.content[BLOCK:BLOCK + BLOCK_SIZE]:
            faults.append(f"{t.path}: the raw disk does not hold the block at {t.raw_offset}")
        if checks.file_bytes(image, t, scratch) != t.content:
            faults.append(f"{t.path}: mcopy gives back other bytes")
        entry, short_path = fat.dir_entry(disk, image.volume(t.volume).offset, t.path)
        if entry[1] != str(TARGET_SIZE) or f"{entry[2]} {entry[3]}" != t.stamp:
            faults.append(f"{t.path}: mdir lists {entry}, not {TARGET_SIZE} bytes of {t.stamp}")
        if short_path != t.short_path or len(t.content) != TARGET_SIZE:
            faults.append(f"{t.path}: its 8.3 path is {short_path}, the record says {t.short_path}")
    if len({t.content for t in image.targets}) != len(image.targets):
        faults.append("two targets hold the same bytes")
    return faults


def patched_faults(image, scratch):
    """What the other tests will do after a run, on a copy with each target's
    block written where its record says (as a customizer would): the copy's
    file, as mcopy gives it, is the target with the new block; its stamp is
    mdir's as before; fsck.fat -n passes; cmp -l finds only the blocks
    changed. And that cmp -l catches a byte written just before or after."""
    run_path = os.path.join(scratch, "run-" + os.path.basename(image.path))
    copy = dataclasses.replace(image, path=run_path)
    shutil.copyfile(image.path, copy.path)
    faults = [] if all(NEW_BLOCK != t.content[BLOCK:BLOCK + BLOCK_SIZE] for t in image.targets) \
        else ["the new block is a target's own"]
    for t in image.targets:
        write_bytes(copy.path, t.block_offset, NEW_BLOCK)
    for t in image.targets:
        want = t.content[:BLOCK] + NEW_BLOCK + t.content[BLOCK + BLOCK_SIZE:]
        if checks.file_bytes(copy, t, scratch) != want:
            faults.append(f"{t.path}: mcopy does not give back the new block")
        if checks.file_stamp(copy, t, scratch) != t.stamp:
            faults.append(f"{t.path}: the stamp moved")
    faults += checks.fsck_faults(copy, scratch) + checks.image_faults(image.path, copy)
    for stray in (image.targets[0].block_offset - 1, image.targets[0].block_offset + BLOCK_SIZE):
        shutil.copyfile(image.path, copy.path)
        write_bytes(copy.path, stray, bytes([read_bytes(copy.path, stray, 1)[0] ^ 0xFF]))
        if checks.outside_blocks(copy, checks.changed_offsets(image.path, copy.path)[0]) != [stray]:
            faults.append(f"cmp -l does not find the byte written at {stray}")
    os.remove(copy.path)
    return faults


def volume_faults(image, scratch):
    """Each volume: minfo and our reading of its boot sector agree on its FAT
    type and sector size, which are the record's, and it fits its partition;
    fsck.fat -n passes it."""
    faults = []
    disk = extract.raw_disk(image, scratch)
    for v in image.volumes:
        info = fat.minfo(disk, v.offset)
        bpb = fat.read_bpb(disk, v.offset)
        if (info["type"], info["sector_size"], bpb.fat, bpb.sector_size) != (
                f"FAT{v.fat}", v.sector_size, v.fat, v.sector_size):
            faults.append(f"volume {v.number}: minfo says {info['type']} of {info['sector_size']}, "
                          f"the BPB FAT{bpb.fat} of {bpb.sector_size}, the record "
                          f"FAT{v.fat} of {v.sector_size}")
        if bpb.total_sectors * bpb.sector_size > v.size:
            faults.append(f"volume {v.number}: {bpb.total_sectors} sectors in {v.size} bytes")
    return faults + checks.fsck_faults(image, scratch)


def raw_faults(image, scratch):
    size = os.path.getsize(image.path)
    want = image.volumes[0].size
    return [] if size == want else [f"{size} bytes, its volume {want}"]


def pc98_2hd_faults(image, scratch):
    """The PC-98 2HD floppy: its size and every field of its BPB."""
    faults = []
    fields = struct.unpack_from("<HBHBHHBHHH", read_bytes(image.path, 0, 64), 11)
    want = (1024, 1, 1, 2, 192, 1232, 0xFE, 2, 8, 2)
    if os.path.getsize(image.path) != 1261568 or fields != want:
        faults.append(f"{os.path.getsize(image.path)} bytes, BPB {fields}, not 1261568, {want}")
    return faults


def fragmented_faults(image, scratch):
    clusters = image.targets[0].clusters
    runs = 1 + sum(b != a + 1 for a, b in zip(clusters, clusters[1:]))
    return [] if runs > 1 else [f"mshowfat shows one run: {clusters}"]


def mbr_faults(image, scratch):
    """sfdisk's reading of the table, our walk along the EBR chain, and the
    record agree on where each volume starts."""
    table = json.loads(run("sfdisk", "-J", image.path))["partitiontable"]["partitions"]
    starts = [p["start"] * 512 for p in table if p["type"] != "5"]
    chain, loops = ebr_chain(image.path)
    logical = [e + struct.unpack_from("<I", read_bytes(image.path, e * 512 + 446, 16), 8)[0]
               for e in chain]
    faults = []
    if starts != [v.offset for v in image.volumes]:
        faults.append(f"sfdisk has the volumes at {starts}")
    if loops or [o * 512 for o in logical] != [v.offset for v in image.volumes[1:]]:
        faults.append(f"the EBR chain {chain} gives the logical drives at {logical}")
    return faults


def pc98_faults(image, scratch, disk=None):
    """The IPL's mark and signature, the table's entries, and each entry's
    start where the record puts its volume."""
    disk = disk or image.path
    sector0 = read_bytes(disk, 0, 512)
    faults = []
    if sector0[4:8] != b"IPL1" or sector0[510:] != b"\x55\xAA" or b"FAT" in sector0:
        faults.append(f"sector 0 opens {sector0[:8].hex()} and ends {sector0[510:].hex()}")
    entries = pc98.read_table(disk)
    if entries != list(pc98.ENTRIES):
        faults.append(f"the table reads {entries}")
    starts = [pc98.lba(e.start) * 512 for e in entries]
    if starts != [v.offset for v in image.volumes]:
        faults.append(f"the entries start at {starts}")
    return faults


def same_disk(image, source, scratch, padded=False):
    """The extractor gives back the source's raw disk byte for byte (padded:
    followed by zeros only)."""
    disk = extract.disk_bytes(image.path, image.format)
    with open(source.path, "rb") as f:
        want = f.read()
    rest = disk[len(want):]
    if disk[:len(want)] != want or (rest if not padded else rest.strip(b"\0")):
        return [f"the extracted disk ({len(disk)} bytes) is not the raw one ({len(want)})"]
    return []


def anex86_faults(image, source, geometry, kind):
    h = extract.anex86_header(image.path)
    g = geometry
    want = dict(reserved=0, type=kind, header_size=4096, data_size=os.path.getsize(source.path),
                sector_size=g["sector_size"], sectors=g["sectors"], surfaces=g["heads"],
                cylinders=g["cylinders"])
    product = h["sector_size"] * h["sectors"] * h["surfaces"] * h["cylinders"]
    faults = [] if h == want else [f"the header reads {h}"]
    if product != h["data_size"] or os.path.getsize(image.path) != 4096 + h["data_size"]:
        faults.append(f"the geometry gives {product} bytes, the data size {h['data_size']}")
    return faults


def nhd_faults(image, source):
    h = extract.nhd_header(image.path)
    g = pc98.GEOMETRY
    if (h["magic"], h["header_size"], h["cylinders"], h["surfaces"], h["sectors"],
            h["sector_size"]) != (b"T98HDDIMAGE.R0\0\0"[:16], 512, g["cylinders"], g["heads"],
                                  g["sectors"], g["sector_size"]):
        return [f"the header reads {h}"]
    return []


def d88_faults(image, source, geometry, media):
    """The header's size and media byte, one record per sector with its
    track's count, tracks in the table's order, and sectors stored out of
    order on at least one track."""
    h = extract.d88_header(image.path)
    sectors = extract.d88_sectors(image.path)
    g = geometry
    tracks = g["cylinders"] * g["heads"]
    faults = []
    media_byte = {"2HD": 0x20, "2DD": 0x10}[media]
    if h["disk_size"] != os.path.getsize(image.path) or h["media"] != media_byte:
        faults.append(f"the header says {h['disk_size']} bytes, media {h['media']:#x}")
    if (len(sectors) != tracks * g["sectors"] or {s.count for s in sectors} != {g["sectors"]}
            or {s.size for s in sectors} != {g["sector_size"]}):
        faults.append(f"{len(sectors)} records, counts {set(s.count for s in sectors)}")
    if [t for t in h["tracks"] if t] != sorted(t for t in h["tracks"] if t) or h["tracks"][tracks]:
        faults.append("the track table is not in order, or has more tracks")
    per_track = g["sectors"]
    orders = [[s.r for s in sectors[i:i + per_track]] for i in range(0, len(sectors), per_track)]
    if all(order == sorted(order) for order in orders):
        faults.append("every track stores its sectors in order")
    return faults


def vhd_faults(image, source, scratch):
    """qemu-img info names it vpc, with a block size for a dynamic one only;
    the footer's type, cookie and checksum; qemu-img compare finds it the
    same disk as the raw one; qemu-img map puts each block where the
    record does."""
    info = json.loads(run("qemu-img", "info", "-f", "vpc", "--output=json", image.path))
    footer = extract.vhd_footer(image.path)
    faults = []
    if info["format"] != "vpc" or ("cluster-size" in info) != (image.subformat == "dynamic"):
        faults.append(f"qemu-img info says {info}")
    said = (footer["type"], footer["cookie"], footer["checksum_ok"])
    if said != (image.subformat, b"conectix", True):
        faults.append(f"the footer reads {footer}")
    status, said = run_status("qemu-img", "compare", "-f", "raw", "-F", "vpc", source.path,
                              image.path)
    if status:
        faults.append(f"qemu-img compare: {said.strip()}")
    for t in image.targets:
        mapped = extract.qemu_offset(image.path, "vpc", t.raw_offset)
        if mapped != t.block_offset:
            faults.append(f"{t.path}: qemu-img map puts its block at {mapped}")
    return faults + same_disk(image, source, scratch, padded=True)


def qcow2_faults(image, source):
    info = json.loads(run("qemu-img", "info", "--output=json", image.path))
    status, said = run_status("qemu-img", "compare", source.path, image.path)
    return ([] if info["format"] == "qcow2" else [f"qemu-img info says {info['format']}"]) + (
        [f"qemu-img compare: {said.strip()}"] if status else [])


# --- the damaged ones -------------------------------------------------------

def changed_bytes_faults(image, source):
    """The bytes the fault names: the good image had `was`, this one has `now`."""
    faults = []
    for offset, was, now in image.fault.changes:
        if was == now or read_bytes(source.path, offset, len(was)) != was or read_bytes(
                image.path, offset, len(now)) != now:
            faults.append(f"at {offset}: not {was.hex()} before and {now.hex()} after")
    if not image.fault.changes and image.fault.cut_to is None:
        faults.append("the fault names no bytes")
    return faults


def fsck_says(image, scratch, *words):
    said = " ".join(checks.fsck_faults(image, scratch))
    return [] if all(w in said for w in words) else [f"fsck.fat -n does not say {words}: {said!r}"]


def chain_faults(image, source, scratch, how):
    """The link in every FAT copy, as our reading decodes it, and fsck.fat's word."""
    target = image.targets[0]
    volume = image.volume(target.volume)
    bpb = fat.read_bpb(image.path, volume.offset)
    cluster_bytes = bpb.sector_size * bpb.cluster_sectors
    link = BLOCK // cluster_bytes - 1
    faults = []
    for copy_number in range(bpb.fats):
        at, size = fat.entry_place(bpb, copy_number, target.clusters[link])
        value = fat.entry_value(bpb, read_bytes(image.path, volume.offset + at, size),
                                target.clusters[link])
        reserved = {12: 0xFF0, 16: 0xFFF0}.get(bpb.fat, 0x0FFFFFF0)  # and above: no cluster
        held = {"loop": value in target.clusters[:link + 1],
                "outside": bpb.clusters + 2 <= value < reserved,
                "short": value >= fat.end_of_chain(bpb) - 7
                and (link + 1) * cluster_bytes < TARGET_SIZE}[how]
        if not held:
            faults.append(f"FAT {copy_number + 1}: cluster {target.clusters[link]} "
                          f"links to {value:#x}")
    words = {"loop": ("Circular cluster chain",), "outside": ("out of range",),
             "short": ("cluster chain length is",)}[how]
    return faults + fsck_says(image, scratch, *words)


def damaged_faults(name, image, source, scratch):
    faults = changed_bytes_faults(image, source) if image.fault.cut_to is None else []
    if name.startswith("chain-"):
        return faults + chain_faults(image, source, scratch, name[len("chain-"):])
    if name == "bpb-zero-sector-size":
        return faults + fsck_says(image, scratch, "Logical sector size is zero")
    if name == "bpb-zero-cluster-size":
        return faults + fsck_says(image, scratch, "Cluster size is zero")
    if name == "partition-past-end":
        table = json.loads(run("sfdisk", "-J", image.path))["partitiontable"]["partitions"]
        end = table[0]["start"] * 512
        return faults + ([] if end >= os.path.getsize(image.path) else [f"entry 1 starts at {end}"])
    if name == "ebr-loop":
        chain, loops = ebr_chain(image.path)
        status, said = run_status("sfdisk", "-d", image.path)
        return faults + ([] if loops and "Omitting partitions after" in said
                         else [f"the chain {chain} does not loop, or sfdisk does not see it"])
    if name == "hdi-sector-size":
        h = extract.anex86_header(image.path)
        volume = image.volume(image.targets[0].volume)
        bpb = fat.read_bpb(image.path, h["header_size"] + volume.offset)
        product = h["sector_size"] * h["sectors"] * h["surfaces"] * h["cylinders"]
        return faults + ([] if h["sector_size"] > bpb.sector_size and product == h["data_size"]
                         else [f"the header says {h}, the BPB {bpb.sector_size}"])
    if name.startswith("truncated-"):
        t = image.targets[0]
        size = os.path.getsize(image.path)
        try:
            copied = checks.file_bytes(image, t, scratch)
        except RuntimeError:
            copied = b""
        held = size == image.fault.cut_to <= t.block_offset and len(copied) < TARGET_SIZE
        return faults + ([] if held else [f"{size} bytes; mcopy gives {len(copied)} bytes"])
    return faults + [f"no check for {name}"]


SOURCES = {"pc98.hdi": "pc98", "pc98.nhd": "pc98", "pc98-2hd.fdi": "pc98-2hd",
           "pc98-2hd.d88": "pc98-2hd", "ibm-2dd.d88": "ibm-2dd", "mbr-fixed.vhd": "mbr",
           "mbr-dynamic.vhd": "mbr", "mbr.qcow2": "mbr", "chain-loop": "fragmented",
           "chain-outside": "fat16-512", "chain-short": "pc98-2hd",
           "bpb-zero-sector-size": "fat16-512", "bpb-zero-cluster-size": "mbr",
           "partition-past-end": "mbr", "ebr-loop": "mbr", "hdi-sector-size": "pc98.hdi",
           "truncated-mbr": "mbr", "truncated-hdi": "pc98.hdi"}


def format_faults(name, image, built, scratch):
    source = built.get(SOURCES.get(name, ""))
    if image.format == "raw":
        more = {"pc98-2hd": pc98_2hd_faults, "fragmented": fragmented_faults}.get(name)
        return raw_faults(image, scratch) + (more(image, scratch) if more else [])
    if image.format == "mbr":
        return mbr_faults(image, scratch)
    if image.format == "pc98":
        return pc98_faults(image, scratch)
    if image.format == "hdi":
        return (anex86_faults(image, source, pc98.GEOMETRY, 0) + same_disk(image, source, scratch)
                + pc98_faults(image, scratch, extract.raw_disk(image, scratch)))
    if image.format == "nhd":
        return nhd_faults(image, source) + same_disk(image, source, scratch)
    if image.format == "fdi":
        return anex86_faults(image, source, raw.PC98_2HD, 0x90) + same_disk(image, source, scratch)
    if image.format == "d88":
        geometry = raw.PC98_2HD if image.subformat == "2HD" else raw.IBM_2DD
        return (d88_faults(image, source, geometry, image.subformat)
                + same_disk(image, source, scratch))
    if image.format == "vhd":
        return vhd_faults(image, source, scratch)
    if image.format == "qcow2":
        return qcow2_faults(image, source)
    return [f"no check for the format {image.format}"]


def main():
    lacking = images.missing()
    if lacking:
        print("check_images: skipped, not installed: " + ", ".join(lacking))
        return 77
    tally = Tally()
    with tempfile.TemporaryDirectory(prefix="images-") as root:
        first, second, scratch = (os.path.join(root, d) for d in ("first", "second", "scratch"))
        for folder in (first, second, scratch):
            os.mkdir(folder)
        built = images.build(first)
        again = images.build(second)
        for name, image in built.items():
            if image.fault:
                source = built[SOURCES[name]]
                tally.case(f"{name}: {image.fault.what}",
                           damaged_faults(name, image, source, scratch))
                continue
            faults = (target_faults(image, scratch) + volume_faults(image, scratch)
                      + format_faults(name, image, built, scratch)
                      + patched_faults(image, scratch))
            if not image.targets:
                faults.append("no KAV.EXE in it")
            tally.case(f"{name} ({image.format} {image.subformat})".replace(" )", ")"), faults)
        unlike = [name for name, image in built.items()
                  if not filecmp.cmp(image.path, again[name].path, shallow=False)
                  or again[name].targets != image.targets]
        tally.case("every image is made byte for byte the same twice",
                   [f"{name} differs" for name in unlike])
    return tally.summary("check_images")


if __name__ == "__main__":
    sys.exit(main())
