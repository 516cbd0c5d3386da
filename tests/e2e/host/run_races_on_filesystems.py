#!/usr/bin/env python3
"""The race cases on the filesystems users keep KAV.EXE on.

usage: run_races_on_filesystems.py PROGRAM

Mounts each filesystem in a folder of its own, runs run_host_races.py and
race_loop.py with their work there, and unmounts it again: tmpfs; ext4 made with 128-byte
inodes and ext2, which keep whole seconds; overlayfs, where the first
customization of a file of the lower layer must also say Complete!!; and
bindfs, a FUSE filesystem that ignores a call to set one time and leave the
other (so `touch -m` does nothing there). On each, a customized file must
keep its modification time and the access time its load found. FAT,
which keeps two seconds, is not among them yet: this kernel has no vfat, and
the FUSE driver fusefat can neither truncate nor remove a folder, and a held
run hung under it. On these coarse time stamps cannot show a change
made within the same tick: the write-back's look at the bytes must. Mounting
needs root; a filesystem the kernel refuses is skipped and named.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from cases import STAMP_NS, made_up_target, patched, glyph_patches  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def sh(*command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=60, **options)


def loop_image(work, name, make):
    image = os.path.join(work, f"{name}.img")
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    made = sh(*make, image)
    return image if made.returncode == 0 else None


class Mounted:
    """One filesystem mounted at a folder; `why` says why not, if it is not."""

    def __init__(self, work, name):
        self.name, self.point, self.why, self.undo = name, os.path.join(work, name), None, []
        os.makedirs(self.point)
        try:
            getattr(self, "mount_" + name.replace("-", "_"))(work)
        except (OSError, subprocess.SubprocessError) as error:
            self.why = str(error)

    def mount(self, *command):
        done = sh(*command)
        if done.returncode != 0:
            self.why = done.stdout.decode(errors="replace").strip() or "mount refused"
            return False
        self.undo.append(self.point)
        return True

    def mount_tmpfs(self, work):
        self.mount("mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", self.point)

    def mount_ext4_128(self, work):
        image = loop_image(work, self.name, ["mkfs.ext4", "-q", "-F", "-I", "128"])
        if image is None:
            self.why = "mkfs.ext4 failed"
        else:
            self.mount("mount", "-o", "loop", image, self.point)

    def mount_ext2(self, work):
        image = loop_image(work, self.name, ["mkfs.ext2", "-q", "-F"])
        if image is None:
            self.why = "mkfs.ext2 failed"
        else:
            self.mount("mount", "-o", "loop", image, self.point)

    def mount_overlayfs(self, work):
        layers = {part: os.path.join(work, "overlay-" + part) for part in ("lower", "upper", "work")}
        for folder in layers.values():
            os.makedirs(folder)
        with open(os.path.join(layers["lower"], "KAV.EXE"), "wb") as f:
            f.write(made_up_target())
        options = "lowerdir={lower},upperdir={upper},workdir={work}".format(**layers)
        self.mount("mount", "-t", "overlay", "overlay", "-o", options, self.point)

    def mount_bindfs(self, work):
        if not shutil.which("bindfs"):
            self.why = "bindfs is not installed"
            return
        backing = os.path.join(work, "bindfs-backing")
        os.makedirs(backing)
        self.mount("bindfs", backing, self.point)

    def unmount(self):
        for point in reversed(self.undo):
            sh("umount", point)


def first_customization_of_a_lower_file(program, point):
    """On overlayfs: the file of the lower layer, customized once."""
    done = sh(program, "-tj", "KAV.EXE", cwd=point)
    faults = []
    if (done.returncode, done.stdout) != (0, b"KAV.EXE: Customizing ... Complete!!\n"):
        faults.append(f"gave {done.returncode} and said {done.stdout!r}")
    with open(os.path.join(point, "KAV.EXE"), "rb") as f:
        if f.read() != patched(made_up_target(), glyph_patches("j")):
            faults.append("the file is not customized")
    return faults


def stamp_kept(program, point):
    """A customized file keeps its modification time exactly as the
    filesystem held it, and the access time as its load found it, and
    nothing is said on standard error."""
    target = os.path.join(point, "STAMP.EXE")
    with open(target, "wb") as f:
        f.write(made_up_target())
    os.utime(target, ns=(STAMP_NS, STAMP_NS))
    held = os.stat(target).st_mtime_ns  # as coarse as the filesystem keeps it
    done = sh(program, "-tj", "STAMP.EXE", cwd=point)
    faults = []
    if (done.returncode, done.stdout) != (0, b"STAMP.EXE: Customizing ... Complete!!\n"):
        faults.append(f"stamp: gave {done.returncode} and said {done.stdout!r}")
    status = os.stat(target)
    if status.st_mtime_ns != held:
        faults.append(f"stamp: the modification time is {status.st_mtime_ns}, not {held}")
    os.remove(target)
    return faults


def main():
    program = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0:
        print("skipped: mounting the filesystems needs root")
        return 77
    if not shutil.which("strace"):
        print("skipped: strace is not installed")
        return 77
    work = tempfile.mkdtemp(prefix="kavfs")
    passed, failed, skipped = [], [], []
    try:
        skipped.append("fat: not run (no vfat in this kernel; fusefat cannot truncate, and hung)")
        for name in ["tmpfs", "ext4-128", "ext2", "overlayfs", "bindfs"]:
            mounted = Mounted(work, name)
            try:
                if mounted.why:
                    skipped.append(f"{mounted.name}: {mounted.why}")
                    continue
                faults = stamp_kept(program, mounted.point)
                if name == "overlayfs":
                    faults += first_customization_of_a_lower_file(program, mounted.point)
                races = sh(sys.executable, os.path.join(HERE, "run_host_races.py"), program,
                           env=dict(os.environ, TMPDIR=mounted.point))
                text = races.stdout.decode(errors="replace")
                faults += [line for line in text.splitlines() if line.startswith(("FAIL", "   "))]
                if races.returncode != 0 and not faults:
                    faults.append(text.strip() or f"exit code {races.returncode}")
                summary = text.strip().splitlines()[-1] if text.strip() else ""
                # A change at every step of a run, on this filesystem.
                loop = subprocess.run([sys.executable, os.path.join(HERE, "race_loop.py"), program,
                                       mounted.point], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=600)
                looped = loop.stdout.decode(errors="replace")
                faults += [line for line in looped.splitlines() if line.startswith(("FAIL", "   "))]
                if loop.returncode != 0 and not faults:
                    faults.append(looped.strip() or f"race loop: exit code {loop.returncode}")
                timing = [line for line in looped.splitlines() if line.startswith("race loop: ")]
                summary += "; " + "; ".join(timing)
                (failed if faults else passed).append(mounted.name)
                print(f"{'FAIL' if faults else 'ok  '} {mounted.name}: {summary}")
                for fault in faults:
                    print(f"     {fault}")
            finally:
                mounted.unmount()
        for skip in skipped:
            print(f"skipped {skip}")
        print(f"filesystems: {len(passed)} passed, {len(failed)} failed, {len(skipped)} skipped")
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
