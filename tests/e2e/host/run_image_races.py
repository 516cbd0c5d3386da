#!/usr/bin/env python3
"""Other programs at work on a disk image while the customizer changes the
KAV.EXE inside it: the toolkit's IBM PC disk (tests/e2e/images), whose
second volume holds /UTIL/KAV.EXE.

The run is held still by strace after its load has closed the image (or
after the write-back's lock), and meanwhile another program writes the
image: mtools puts a changed copy over the file, deletes it and copies
another file in, or adds a file beside it; or bytes are written into the
file's data with the FAT untouched; or a second customizer runs whole.
What the run must say, and what the image must then hold, is known from
where the change lies: a change to KAV.EXE's entry, chain or bytes before
the write-back's look gives Failed!! and leaves the image byte for byte as
the other program left it; a change elsewhere lets the run go on, and the
other program's change is kept.

A lock that another program holds on the image (QEMU takes OFD locks on the
images it runs) refuses the write-back, with a reason on standard error. A
loop device stands for a CF card: customized as an image file is, listed
by kavshow, refused while one of its partitions is mounted; a character
device and a FIFO are refused without being opened. strace shows the image
synced after the write and before its close and the line.

usage: run_image_races.py ZEDEZUV KAVSHOW
Ends with 77 when strace or a tool the images need is missing; the cases of
block devices need root and losetup, and are skipped without them.
"""

import contextlib
import dataclasses
import fcntl
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from cases import CONFIG, patched  # noqa: E402
from images import catalog, checks, fat, tools  # noqa: E402
from images.tools import run_program  # noqa: E402
from images.place import FIRST_STAMP, OTHER_STAMP, SECOND, SECOND_STAMP  # noqa: E402
from images.records import BLOCK  # noqa: E402
from run_images import OPTIONS, customized, label  # noqa: E402
from tally import Tally  # noqa: E402

HOLD_US = 3_000_000
NEW_TEXT = b"Written while the customizer waited\r\n"


def line(image_path, target, result):
    return f"{image_path}:{target.path}: {result}\n".encode()


def image_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def fresh_copy(image, work, name):
    """The image copied into a folder of its own, named as it was."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    return dataclasses.replace(image, path=tools.copy(
        image.path, os.path.join(folder, os.path.basename(image.path))))


def drive(image, target):
    return tools.drive(image.path, image.volume(target.volume).offset)


def data_offset(image, target, byte):
    """Where the file's byte `byte` lies in the image, by its chain."""
    volume = image.volume(target.volume)
    bpb = fat.read_bpb(image.path, volume.offset)
    size = bpb.sector_size * bpb.cluster_sectors
    return (volume.offset + bpb.data_start + (target.clusters[byte // size] - 2) * size
            + byte % size)


def stray_bytes(expected, actual):
    """cmp -l of two image files: a fault naming the first bytes that differ."""
    offsets, shorter = checks.changed_offsets(expected, actual)
    if not offsets and not shorter:
        return []
    return [f"{len(offsets)} bytes differ {shorter}, the first at "
            + ", ".join(str(o) for o in offsets[:8])]


class Held:
    """The customizer under strace, held at the exit of its call `name`
    number `when` for HOLD_US."""

    def __init__(self, program, folder, args, name, when):
        self.log = os.path.join(folder, f"strace-{time.monotonic_ns()}.log")
        self.process = subprocess.Popen(
            ["strace", "-qq", "-o", self.log, "-e", f"trace={name},openat,pread64",
             "-e", f"inject={name}:delay_exit={HOLD_US}:when={when}", "--", program] + args,
            cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            stdin=subprocess.DEVNULL)

    def lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def wait_held(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.process.poll() is None:
            if any("(DELAYED)" in call for call in self.lines()):
                return True
            time.sleep(0.01)
        return False

    def ran_out(self):
        """A fault when the run went on before the other program was done."""
        calls = self.lines()
        if self.process.poll() is None and calls and "(DELAYED)" in calls[-1]:
            return []
        return ["the hold ran out before the other program was done: the case proves nothing"]

    def finish(self):
        out, err = self.process.communicate(timeout=60)
        return self.process.returncode, out, err


# --- the other program's changes, made while the run is held -----------------

def changed_copy_over(image, target, scratch):
    """mcopy -o of the file with its byte 100 changed, its stamp kept."""
    copy = tools.stamped_file(scratch, "KAV.EXE", patched(target.content, {100: "FF"}),
                              FIRST_STAMP)
    tools.run("mcopy", "-o", "-m", "-i", drive(image, target), copy, "::" + target.path)


def written_in_place(image, target, scratch):
    """Four bytes written into the image where the file's byte 100 lies;
    the FAT and the folder entry untouched."""
    tools.write_bytes(image.path, data_offset(image, target, 100), bytes.fromhex("00112233"))


def deleted(image, target, scratch):
    """mdel alone: the entry marked free, the chain freed, the bytes left
    where they lay."""
    tools.run("mdel", "-i", drive(image, target), "::" + target.path)


def another_file_under_its_name(image, target, scratch):
    tools.run("mdel", "-i", drive(image, target), "::" + target.path)
    fat.put(image.path, image.volume(target.volume).offset, target.path,
            b"Not a program\r\n", OTHER_STAMP, scratch)


def second_target_in_its_place(image, target, scratch):
    """mdel, then mcopy of the second made-up target (its own block and
    stamp), which takes the clusters freed."""
    tools.run("mdel", "-i", drive(image, target), "::" + target.path)
    offset = image.volume(target.volume).offset
    fat.put(image.path, offset, target.path, SECOND, SECOND_STAMP, scratch)
    if fat.chain(image.path, offset, target.path) != target.clusters:
        raise RuntimeError("the second target did not take the clusters freed")


def same_bytes_elsewhere(image, target, scratch):
    """mdel, a file of the same length put where it lay, and the very same
    bytes with the same stamp copied in again: another entry, another
    chain, the bytes loaded."""
    tools.run("mdel", "-i", drive(image, target), "::" + target.path)
    offset = image.volume(target.volume).offset
    fat.put(image.path, offset, "/UTIL/FILLER.BIN", b"F" * len(target.content), OTHER_STAMP,
            scratch)
    fat.put(image.path, offset, target.path, target.content, FIRST_STAMP, scratch)
    if set(fat.chain(image.path, offset, target.path)) & set(target.clusters):
        raise RuntimeError("the copy took some of the clusters it had")


def identical_image_renamed_over(image, target, scratch):
    """Another image file, byte for byte the same, renamed over the path."""
    copy = tools.copy(image.path, image.path + ".copy")
    os.rename(copy, image.path)


def file_beside_it(image, target, scratch):
    """mcopy of a new file into KAV.EXE's folder: the FAT and the folder
    change, KAV.EXE's entry, chain and bytes do not."""
    fat.put(image.path, image.volume(target.volume).offset, "/UTIL/NEW.TXT", NEW_TEXT,
            OTHER_STAMP, scratch)


# Where a run is held: after the load's close of the image (its 2nd close:
# the 1st is of the path taken with O_PATH), and after the write-back's lock,
# which comes before its look (a run's 4th fcntl: the first three look
# whether standard input, output and error are open).
AFTER_THE_LOAD = ("close", 2)
AFTER_THE_LOCK = ("fcntl", 4)

# (name, change): each leaves the image for the run to refuse.
REFUSED_CHANGES = [
    ("a changed copy put over KAV.EXE with mcopy -o", changed_copy_over),
    ("bytes written into KAV.EXE's data, the FAT untouched", written_in_place),
    ("KAV.EXE deleted, its clusters left free", deleted),
    ("KAV.EXE deleted, another file copied in under its name", another_file_under_its_name),
    ("KAV.EXE deleted, another made-up target copied into its clusters",
     second_target_in_its_place),
    ("KAV.EXE deleted, its very bytes copied in again elsewhere", same_bytes_elsewhere),
    ("an identical copy of the image renamed over it", identical_image_renamed_over),
]


def made(change, image, target, scratch, held):
    """The change made while the run waits; a fault when it could not be."""
    try:
        change(image, target, scratch)
    except RuntimeError as error:
        held.finish()
        return [f"the other program's change was not made: {error}"]
    return []


def changed_while_held(zedezuv, image, target, change, scratch, held_at):
    """A run held at held_at while the change is made, the image as the
    change left it copied aside; (held, the copy, faults), or (None, None,
    faults) when the run was never held or the change not made."""
    folder, name = os.path.split(image.path)
    held = Held(zedezuv, folder, OPTIONS + ["--image", name, target.path], *held_at)
    if not held.wait_held():
        return None, None, ["the run was never held"]
    faults = made(change, image, target, scratch, held)
    if faults:
        return None, None, faults
    left = image.path + ".left"
    shutil.copy(image.path, left)
    return held, left, held.ran_out()


def check_refused(zedezuv, image, target, change, scratch, held_at):
    name = os.path.basename(image.path)
    held, left, faults = changed_while_held(zedezuv, image, target, change, scratch, held_at)
    if held is None:
        return faults
    code, out, _ = held.finish()
    if (code, out) != (1, line(name, target, "Customizing ... Failed!!")):
        faults.append(f"gave {code} and said {out!r}")
    faults += stray_bytes(left, image.path)
    return faults


def check_written_beside(zedezuv, image, target, scratch):
    name = os.path.basename(image.path)
    held, left, faults = changed_while_held(zedezuv, image, target, file_beside_it, scratch,
                                            AFTER_THE_LOAD)
    if held is None:
        return faults
    code, out, err = held.finish()
    if (code, out, err) != (0, line(name, target, "Customizing ... Complete!!"), b""):
        faults.append(f"gave {code}, said {out!r} and {err!r}")
    if checks.file_bytes(image, target, scratch) != customized(target.content):
        faults.append("mcopy gives back KAV.EXE not customized")
    new = dataclasses.replace(target, path="/UTIL/NEW.TXT")
    if checks.file_bytes(image, new, scratch) != NEW_TEXT:
        faults.append("mcopy gives back other bytes of the new file")
    faults += checks.image_faults(left, image)
    faults += checks.fsck_faults(image, scratch)
    return faults


# --- locks ------------------------------------------------------------------

@contextlib.contextmanager
def read_lock(path):
    """A shared OFD lock on bytes 100 to 200, as QEMU takes its locks."""
    fd = os.open(path, os.O_RDONLY)
    try:
        flock = struct.pack("hhqqi4x", fcntl.F_RDLCK, os.SEEK_SET, 100, 101, 0)
        fcntl.fcntl(fd, fcntl.F_OFD_SETLK, flock)
        yield
    finally:
        os.close(fd)


def ofd_locked(path):
    inode = str(os.stat(path).st_ino)
    with open("/proc/locks") as f:
        return any(parts[1] == "OFDLCK" and parts[5].split(":")[-1] == inode
                   for parts in (entry.split() for entry in f) if len(parts) > 5)


@contextlib.contextmanager
def qemu_io_running(path):
    """qemu-io with the image open for writing, as an emulator runs it,
    until its lock shows in /proc/locks."""
    process = subprocess.Popen(["qemu-io", "-f", "raw", "-c", "sleep 600000", path],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not ofd_locked(path):
            if process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("qemu-io took no lock on the image")
            time.sleep(0.01)
        yield
    finally:
        process.kill()
        process.wait()


def said_locked(err, name, target):
    lines = err.decode(errors="replace").splitlines()
    if (len(lines) == 1 and lines[0].startswith(f"zedezuv: {name}:{target.path} ")
            and "held by another program" in lines[0]):
        return []
    return [f"said {err!r} on standard error, not one line that another program holds it"]


def check_locked(zedezuv, image, target, holder):
    folder, name = os.path.split(image.path)
    before = image_bytes(image.path)
    with holder(image.path):
        code, out, err = run_program(zedezuv, OPTIONS + ["--image", name, target.path], folder)
    faults = []
    if (code, out) != (1, line(name, target, "Customizing ... Failed!!")):
        faults.append(f"gave {code} and said {out!r}")
    faults += said_locked(err, name, target)
    if image_bytes(image.path) != before:
        faults.append("the image was written")
    return faults


# --- two customizers ----------------------------------------------------------

COLUMNS = {CONFIG + 2: "84"}  # -c132
ROWS = {CONFIG + 3: "2B"}  # -r43

# Where the first customizer (-c132) is held while the second (-r43) runs
# whole, whether the first then wins (the lock turns the second away), and
# whose change alone the file then holds.
TWO_CUSTOMIZERS = [
    ("two customizers, the first held after its load", AFTER_THE_LOAD, False, ROWS),
    ("two customizers, the first holding its lock", AFTER_THE_LOCK, True, COLUMNS),
]


def check_two_customizers(zedezuv, image, target, held_at, first_wins, result, scratch):
    folder, name = os.path.split(image.path)
    original = image.path + ".before"
    shutil.copy(image.path, original)
    first = Held(zedezuv, folder, ["-c132", "--image", name, target.path], *held_at)
    if not first.wait_held():
        return ["the first run was never held"]
    second = run_program(zedezuv, ["-r43", "--image", name, target.path], folder)
    faults = first.ran_out()
    first_result = first.finish()
    complete = line(name, target, "Customizing ... Complete!!")
    failed = line(name, target, "Customizing ... Failed!!")
    if first_result[:2] != ((0, complete) if first_wins else (1, failed)):
        faults.append(f"the first run gave {first_result!r}")
    if second[:2] != ((1, failed) if first_wins else (0, complete)):
        faults.append(f"the second run gave {second!r}")
    if first_wins:
        faults += said_locked(second[2], name, target)
    if checks.file_bytes(image, target, scratch) != patched(target.content, result):
        faults.append("KAV.EXE does not hold one run's change alone")
    faults += checks.image_faults(original, image)
    return faults


# --- the sync ---------------------------------------------------------------

def sync_faults(log, shown_as, target, said):
    """In the strace log (-y): the 43 bytes written at the block's place,
    then the descriptor synced, then closed, then the line written."""
    with open(log) as f:
        calls = f.read().splitlines()
    write = re.compile(r"pwrite64\((\d+)<(.*)>, .*, 43, (\d+)\) = 43$")
    written = [(i, m.group(1)) for i, m in ((i, write.match(c)) for i, c in enumerate(calls))
               if m and m.group(2) == shown_as and int(m.group(3)) == target.block_offset]
    if len(written) != 1:
        return [f"not one write of the 43 bytes at {target.block_offset} of {shown_as}"]
    at, fd = written[0]
    after = calls[at + 1:]
    synced = next((i for i, c in enumerate(after)
                   if re.match(rf"f(data)?sync\({fd}<", c) and c.endswith("= 0")), None)
    closed = next((i for i, c in enumerate(after) if c.startswith(f"close({fd}<")), None)
    told = next((i for i, c in enumerate(after) if c.startswith("write(1<")
                 and said in c), None)
    if synced is None or closed is None or told is None or not synced < closed < told:
        return ["the image was not synced after the write and before its close and the line"]
    return []


def traced_customize(zedezuv, folder, image_path, target, log):
    done = subprocess.run(
        ["strace", "-qq", "-y", "-s", "256", "-o", log,
         "-e", "trace=pwrite64,fsync,fdatasync,close,write",
         "--", zedezuv] + OPTIONS + ["--image", image_path, target.path], cwd=folder,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
    return done.returncode, done.stdout, done.stderr


def check_synced(zedezuv, image, target, scratch):
    folder, name = os.path.split(image.path)
    log = os.path.join(folder, "sync.log")
    code, out, err = traced_customize(zedezuv, folder, name, target, log)
    faults = []
    if (code, out, err) != (0, line(name, target, "Customizing ... Complete!!"), b""):
        faults.append(f"gave {code}, said {out!r} and {err!r}")
    faults += sync_faults(log, os.path.realpath(image.path), target, "Complete!!")
    return faults


# --- block devices and other files given as the image -------------------------

@contextlib.contextmanager
def loop_device(backing, partitions=False):
    """The file attached to a free loop device, detached afterwards."""
    device = tools.run("losetup", "-f", "--show", *(["-P"] if partitions else []),
                       backing).strip()
    try:
        yield device
    finally:
        subprocess.run(["losetup", "-d", device], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def check_loop_device(zedezuv, kavshow, image, target, scratch):
    """A loop device as a CF card: kavshow lists it, the customizer
    customizes it, mcopy on the device gives the file back customized, and
    the backing file has no other byte changed."""
    original = image.path + ".before"
    shutil.copy(image.path, original)
    faults = []
    with loop_device(image.path) as device:
        code, out, err = run_program(kavshow, ["--image", device], scratch)
        listed = (f"{device}, volume {target.volume}, {target.path.replace('/', chr(92))}: "
                  f"{label(target.content)}, {target.content[CONFIG + 2]} columns, "
                  f"{target.content[CONFIG + 3]} rows\n").encode()
        if (code, out, err) != (0, listed, b""):
            faults.append(f"kavshow gave {code}, said {out!r} and {err!r}")
        log = os.path.join(scratch, "loop.log")
        code, out, err = traced_customize(zedezuv, scratch, device, target, log)
        if (code, out, err) != (0, line(device, target, "Customizing ... Complete!!"), b""):
            faults.append(f"gave {code}, said {out!r} and {err!r}")
        faults += sync_faults(log, device, target, "Complete!!")
        on_device = dataclasses.replace(image, path=device)
        if checks.file_bytes(on_device, target, scratch) != customized(target.content):
            faults.append("mcopy on the loop device gives back KAV.EXE not customized")
    faults += checks.image_faults(original, image)
    return faults


def partition_node(device, volume):
    """The node of a partition (logical 6: /dev/loopNp6); where the kernel
    did not read the table itself, partx tells it the partitions."""
    node = f"{device}p{volume.where.split()[-1]}"
    if not os.path.exists(node):
        tools.run("partx", "-a", device)
    return node


def check_mounted(zedezuv, image, target, scratch, by_file=False):
    """One partition of the loop device (volume 3, E:, made ext4 here,
    since the kernel may know no vfat) mounted read-only: the device is
    busy, the write-back refused with its reason, nothing written. by_file:
    the image named by its file, which backs the busy device, not by the
    device: a write there would go behind the mounted filesystem too."""
    mount_point = os.path.join(scratch, "mounted")
    os.makedirs(mount_point, exist_ok=True)
    faults = []
    with loop_device(image.path, partitions=True) as device:
        node = partition_node(device, image.volume(3))
        tools.run("mkfs.ext4", "-q", "-F", node)
        tools.run("mount", "-t", "ext4", "-o", "ro", node, mount_point)
        named = image.path if by_file else device
        try:
            before = image_bytes(device)
            code, out, err = run_program(zedezuv, OPTIONS + ["--image", named, target.path],
                                         scratch)
            after = image_bytes(device)
        finally:
            tools.run("umount", mount_point)
        if (code, out) != (1, line(named, target, "Customizing ... Failed!!")):
            faults.append(f"gave {code} and said {out!r}")
        lines = err.decode(errors="replace").splitlines()
        if (len(lines) != 1 or not lines[0].startswith(f"zedezuv: {named}:{target.path} ")
                or "mounted" not in lines[0]):
            faults.append(f"said {err!r} on standard error, not one line that it is mounted")
        if after != before:
            faults.append("the device was written")
    return faults


def check_not_opened(zedezuv, image_path, folder, target):
    """A character device or a FIFO as the image: Not found, and never
    opened (only taken as a path, O_PATH)."""
    log = os.path.join(folder, "opens.log")
    try:
        done = subprocess.run(["strace", "-qq", "-y", "-o", log, "-e", "trace=open,openat",
                               "--", zedezuv] + OPTIONS + ["--image", image_path, target.path],
                              cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=20)
    except subprocess.TimeoutExpired:
        return ["the run blocked"]
    faults = []
    if (done.returncode, done.stdout) != (1, line(image_path, target, "Not found")):
        faults.append(f"gave {done.returncode} and said {done.stdout!r}")
    shown = os.path.realpath(os.path.join(folder, image_path))
    with open(log) as f:
        opened = [c.strip() for c in f if f"<{shown}>" in c and "O_PATH" not in c]
    if opened:
        faults.append(f"it was opened: {opened[0]}")
    return faults


def block_devices_missing():
    if os.geteuid() != 0:
        return "they need root"
    lacking = [t for t in ("losetup", "partx", "mkfs.ext4", "mount", "umount")
               if shutil.which(t) is None]
    if lacking:
        return "not installed: " + ", ".join(lacking)
    with open("/proc/filesystems") as f:
        if "ext4" not in f.read().split():
            return "the kernel has no ext4 to mount"
    return None


def main():
    zedezuv, kavshow = (os.path.abspath(a) for a in sys.argv[1:3])
    missing = tools.missing() + ([] if shutil.which("strace") else ["strace"])
    if missing:
        print(f"image races: skipped, not installed: {', '.join(missing)}")
        return 77
    work = tempfile.mkdtemp(prefix="kavimageraces")
    tally = Tally()
    try:
        made = os.path.join(work, "made")
        os.makedirs(made)
        disk = catalog.build(made, ["mbr"])["mbr"]
        target = disk.targets[0]
        if data_offset(disk, target, BLOCK) != target.block_offset:
            raise RuntimeError("the chain does not place byte 11,519 where the record does")
        scratch = os.path.join(work, "scratch")
        os.makedirs(scratch)
        cases = iter(range(1000))

        def fresh():
            return fresh_copy(disk, work, f"case-{next(cases)}")

        for name, change in REFUSED_CHANGES:
            tally.case(f"{name}, after the load: Failed!!, the image as the other program left it",
                       check_refused(zedezuv, fresh(), target, change, scratch, AFTER_THE_LOAD))
        tally.case("bytes written into KAV.EXE's data after the write-back's lock: Failed!!",
                   check_refused(zedezuv, fresh(), target, written_in_place, scratch,
                                 AFTER_THE_LOCK))
        tally.case("a file added beside KAV.EXE after the load: Complete!!, the file kept",
                   check_written_beside(zedezuv, fresh(), target, scratch))
        tally.case("a shared OFD lock on bytes 100 to 200: Failed!!, with its reason",
                   check_locked(zedezuv, fresh(), target, read_lock))
        if shutil.which("qemu-io"):
            tally.case("qemu-io holding the image open: Failed!!, with its reason",
                       check_locked(zedezuv, fresh(), target, qemu_io_running))
        else:
            tally.skip("qemu-io holding the image open", "qemu-io is not installed")
        for name, held_at, first_wins, result in TWO_CUSTOMIZERS:
            tally.case(name, check_two_customizers(zedezuv, fresh(), target, held_at,
                                                   first_wins, result, scratch))
        tally.case("the image synced after the write, before its close and Complete!!",
                   check_synced(zedezuv, fresh(), target, scratch))
        fifo = os.path.join(scratch, "fifo.img")
        os.mkfifo(fifo)
        for name, path in [("a character device", "/dev/zero"), ("a FIFO", "fifo.img")]:
            tally.case(f"{name} as the image: Not found, never opened",
                       check_not_opened(zedezuv, path, scratch, target))
        why_not = block_devices_missing()
        if why_not:
            tally.skip("a loop device as a CF card", why_not)
            tally.skip("a loop device with a partition mounted", why_not)
            tally.skip("the file behind a loop device with a partition mounted", why_not)
        else:
            tally.case("a loop device as a CF card: listed, customized, synced",
                       check_loop_device(zedezuv, kavshow, fresh(), target, scratch))
            tally.case("a loop device with a partition mounted: Failed!!, with its reason",
                       check_mounted(zedezuv, fresh(), target, scratch))
            tally.case("the file behind a loop device with a partition mounted: Failed!!",
                       check_mounted(zedezuv, fresh(), target, scratch, by_file=True))
        return tally.summary("image races")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
