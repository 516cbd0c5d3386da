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
from images import catalog, raw, tools  # noqa: E402
from images.place import kav  # noqa: E402

# Beside the host tests' images: a floppy whose KAV.EXE lies six folders
# deep in 8.3 names, a path with no blank for a line to break at.
DEEP_PATH = "/" + "/".join(f"LEVEL{n}" for n in range(1, 7)) + "/KAV.EXE"
catalog.RECIPES["deep-short-names"] = lambda folder, get: raw.superfloppy(
    folder, "deep-short-names", 12, 512, 1440, [kav(1, DEEP_PATH)])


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
            "targets": [{"volume": t.volume, "path": t.path, "short_path": t.short_path,
                         "command_path": t.command_path} for t in image.targets],
        }
    print(json.dumps(told))
    return 0


if __name__ == "__main__":
    sys.exit(main())
