"""Files of procfs and sysfs as targets: they say they are regular files,
and state a length that is not what they hold (/proc/self/status states 0,
a sysfs attribute 4096). Some lose what they hold to a read, as /proc/kmsg
does, so a program must believe the stated length and never read one:
"Abnormal file size", and no read() of it, as strace -y shows."""

import os
import re
import shutil
import subprocess
import tempfile

CANDIDATES = ["/proc/self/status", "/proc/version", "/sys/kernel/mm/transparent_hugepage/enabled",
              "/sys/kernel/notes", "/proc/kmsg"]


def present():
    """The pseudo-files of this machine that a program may open."""
    return [path for path in CANDIDATES if os.access(path, os.R_OK)]


def faults_for(program, args, path, expected_line, expected_status):
    """Runs the program on the pseudo-file under strace and names what went wrong."""
    if not shutil.which("strace"):
        return ["strace is not installed"]
    work = tempfile.mkdtemp(prefix="kavpseudo")
    try:
        log = os.path.join(work, "trace")
        process = subprocess.run(["strace", "-qq", "-f", "-y", "-o", log, "-e", "trace=read,pread64",
                                  "--", program] + args + [path], cwd=work, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=20)
        with open(log) as f:
            trace = f.read()
    finally:
        shutil.rmtree(work)
    faults = []
    if process.returncode != expected_status:
        faults.append(f"exit status {process.returncode}, not {expected_status}")
    if process.stdout != expected_line:
        faults.append(f"said {process.stdout!r}, not {expected_line!r}")
    # /proc/self names the program itself: strace -y shows it by its number.
    shown = re.escape(path).replace("self", r"(?:self|\d+)")
    if re.search(rf"read\w*\(\d+<{shown}>", trace):
        faults.append("it was read")
    return faults
