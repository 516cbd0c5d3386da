"""What bench/run measures a program by, shared by its parts: alternating
timed runs, instructions counted by callgrind, system calls by strace, the
bytes a run reads and writes of one file, and the peak resident size."""

import os
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")


def sh(*command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


class Contender:
    """A command run in a folder of its own, its standard output to a file in
    that folder, timed from its spawn to its end."""

    def __init__(self, name, work, command, environment=None, target=True):
        self.name, self.work, self.command = name, work, command
        self.environment = environment if environment is not None else dict(os.environ)
        self.times = []
        os.makedirs(work)
        if target:
            sh(os.path.join(BUILD, "make-sample-target"), os.path.join(work, "KAV.EXE"),
               stdout=subprocess.DEVNULL)

    def run_once(self):
        # Standard output to a file, as when a user keeps the answer: one write.
        output = os.open("out.txt", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        started = time.perf_counter_ns()
        pid = os.posix_spawn(self.command[0], self.command, self.environment,
                             file_actions=[(os.POSIX_SPAWN_DUP2, output, 1)])
        _, status = os.waitpid(pid, 0)
        self.times.append(time.perf_counter_ns() - started)
        os.close(output)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{self.name} failed")

    def median(self):
        """The median time, in µs."""
        return statistics.median(self.times) / 1000

    def peak(self):
        """The median of a few runs' peaks, in KiB."""
        peaks = [int(subprocess.run([os.path.join(BUILD, "peak")] + self.command, cwd=self.work,
                                    env=self.environment, stdout=subprocess.PIPE, text=True,
                                    check=True).stdout)
                 for _ in range(9)]
        return int(statistics.median(peaks))


def alternate(contenders, rounds):
    """Runs each contender once to warm the caches, then `rounds` rounds of
    one run each, each in turn going first, so that none always follows
    another's sync."""
    here = os.getcwd()
    for contender in contenders:
        os.chdir(contender.work)
        contender.run_once()
        contender.times.clear()
    for round_number in range(rounds):
        shift = round_number % len(contenders)
        for contender in contenders[shift:] + contenders[:shift]:
            os.chdir(contender.work)
            contender.run_once()
    os.chdir(here)


def callgrind_instructions(command, cwd, environment=None):
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          "--trace-children=yes"] + command,
                         cwd=cwd, env=environment, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    # With children traced, each process reports its own count.
    counts = [int(n) for n in re.findall(r"Collected : (\d+)", out.stderr)]
    if not counts:
        sys.exit(f"callgrind counted nothing for {command}:\n{out.stderr}")
    return sum(counts)


def system_calls(command, cwd, environment=None):
    log = os.path.join(cwd, "strace.log")
    with open(os.path.join(cwd, "out.txt"), "wb") as output:
        subprocess.run(["strace", "-f", "-c", "-o", log] + command, cwd=cwd, env=environment,
                       stdout=output)
    counts = {}
    with open(log) as f:
        for line in f:
            # % time, seconds, usecs/call, calls, [errors,] syscall
            fields = line.split()
            if len(fields) in (5, 6) and fields[3].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
    return counts


class Transfers:
    """The reads and writes of one file in a run: how many, and their bytes."""

    def __init__(self):
        self.reads = self.read_bytes = self.writes = self.written_bytes = 0


READS = {"read", "pread64", "readv", "preadv", "preadv2"}
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2"}
# The call, its descriptor and what strace -y says it is, and its result.
CALL = re.compile(r"^(\w+)\((\d+)<(.*?)>, .*\) += (-?\d+)")


def file_transfers(command, cwd, path, environment=None):
    """What the command (and the processes it starts) reads and writes of the
    file at `path`, by strace -y, which names the file behind each
    descriptor."""
    logs = os.path.join(cwd, "transfers")
    os.makedirs(logs)
    # One log for each process (-ff), so that no call is split across lines.
    with open(os.path.join(cwd, "out.txt"), "wb") as output:
        subprocess.run(["strace", "-ff", "-y", "-s", "0", "-o", os.path.join(logs, "log"),
                        "-e", "trace=" + ",".join(sorted(READS | WRITES))] + command,
                       cwd=cwd, env=environment, stdout=output)
    real = os.path.realpath(path)
    done = Transfers()
    lines = []
    for name in sorted(os.listdir(logs)):
        with open(os.path.join(logs, name)) as f:
            lines += f.readlines()
    shutil.rmtree(logs)
    for line in lines:
        call = CALL.match(line)
        if not call or call.group(3) != real or int(call.group(4)) < 0:
            continue
        if call.group(1) in READS:
            done.reads += 1
            done.read_bytes += int(call.group(4))
        elif call.group(1) in WRITES:
            done.writes += 1
            done.written_bytes += int(call.group(4))
    return done


def call_time(command, cwd, call, runs=31, environment=None):
    """The median time (µs) that one system call of the command takes, by
    strace -T over `runs` runs, tracing that call alone (--seccomp-bpf), so
    that the others run at full speed."""
    times = []
    for _ in range(runs):
        out = subprocess.run(["strace", "--seccomp-bpf", "-T", "-e", "trace=" + call] + command,
                             cwd=cwd, env=environment, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        times += [float(t) * 1e6 for t in re.findall(r"^" + call + r"\(.*<([\d.]+)>$",
                                                       out.stderr, flags=re.M)]
    return statistics.median(times)
