"""The real tools the images are made and read with, run the same way each time:
in UTC, with no mtools configuration of the machine's, and, where a tool
stamps what it writes with the time of day (mmd, mformat's label), under
faketime at a fixed clock, so that every image comes out byte for byte the
same on every run."""

import calendar
import os
import shutil
import subprocess
import time

# command: the Debian package that has it
TOOLS = {"mkfs.fat": "dosfstools", "fsck.fat": "dosfstools", "mformat": "mtools",
         "mcopy": "mtools", "mmd": "mtools", "mdel": "mtools", "mdir": "mtools",
         "minfo": "mtools", "mshowfat": "mtools", "sfdisk": "fdisk", "qemu-img": "qemu-utils",
         "faketime": "faketime", "cmp": "diffutils", "cp": "coreutils"}

# The clock the tools that stamp by the time of day see.
CLOCK = "1993-07-01 09:00:00"

ENV = dict(os.environ, TZ="UTC", LC_ALL="C", MTOOLSRC="/dev/null", MTOOLS_SKIP_CHECK="1",
           MTOOLS_TWENTY_FOUR_HOUR_CLOCK="1", NO_FAKE_STAT="1")
ENV.pop("MTOOLS_LOWER_CASE", None)


def missing():
    """The tools this machine lacks, each with its package."""
    return [f"{command} ({package})" for command, package in TOOLS.items()
            if shutil.which(command) is None]


def run(*command, clocked=False, check=True, input_text=None):
    """Runs a tool; its output as text. clocked: at the fixed clock."""
    if clocked:
        command = ("faketime", "-f", CLOCK) + command
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=ENV,
                          timeout=300, input=input_text.encode() if input_text else None)
    text = done.stdout.decode("latin-1")
    if check and done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} ended with {done.returncode}:\n{text}")
    return text


def run_status(*command):
    """Runs a tool; its exit status and output."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=ENV,
                          timeout=300)
    return done.returncode, done.stdout.decode("latin-1")


def drive(path, offset=0):
    """mtools' name for the volume at a byte offset of an image file."""
    return f"{path}@@{offset}" if offset else path


def stamped_file(folder, name, data, stamp):
    """A host file holding data, its modification time `stamp`
    ("YYYY-MM-DD HH:MM:SS", UTC, even seconds, as DOS keeps them)."""
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    seconds = calendar.timegm(time.strptime(stamp, "%Y-%m-%d %H:%M:%S"))
    os.utime(path, (seconds, seconds))
    return path


def read_bytes(path, offset=0, size=None):
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read() if size is None else f.read(size)


def write_bytes(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def copy(source, destination):
    """A copy that keeps the holes of a sparse image."""
    run("cp", "--sparse=always", source, destination)
    return destination


def run_program(program, args, folder):
    """One of the programs under test, run in folder with no input: its exit
    status, standard output and standard error."""
    done = subprocess.run([program] + args, cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
    return done.returncode, done.stdout, done.stderr
