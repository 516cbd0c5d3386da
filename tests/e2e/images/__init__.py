"""Disk images with made-up KAV.EXE files in them, made and read by real
tools (mkfs.fat, mtools, sfdisk, qemu-img), for the tests of customizing a
KAV.EXE inside an image. See FORMATS.md for each format's layout."""
