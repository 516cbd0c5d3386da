"""What a builder hands back about the image it wrote."""

from dataclasses import dataclass, field
from typing import Optional

# The target's configuration block: its first byte and its length.
BLOCK = 11519
BLOCK_SIZE = 43


@dataclass(frozen=True)
class Volume:
    """One FAT volume of the disk. number: 1, 2, ... in partition-table order
    (an IBM PC disk: the primary entries in slot order, then the logical
    drives along the EBR chain; a PC-98 disk: its table's entries in order; a
    disk with no table: 1). offset and size: bytes in the raw disk (for a
    container, the disk the extractor gives back; for the others, the image
    file itself)."""
    number: int
    offset: int
    size: int
    fat: int  # 12, 16 or 32
    sector_size: int  # the BPB's bytes per sector
    where: str  # "whole disk", "primary 1", "logical 5", "PC-98 entry 2"


@dataclass(frozen=True)
class Placed:
    """One KAV.EXE in the image."""
    volume: int  # Volume.number
    path: str  # its path as mtools names it, long names and all: "/Tree Tools/KAV.EXE"
    short_path: str  # the same in 8.3 names, as DOS names it: "\\TREETO~1\\KAV.EXE"
    block_offset: int  # where its byte 11,519 lies in the IMAGE FILE
    raw_offset: int  # where it lies in the raw disk (equal to block_offset for a raw image)
    clusters: tuple  # its cluster chain, as mshowfat showed it
    stamp: str  # its date and time as mdir shows them: "1994-03-14 13:32"
    content: bytes = field(repr=False)  # the 12,272 bytes that were copied in

    @property
    def command_path(self):
        """A path the command line can carry: the long one where it holds no
        blank, else the 8.3 one."""
        return self.path if " " not in self.path else self.short_path


@dataclass(frozen=True)
class Fault:
    """A damage done to a good image: the bytes of the image file changed
    (was, now, at offset), or, for a cut, the length it was cut to."""
    name: str
    what: str
    changes: tuple = ()  # (offset, was, now), each in the image file
    cut_to: Optional[int] = None
    volume: Optional[int] = None  # the volume it lies in; None: the disk as a whole


@dataclass(frozen=True)
class Image:
    """An image file. format: "raw" (a FAT volume, no table), "mbr" (an IBM PC
    disk), "pc98" (a PC-98 hard disk, IPL and table), "hdi", "nhd", "fdi",
    "d88", "vhd" (fixed or dynamic: subformat), "qcow2" (a format the
    customizer must refuse). For hdi, nhd, fdi, d88 and vhd the FAT volumes
    lie in the disk the extractor gives back (extract.raw_disk)."""
    path: str
    format: str
    volumes: tuple
    targets: tuple
    subformat: str = ""  # vhd: "fixed" or "dynamic"; d88: "2HD" or "2DD"
    inner: str = ""  # what a container holds: "raw", "mbr" or "pc98"
    fault: Optional[Fault] = None

    def volume(self, number):
        return next(v for v in self.volumes if v.number == number)
