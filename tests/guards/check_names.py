#!/usr/bin/env python3
"""The names of src/ follow the style that .clang-tidy states: clang-tidy's
naming check over every source, the host's from the build's compile
commands, each other platform's with the target it is built for.

usage: check_names.py SRC BUILD
Ends with 77 when clang-tidy is not installed.
"""

import os
import shutil
import subprocess
import sys

# The platforms the host build does not compile, with what clang needs to read them.
OTHERS = [
    (["platform/dos/services.cpp", "platform/dos/start.cpp", "platform/no_libc/memory.cpp",
      "kavshow/glyph_text_raw.cpp"], ["--target=i386-pc-none", "-m16", "-ffreestanding"]),
    (["platform/browser/services.cpp"], ["--target=wasm32", "-ffreestanding"]),
    (["platform/windows/services.cpp"],
     ["--target=x86_64-w64-mingw32", "-isystem", "/usr/x86_64-w64-mingw32/include"]),
]


def tidy(arguments):
    done = subprocess.run(["clang-tidy", "--quiet"] + arguments, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=600)
    faults = [line for line in done.stdout.splitlines() if ": error: " in line]
    if done.returncode != 0 and not faults:
        faults.append(done.stdout.strip().splitlines()[-1] if done.stdout.strip() else "clang-tidy failed")
    return faults


def main():
    src, build = (os.path.abspath(a) for a in sys.argv[1:3])
    if not shutil.which("clang-tidy"):
        print("skipped: clang-tidy is not installed")
        return 77
    others = {os.path.join(src, name) for names, _ in OTHERS for name in names}
    host = sorted(os.path.join(folder, name) for folder, _, names in os.walk(src) for name in names
                  if name.endswith(".cpp") and os.path.join(folder, name) not in others)
    faults = tidy(["-p", build] + host)
    for names, flags in OTHERS:
        faults += tidy([os.path.join(src, name) for name in names] +
                       ["--", "-std=c++20", "-I" + src] + flags)
    for fault in faults:
        print(fault)
    print(f"names: {len(host) + len(others)} sources, {'broken' if faults else 'kept'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
