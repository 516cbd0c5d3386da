"""FAT volumes: made by mkfs.fat or mformat, filled by mmd and mcopy, and
read back two ways: as mtools sees them (minfo, mshowfat, mdir), which gives
where a file lies, and by a small reading of the boot sector and the FAT of
our own, which the damaged images and the checks use to name the bytes of one
FAT entry."""

import os
import re
import struct
from dataclasses import dataclass

from .records import BLOCK
from .tools import drive, read_bytes, run, stamped_file


def mkfs(path, fat_type, sector_size, kib, offset=0, cluster=1, label="KAVDISK",
         serial="1994CAFE", extra=()):
    """mkfs.fat: a volume of kib KiB, `offset` bytes into the file (created
    when it is missing). mkfs.fat takes the offset in the volume's own
    sectors."""
    args = ["mkfs.fat", "-F", str(fat_type), "-S", str(sector_size), "-s", str(cluster),
            "-n", label, "--invariant", "-i", serial, *extra]
    if offset:
        assert offset % sector_size == 0
        args += [f"--offset={offset // sector_size}"]
    if not os.path.exists(path):
        args += ["-C"]
    run(*args, path, str(kib))


def make_dirs(path, offset, *dirs):
    """mmd, at the fixed clock: each folder, parents first."""
    for folder in dirs:
        run("mmd", "-i", drive(path, offset), "::" + folder, clocked=True)


def put(path, offset, inner_path, data, stamp, scratch):
    """mcopy -m: the bytes as a file at inner_path, with the host file's
    modification time as its DOS date and time."""
    source = stamped_file(scratch, ".put.bin", data, stamp)
    run("mcopy", "-m", "-i", drive(path, offset), source, "::" + inner_path, clocked=True)
    os.remove(source)


def minfo(path, offset):
    """The boot sector's fields as minfo shows them."""
    text = run("minfo", "-i", drive(path, offset), "::")
    numbers = {}
    for key, pattern in {"sector_size": r"sector size: (\d+) bytes",
                         "cluster_sectors": r"cluster size: (\d+) sectors",
                         "reserved": r"reserved \(boot\) sectors: (\d+)",
                         "fats": r"fats: (\d+)",
                         "root_slots": r"max available root directory slots: (\d+)",
                         "fat_sectors": r"sectors per fat: (\d+)",
                         "big_fat_sectors": r"Big fatlen=(\d+)"}.items():
        found = re.search(pattern, text)
        numbers[key] = int(found.group(1)) if found else 0
    numbers["type"] = re.search(r'disk type="(\w+) *"', text).group(1)
    return numbers


def chain(path, offset, inner_path):
    """The file's clusters in order, as mshowfat shows them."""
    text = run("mshowfat", "-i", drive(path, offset), "::" + inner_path)
    clusters = []
    for first, last in re.findall(r"<(\d+)(?:-(\d+))?>", text):
        clusters += range(int(first), int(last or first) + 1)
    return tuple(clusters)


ENTRY = re.compile(r"^(.{8}) (.{3}) +(<DIR>|\d+) +(\d{4}-\d\d-\d\d) +(\d+:\d\d)(?:  (.*))?$")


def listing(path, offset, folder):
    """mdir's lines for a folder: (short name, size or "<DIR>", date, time, long name)."""
    text = run("mdir", "-i", drive(path, offset), "::" + (folder or "/"))
    entries = []
    for line in text.splitlines():
        found = ENTRY.match(line.rstrip())
        if found:
            base, ext, size, date, clock, long = found.groups()
            short = base.strip() + ("." + ext.strip() if ext.strip() else "")
            entries.append((short, size, date, clock, (long or "").strip()))
    return entries


def dir_entry(path, offset, inner_path):
    """mdir's line for one file or folder, and its folder's path in 8.3 names."""
    parts = [p for p in inner_path.split("/") if p]
    short_parts = []
    folder = ""
    entry = None
    for part in parts:
        entry = next(e for e in listing(path, offset, folder)
                     if part in (e[4], e[0]) or part.upper() == e[0])
        short_parts.append(entry[0])
        folder += "/" + part
    return entry, "\\" + "\\".join(short_parts)


def locate(path, volume_offset, inner_path):
    """Where the file's byte 11,519 lies, in bytes from the start of the file
    at `path`, as mtools sees the volume: the data area from minfo's fields,
    the cluster that holds the byte from mshowfat's chain. With its chain,
    mdir's date and time, and the path in 8.3 names."""
    info = minfo(path, volume_offset)
    size = info["sector_size"]
    fat_sectors = info["fat_sectors"] or info["big_fat_sectors"]
    root_sectors = (info["root_slots"] * 32 + size - 1) // size
    data = (info["reserved"] + info["fats"] * fat_sectors + root_sectors) * size
    cluster = size * info["cluster_sectors"]
    clusters = chain(path, volume_offset, inner_path)
    holding = clusters[BLOCK // cluster]
    where = volume_offset + data + (holding - 2) * cluster + BLOCK % cluster
    entry, short_path = dir_entry(path, volume_offset, inner_path)
    return where, clusters, f"{entry[2]} {entry[3]}", short_path


# --- our own reading ---------------------------------------------------------

@dataclass(frozen=True)
class Bpb:
    """The fields of a FAT boot sector this package reads (offsets as in the
    boot sector: 0Bh bytes per sector, 0Dh sectors per cluster, 0Eh reserved
    sectors, 10h FATs, 11h root entries, 13h/20h total sectors, 16h/24h
    sectors per FAT, 2Ch the FAT32 root cluster)."""
    sector_size: int
    cluster_sectors: int
    reserved: int
    fats: int
    root_entries: int
    total_sectors: int
    fat_sectors: int
    root_cluster: int

    @property
    def data_start(self):
        root = (self.root_entries * 32 + self.sector_size - 1) // self.sector_size
        return (self.reserved + self.fats * self.fat_sectors + root) * self.sector_size

    @property
    def clusters(self):
        return (self.total_sectors * self.sector_size - self.data_start) // (
            self.sector_size * self.cluster_sectors)

    @property
    def fat(self):
        """The FAT type by the count of clusters, as the FAT's designers define it."""
        if self.clusters < 4085:
            return 12
        return 16 if self.clusters < 65525 else 32


def read_bpb(path, volume_offset):
    sector = read_bytes(path, volume_offset, 64)
    size, per_cluster, reserved, fats, root, total16, _, fat16 = struct.unpack_from(
        "<HBHBHHBH", sector, 11)
    total32, fat32, = struct.unpack_from("<I", sector, 32) + struct.unpack_from("<I", sector, 36)
    root_cluster, = struct.unpack_from("<I", sector, 44)
    return Bpb(size, per_cluster, reserved, fats, root, total16 or total32, fat16 or fat32,
               root_cluster if not fat16 else 0)


def entry_place(bpb, copy, cluster):
    """Offset in the volume of the bytes holding a cluster's FAT entry, in FAT
    copy `copy` (0 first), and how many bytes."""
    start = (bpb.reserved + copy * bpb.fat_sectors) * bpb.sector_size
    if bpb.fat == 12:
        return start + cluster * 3 // 2, 2
    return start + cluster * bpb.fat // 8, bpb.fat // 8


def entry_value(bpb, raw, cluster):
    """A FAT entry's value from the bytes entry_place names."""
    word = int.from_bytes(raw, "little")
    if bpb.fat == 12:
        return word >> 4 if cluster & 1 else word & 0xFFF
    return word & 0x0FFFFFFF if bpb.fat == 32 else word


def entry_bytes(bpb, raw, cluster, value):
    """The bytes entry_place names with the entry set to value (the other
    entry's half-byte of a FAT12 pair and FAT32's top four bits kept)."""
    word = int.from_bytes(raw, "little")
    if bpb.fat == 12:
        word = (word & 0x000F) | (value << 4) if cluster & 1 else (word & 0xF000) | value
    elif bpb.fat == 32:
        word = (word & 0xF0000000) | value
    else:
        word = value
    return word.to_bytes(len(raw), "little")


def end_of_chain(bpb):
    return {12: 0xFFF, 16: 0xFFFF, 32: 0x0FFFFFFF}[bpb.fat]


def free_bytes(path, offset):
    """The bytes free, as mdir counts them."""
    text = run("mdir", "-i", drive(path, offset), "::/")
    return int(re.search(r"([\d ]+) bytes free", text).group(1).replace(" ", ""))
