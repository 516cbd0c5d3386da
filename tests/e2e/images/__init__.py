"""Disk images with made-up KAV.EXE files in them, made by real tools
(mkfs.fat, mformat, mmd, mcopy, sfdisk, qemu-img) and read back by others
(minfo, mshowfat, mdir, fsck.fat, cmp, qemu-img), for the tests of
customizing a KAV.EXE inside an image. FORMATS.md gives each format's layout.

    from images import build, checks
    images = build(folder)                # every image, by name
    image = images["mbr"]                 # an Image: path, format, volumes, targets, fault
    target = image.targets[0]             # a Placed: volume, path, block_offset, stamp, ...
    ... run the customizer on image.path ...
    checks.file_bytes(image, target, scratch)   # the file as mcopy copies it out
    checks.file_stamp(image, target, scratch)   # == target.stamp
    checks.fsck_faults(image, scratch)          # == []
    checks.image_faults(copy_from_before, image)  # == []: only the blocks changed
    checks.customized_faults(copy_from_before, image, target, expected, scratch)
                                          # == []: all four, and only the block's bytes
                                          # that differ in `expected` changed

Each builder is also callable alone (raw.superfloppy, mbr.ibm_disk,
containers.vhd, damage.fat_chain, ...); tools.missing() names the tools the
machine lacks."""

from . import checks, containers, damage, extract, mbr, pc98, raw
from .catalog import CONTAINERS, DAMAGED, GOOD, RECIPES, build
from .place import FIRST, SECOND, File, kav, other
from .records import BLOCK, BLOCK_SIZE, Fault, Image, Placed, Volume
from .tools import missing

__all__ = ["checks", "containers", "damage", "extract", "mbr", "pc98", "raw", "CONTAINERS",
           "DAMAGED", "GOOD", "RECIPES", "build", "FIRST", "SECOND", "File", "kav", "other",
           "BLOCK", "BLOCK_SIZE", "Fault", "Image", "Placed", "Volume", "missing"]
