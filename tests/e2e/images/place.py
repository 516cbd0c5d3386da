"""Putting files on the volumes of a raw disk and saying where each KAV.EXE
landed: the part every builder shares."""

import os
import sys
from dataclasses import dataclass

from . import fat
from .records import Placed

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from cases import made_up_target  # noqa: E402

# Two made-up targets that a listing can tell apart: the first as
# made_up_target() makes it, the second with 132 columns, 50 rows and
# unpacked names on. Each with its own DOS stamp (even seconds).
FIRST = made_up_target()
SECOND = made_up_target(config="01 01 84 32")
FIRST_STAMP = "1994-03-14 13:32:46"
SECOND_STAMP = "1996-11-02 08:05:10"
OTHER_STAMP = "1993-05-01 12:00:00"


@dataclass(frozen=True)
class File:
    volume: int
    path: str  # "/Tree Tools/KAV.EXE"
    data: bytes = FIRST
    stamp: str = FIRST_STAMP
    target: bool = True  # a KAV.EXE the record lists


def kav(volume, path, second=False):
    return File(volume, path, SECOND if second else FIRST, SECOND_STAMP if second else FIRST_STAMP)


def other(volume, path, text):
    """A file that is not a target, so that no volume holds its target alone."""
    return File(volume, path, text.encode() + b"\r\n", OTHER_STAMP, target=False)


def put_files(disk, volumes, files, scratch):
    """Each file onto its volume (its folders made first with mmd), then the
    record of each target, located as mtools sees it."""
    made = set()
    by_number = {v.number: v for v in volumes}
    for f in files:
        volume = by_number[f.volume]
        folders = f.path.split("/")[1:-1]
        for depth in range(1, len(folders) + 1):
            folder = "/" + "/".join(folders[:depth])
            if (f.volume, folder) not in made:
                fat.make_dirs(disk, volume.offset, folder)
                made.add((f.volume, folder))
        fat.put(disk, volume.offset, f.path, f.data, f.stamp, scratch)
    return locate_all(disk, volumes, files)


def locate_all(disk, volumes, files):
    by_number = {v.number: v for v in volumes}
    placed = []
    for f in files:
        if not f.target:
            continue
        raw, clusters, stamp, short_path = fat.locate(disk, by_number[f.volume].offset, f.path)
        placed.append(Placed(f.volume, f.path, short_path, raw, raw,
                             clusters, stamp, f.data))
    return tuple(placed)
