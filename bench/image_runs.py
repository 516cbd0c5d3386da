"""bench/run's part on disk images: a KAV.EXE customized inside a 2 GiB FAT32
image against the same run on a plain file and against the round trip a
user would make with mtools instead, and kavshow's listing of an image of
10,000 files in 1,000 folders against mdir's. The images are built at run
time in the benchmark's temporary folder, sparse, by the real tools of
tests/e2e/images (mkfs.fat, mmd, mcopy, at a fixed clock, so that each
comes out the same byte for byte on every run), checked by fsck.fat -n, and
deleted with that folder."""

import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys

from measure import (ROOT, Contender, alternate, call_time, callgrind_instructions,
                     file_transfers, sh, system_calls)

sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from images import tools  # noqa: E402

KIB, MIB, GIB = 1024, 1024 ** 2, 1024 ** 3
OPTIONS = ["-tj", "-c80", "-r50", "-p/", "-l", "-u"]
STAMP = "1994-03-14 13:32:46"
OTHER_STAMP = "1993-05-01 12:00:00"
CLUSTER = 4096  # what mkfs.fat itself picks for 2 GiB of FAT32: 8 sectors of 512 bytes

# Where the made-up KAV.EXE lies in the big image: the run that is timed, two
# folders deep, among other files; the same file ten folders deep; and in a
# folder of its own, its three clusters 1,024 clusters apart, so that the
# FAT entries its chain is followed by (those of its first two clusters) lie
# in two 4 KiB pieces of the FAT, not one.
TARGET = "/Programs/TreeTools/KAV.EXE"
DEEP = "/" + "/".join(f"Level{n}" for n in range(1, 11)) + "/KAV.EXE"
SPREAD = "/Programs/Spread/KAV.EXE"
LIMIT = 256 * KIB  # the most the run may read of the image


def mtools(*command):
    tools.run(*command, clocked=True)


def put_folder(image, folder, files, scratch):
    """mcopy -m of (name, bytes, stamp) files into one folder of the image, in one call."""
    sources = []
    os.makedirs(scratch, exist_ok=True)
    for name, data, stamp in files:
        sources.append(tools.stamped_file(scratch, name, data, stamp))
    mtools("mcopy", "-m", "-i", image, *sources, "::" + folder)
    for source in sources:
        os.remove(source)


def filler(seed, size):
    return bytes((seed * 31 + i * 7) & 0xFF for i in range(size))


def big_image(path, size, target, scratch):
    """mkfs.fat -F 32 on a sparse file of `size` bytes, then folders and files
    around three copies of the target: at TARGET, DEEP and SPREAD."""
    with open(path, "wb") as f:
        f.truncate(size)
    tools.run("mkfs.fat", "-F", "32", "-s", str(CLUSTER // 512), "-n", "KAVDISK", "--invariant",
              "-i", "1994CAFE", path)
    folders = ["/DOS", "/GAMES", "/GAMES/Space", "/GAMES/Maze", "/GAMES/Cards", "/Programs",
               "/Programs/Editor", "/Programs/Paint", "/Programs/TreeTools", "/Programs/Mail",
               "/Programs/Spread"]
    folders += ["/" + "/".join(f"Level{n}" for n in range(1, depth + 1)) for depth in range(1, 11)]
    mtools("mmd", "-i", path, *["::" + folder for folder in folders])
    put_folder(path, "/", [("AUTOEXEC.BAT", b"PATH C:\\DOS;C:\\PROGRA~1\\TREETO~1\r\n",
                            OTHER_STAMP),
                           ("CONFIG.SYS", b"FILES=40\r\nBUFFERS=20\r\n", OTHER_STAMP)], scratch)
    put_folder(path, "/DOS", [(f"DOS{n:02}.COM", filler(n, 500 + 97 * n), OTHER_STAMP)
                              for n in range(60)], scratch)
    for seed, game in enumerate(("Space", "Maze", "Cards")):
        put_folder(path, "/GAMES/" + game,
                   [(f"{game} level {n}.dat", filler(seed * 10 + n, 3000 + 211 * n), OTHER_STAMP)
                    for n in range(8)], scratch)
    for seed, program in enumerate(("Editor", "Paint", "Mail")):
        put_folder(path, "/Programs/" + program,
                   [(f"{program}{n}.EXE", filler(seed * 7 + n, 9000 + 333 * n), OTHER_STAMP)
                    for n in range(6)], scratch)
    put_folder(path, "/Programs/TreeTools",
               [("README.TXT", b"Tree Tools\r\n", OTHER_STAMP),
                ("Tree lines, a guide.txt", filler(1, 2500), OTHER_STAMP),
                ("KAV.DOC", filler(2, 6000), OTHER_STAMP),
                ("KAV.EXE", target, STAMP),
                ("KAVSHOW.EXE", filler(3, 7000), OTHER_STAMP),
                ("Settings for the screen.ini", b"[screen]\r\ncolumns=80\r\n", OTHER_STAMP)],
               scratch)
    for depth in range(1, 11):
        folder = "/" + "/".join(f"Level{n}" for n in range(1, depth + 1))
        files = [(f"NOTE{depth}.TXT", filler(depth, 300), OTHER_STAMP)]
        put_folder(path, folder, files + ([("KAV.EXE", target, STAMP)] if depth == 10 else []),
                   scratch)
    spread(path, target, scratch)
    fsck_clean(path)


def fsck_clean(path, files=None):
    """fsck.fat -n finds nothing to say but its summary (and, given, the count of files)."""
    status, said = tools.run_status("fsck.fat", "-n", path)
    lines = said.strip().splitlines()
    if status != 0 or len(lines) != 2 or (files is not None and f" {files} files," not in lines[1]):
        raise RuntimeError(f"fsck.fat -n {path}:\n{said}")


def spread(path, target, scratch):
    """KAV.EXE at SPREAD, its clusters 1,024 apart: one-cluster spacers, each
    followed by a filler of 1,023 clusters, are copied in and the spacers
    deleted; the FSInfo sector's hint of the next free cluster is then set to
    "unknown" (FFFFFFFFh, which the FAT32 layout allows), so that mcopy
    looks for free clusters from cluster 2 and finds the spacers' holes."""
    for n in range(2):
        put_folder(path, "/Programs/Spread", [(f"SPACE{n}.TMP", b"\0" * CLUSTER, OTHER_STAMP)],
                   scratch)
        put_folder(path, "/GAMES/Space", [(f"Stars{n}.dat", filler(n, 1023 * CLUSTER),
                                           OTHER_STAMP)], scratch)
    put_folder(path, "/Programs/Spread", [("SPACE2.TMP", b"\0" * CLUSTER, OTHER_STAMP)], scratch)
    mtools("mdel", "-i", path, *[f"::/Programs/Spread/SPACE{n}.TMP" for n in range(3)])
    info = struct.unpack_from("<H", tools.read_bytes(path, 0x30, 2))[0] * 512
    tools.write_bytes(path, info + 0x1EC, b"\xff\xff\xff\xff")
    put_folder(path, "/Programs/Spread", [("KAV.EXE", target, STAMP)], scratch)
    clusters = [int(n) for n in re.findall(r"<(\d+)>", tools.run("mshowfat", "-i", path,
                                                                    "::" + SPREAD))]
    if len(clusters) != 3 or any(b - a < 1024 for a, b in zip(clusters, clusters[1:])):
        raise RuntimeError(f"{path}: {SPREAD} is not spread: {clusters}")


def many_files_image(path, target, scratch):
    """A FAT16 volume of 128 MiB (4 KiB clusters) holding 1,000 folders (20 in
    the root, 49 in each of those) and 10,000 files, ten in each folder:
    short names and long ones, 1 to 3,000 bytes each, ten of them made-up
    KAV.EXE files. One mmd for every folder, and one mcopy for each folder's
    files."""
    tools.run("mkfs.fat", "-F", "16", "-s", "8", "-n", "MANYFILES", "--invariant", "-i",
              "1994CAFE", "-C", path, str(128 * KIB))
    folders = []
    for top in range(20):
        name = f"/Folder {top:02}" if top % 2 else f"/DIR{top:02}"
        folders.append(name)
        folders += [name + (f"/Sub folder {sub:02}" if sub % 2 else f"/SUB{sub:02}")
                    for sub in range(49)]
    mtools("mmd", "-i", path, *["::" + folder for folder in folders])
    count = 0
    for index, folder in enumerate(folders):
        files = []
        for n in range(10):
            if n == 0 and index % 100 == 7:
                files.append(("KAV.EXE", target, STAMP))
            elif n % 2 == 0:
                files.append((f"FILE{n}.TXT", filler(index + n, (index * 97 + n * 131) % 3000 + 1),
                              OTHER_STAMP))
            else:
                files.append((f"Notes {index:04} part {n}.txt",
                              filler(index * n, (index * 89 + n * 173) % 3000 + 1), OTHER_STAMP))
        put_folder(path, folder, files, scratch)
        count += len(files)
    assert len(folders) == 1000 and count == 10000
    fsck_clean(path, 11001)  # fsck.fat counts the folders and the volume label too


def digest(path):
    """The first 12 hex digits of the image's SHA-256, by which one run's image is
    known to be another's."""
    hashed = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(4 * MIB):
            hashed.update(chunk)
    return hashed.hexdigest()[:12]


def copy_into(image, folder):
    copy = os.path.join(folder, os.path.basename(image))
    tools.copy(image, copy)
    return copy


def kib(count):
    return f"{count / KIB:,.1f} KiB"


def row(*cells):
    print("| " + " | ".join(str(cell) for cell in cells) + " |")


NEEDED = ("mkfs.fat", "fsck.fat", "mmd", "mcopy", "mdel", "mdir", "mshowfat", "faketime")


def measure(rounds, zedezuv, kavshow, work):
    """Builds the images in `work`, measures and prints the table."""
    lacking = [tool for tool in NEEDED if shutil.which(tool) is None]
    if lacking:
        sys.exit("bench/run: the images need " + ", ".join(lacking))
    environment = tools.ENV
    built = os.path.join(work, "images")
    scratch = os.path.join(built, "scratch")
    os.makedirs(scratch)
    target_file = os.path.join(built, "KAV.EXE")
    sh(os.path.join(os.path.dirname(zedezuv), "make-sample-target"), target_file,
       stdout=subprocess.DEVNULL)
    target = tools.read_bytes(target_file)
    big = os.path.join(built, "fat32-2g.img")
    huge = os.path.join(built, "fat32-32g.img")
    many = os.path.join(built, "fat16-many.img")
    big_image(big, 2 * GIB, target, scratch)
    big_image(huge, 32 * GIB, target, scratch)
    many_files_image(many, target, scratch)
    shutil.rmtree(scratch)

    def customize(image, path):
        return [zedezuv] + OPTIONS + ["--image", os.path.basename(image), path]

    plain = Contender("plain file", os.path.join(work, "plain"), [zedezuv] + OPTIONS + ["KAV.EXE"],
                      environment)
    inside = Contender("2 GiB image", os.path.join(work, "inside"), None, environment, False)
    inside_image = copy_into(big, inside.work)
    inside.command = customize(inside_image, TARGET)
    larger = Contender("32 GiB image", os.path.join(work, "larger"), None, environment, False)
    larger_image = copy_into(huge, larger.work)
    larger.command = customize(larger_image, TARGET)
    trip = Contender("round trip", os.path.join(work, "trip"), None, environment, False)
    trip_image = copy_into(big, trip.work)
    inner = "::" + TARGET
    trip.command = [shutil.which("sh"), "-c",
                    f"mcopy -n -m -i fat32-2g.img {inner} KAV.EXE && "
                    f"{zedezuv} {' '.join(OPTIONS)} KAV.EXE && "
                    f"mcopy -o -m -i fat32-2g.img KAV.EXE {inner}"]
    listing = Contender("kavshow --image", os.path.join(work, "listing"),
                        [kavshow, "--image", many], environment, False)
    mdir = Contender("mdir -/ -a", os.path.join(work, "mdir"),
                     [shutil.which("mdir"), "-/", "-a", "-i", many, "::"], environment, False)

    # The bytes each run reads of its image, on copies that no timed run touched.
    probe = os.path.join(work, "probe")
    os.makedirs(probe)
    probe_big, probe_huge = copy_into(big, probe), copy_into(huge, probe)
    read = {}
    for name, image, path in (("target", probe_big, TARGET), ("32 GiB", probe_huge, TARGET),
                              ("deep", probe_big, DEEP), ("spread", probe_big, SPREAD)):
        read[name] = file_transfers(customize(image, path), probe, image, environment)
    read["trip"] = file_transfers(trip.command, trip.work, trip_image, environment)
    read["listing"] = file_transfers(listing.command, listing.work, many, environment)
    read["mdir"] = file_transfers(mdir.command, mdir.work, many, environment)
    with open(os.path.join(listing.work, "out.txt"), "rb") as f:
        listed = f.read().count(b"\n")

    alternate([plain, inside, larger, trip], rounds)
    alternate([listing, mdir], rounds)

    instructions = {
        "plain": callgrind_instructions(plain.command, plain.work, environment),
        "inside": callgrind_instructions(inside.command, inside.work, environment),
        "trip": callgrind_instructions(trip.command, trip.work, environment),
        "listing": callgrind_instructions(listing.command, listing.work, environment),
        "mdir": callgrind_instructions(mdir.command, mdir.work, environment),
    }
    calls = {name: sum(system_calls(c.command, c.work, environment).values())
             for name, c in (("plain", plain), ("inside", inside), ("trip", trip),
                             ("listing", listing), ("mdir", mdir))}
    peak = {c.name: c.peak() for c in (plain, inside, listing, mdir)}

    fsync = {"plain": call_time(plain.command, plain.work, "fsync", environment=environment),
             "inside": call_time(inside.command, inside.work, "fsync", environment=environment)}

    def stored(image):
        stored_bytes = os.stat(image).st_blocks * 512
        return f"{os.path.getsize(image) / GIB:.0f} GiB, {stored_bytes / MIB:.1f} MiB stored"

    print(f"Disk images: {os.path.basename(big)} ({stored(big)}, SHA-256 {digest(big)}), "
          f"{os.path.basename(huge)} ({stored(huge)}), {os.path.basename(many)} "
          f"({os.path.getsize(many) / MIB:.0f} MiB, SHA-256 {digest(many)})")
    print()
    row("measure", "zedezuv or kavshow", "against", "ratio", "target")
    row("---", "---", "---", "---", "---")
    t = read["target"]
    row(f"bytes read of the image, `{TARGET}` in 2 GiB of FAT32",
        f"{t.read_bytes:,} ({kib(t.read_bytes)}) in {t.reads} reads", "", "",
        f"< {LIMIT:,} (256 KiB)")
    row("bytes written of the image", f"{t.written_bytes:,} in {t.writes} write", "", "", "43 in 1")
    h = read["32 GiB"]
    row("the same file in 32 GiB of FAT32", f"{h.read_bytes:,} in {h.reads} reads",
        f"2 GiB: {t.read_bytes:,}", f"{h.read_bytes / t.read_bytes:.2f} times", "the same")
    d = read["deep"]
    row("the same file 10 folders deep, not 2", f"{d.read_bytes:,} in {d.reads} reads",
        f"2 deep: {t.read_bytes:,}", f"+{(d.read_bytes - t.read_bytes) / 8:,.0f} a folder", "")
    s = read["spread"]
    row("the same file, its 3 clusters 1,024 apart (its chain's FAT entries in two 4 KiB of "
        "the FAT, not one)", f"{s.read_bytes:,} in {s.reads} reads",
        f"together: {t.read_bytes:,}", f"+{s.read_bytes - t.read_bytes:,}", "")
    row("instructions (callgrind)", f"{instructions['inside']:,}",
        f"plain file: {instructions['plain']:,}",
        f"{instructions['inside'] / instructions['plain']:.2f} times", "")
    row("system calls", calls["inside"], f"plain file: {calls['plain']}",
        f"{calls['inside'] / calls['plain']:.2f} times", "")
    ratio = inside.median() / plain.median()
    row("whole-process time, median (µs), 2 GiB image", f"{inside.median():.0f}",
        f"plain file: {plain.median():.0f}", f"{ratio:.2f} times", "≤ 2 times")
    row("the same, 32 GiB image", f"{larger.median():.0f}", f"plain file: {plain.median():.0f}",
        f"{larger.median() / plain.median():.2f} times", "")
    row("of which fsync, median (µs; strace -T, 31 runs)", f"{fsync['inside']:.0f}",
        f"plain file: {fsync['plain']:.0f}", "", "")
    row("peak resident size (KiB)", peak["2 GiB image"], f"plain file: {peak['plain file']}",
        f"{peak['2 GiB image'] / peak['plain file']:.2f} times", "")
    r = read["trip"]
    row("round trip (mcopy -m out, zedezuv, mcopy -o -m in): bytes read and written of the image",
        f"{t.read_bytes:,} and {t.written_bytes:,}",
        f"round trip: {r.read_bytes:,} and {r.written_bytes:,}",
        f"{r.read_bytes / t.read_bytes:.1f} times fewer read", "")
    row("its instructions (callgrind, every process)", f"{instructions['inside']:,}",
        f"round trip: {instructions['trip']:,}",
        f"{instructions['trip'] / instructions['inside']:.1f} times fewer", "")
    row("its system calls (every process)", calls["inside"], f"round trip: {calls['trip']}",
        f"{calls['trip'] / calls['inside']:.1f} times fewer", "")
    row("its whole-process time, median (µs)", f"{inside.median():.0f}",
        f"round trip: {trip.median():.0f}", f"{trip.median() / inside.median():.2f} times faster",
        "≥ 5 times faster")
    li, md = read["listing"], read["mdir"]
    row(f"listing 10,000 files in 1,000 folders of FAT16 ({listed} targets): bytes read of the "
        "image", f"{li.read_bytes:,} in {li.reads} reads",
        f"mdir -/ -a: {md.read_bytes:,} in {md.reads} reads",
        f"{li.read_bytes / md.read_bytes:.2f} times", "")
    row("its instructions (callgrind)", f"{instructions['listing']:,}",
        f"mdir -/ -a: {instructions['mdir']:,}",
        f"{instructions['mdir'] / instructions['listing']:.1f} times fewer", "")
    row("its system calls", calls["listing"], f"mdir -/ -a: {calls['mdir']}",
        f"{calls['listing'] / calls['mdir']:.2f} times", "")
    row("its peak resident size (KiB)", peak["kavshow --image"],
        f"mdir -/ -a: {peak['mdir -/ -a']}",
        f"{peak['kavshow --image'] / peak['mdir -/ -a']:.2f} times", "")
    row("its whole-process time, median (µs)", f"{listing.median():.0f}",
        f"mdir -/ -a: {mdir.median():.0f}", f"{mdir.median() / listing.median():.1f} times faster",
        "at least as fast")
