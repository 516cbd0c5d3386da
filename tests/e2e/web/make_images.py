#!/usr/bin/env python3
"""Makes disk images for the page's tests with the real tools the host tests
use (tests/e2e/images), and prints what each holds as JSON:
{name: {"path", "size", "targets": [{"volume", "path", "short_path", "command_path"}]}}.

usage: make_images.py FOLDER NAME...
Ends with 77 when a tool the images need is missing.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from images import catalog, fat, raw, tools  # noqa: E402
from images.place import kav  # noqa: E402

# Beside the host tests' images: a floppy whose KAV.EXE lies six folders
# deep in 8.3 names, a path with no blank for a line to break at.
DEEP_PATH = "/" + "/".join(f"LEVEL{n}" for n in range(1, 7)) + "/KAV.EXE"
catalog.RECIPES["deep-short-names"] = lambda folder, get: raw.superfloppy(
    folder, "deep-short-names", 12, 512, 1440, [kav(1, DEEP_PATH)])


# And one whose KAV.EXE lies in a folder named in Shift JIS, テスト, as a
# Japanese DOS writes an 8.3 name: mmd makes the folder SJDIR, whose name in
# the root folder's entry is then written over with those bytes.
SHIFT_JIS_FOLDER = "\u30c6\u30b9\u30c8".encode("shift_jis")


def shift_jis_folder(folder, get):
    image = raw.superfloppy(folder, "shift-jis-folder", 12, 512, 1440, [kav(1, "/SJDIR/KAV.EXE")])
    bpb = fat.read_bpb(image.path, 0)
    root = (bpb.reserved + bpb.fats * bpb.fat_sectors) * bpb.sector_size
    with open(image.path, "r+b") as f:
        f.seek(root)
        entries = f.read(bpb.root_entries * 32)
        at = next(i for i in range(0, len(entries), 32) if entries[i:i + 11] == b"SJDIR      ")
        f.seek(root + at)
        f.write(SHIFT_JIS_FOLDER.ljust(8) + b"   ")
    return image


catalog.RECIPES["shift-jis-folder"] = shift_jis_folder


def told_target(name, target):
    """What the test is told of a target: for the Shift JIS folder, its path's bytes."""
    told = {"volume": target.volume, "path": target.path, "short_path": target.short_path,
            "command_path": target.command_path}
    if name == "shift-jis-folder":
        told["path_bytes"] = list(b"\\" + SHIFT_JIS_FOLDER + b"\\KAV.EXE")
    return told


def main():
    folder, names = sys.argv[1], sys.argv[2:]
    if tools.missing():
        print("missing: " + ", ".join(tools.missing()), file=sys.stderr)
        return 77
    built = catalog.build(folder, names)
    told = {}
    for name in names:
        image = built[name]
        told[name] = {
            "path": image.path, "size": os.path.getsize(image.path),
            "targets": [told_target(name, t) for t in image.targets],
        }
    print(json.dumps(told))
    return 0


if __name__ == "__main__":
    sys.exit(main())
