#!/usr/bin/env python3
"""Every example in README.md and the manual pages, pasted into bash: each
command line that starts zedezuv or kavshow, in a code block or a code span
of the README, or in an EXAMPLES block of a manual page. Each runs in a
fresh folder that holds a made-up KAV.EXE and OLD.EXE (version 1.31), with
the built programs first in PATH; the command lines of one block run one
after another in one folder, as a user pastes them. A word that names one
of the test disk images (pc98.hdi, mbr-fixed.vhd, ...) finds that image in
the folder, made by tests/e2e/images. None may meet the usage text (which a
word that the shell changed gives) or write to standard error; where an
example shows its output after a "$ " prompt, the output must be that.

usage: check_examples.py ZEDEZUV KAVSHOW MAKE_SAMPLE_TARGET FILE...
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the shared tables
from tally import Tally  # noqa: E402

COMMAND = re.compile(r"^(zedezuv|kavshow) +\S")


def from_markdown(text):
    """Blocks of (command, expected output or None): each fenced block, and
    each code span alone."""
    blocks = [from_lines(block.splitlines())
              for block in re.split(r"^```.*$", text, flags=re.M)[1::2]]
    outside = "".join(re.split(r"^```.*$", text, flags=re.M)[0::2])
    for span in re.findall(r"`([^`\n]+)`", outside):
        if COMMAND.match(span):
            blocks.append([(span, None)])
    return [block for block in blocks if block]


def from_lines(lines):
    """A "$ " line and the output under it, or a bare command line."""
    examples = []
    for line in lines:
        if line.startswith("$ ") and COMMAND.match(line[2:]):
            examples.append((line[2:], []))
        elif COMMAND.match(line):
            examples.append((line, None))
        elif examples and examples[-1][1] is not None and not line.startswith("$ "):
            examples[-1][1].append(line)
    return examples


def unroff(line):
    return (line.replace("\\(aq", "'").replace("\\-", "-").replace("\\e", "\\")
            .replace("\\(lq", '"').replace("\\(rq", '"'))


def from_manual_page(text):
    blocks = [from_lines([unroff(line) for line in block.splitlines()])
              for block in re.findall(r"^\.EX\n(.*?)^\.EE", text, flags=re.M | re.S)]
    return [block for block in blocks if block]


def main():
    zedezuv, kavshow, make_sample = (os.path.abspath(a) for a in sys.argv[1:4])
    bin_folder = tempfile.mkdtemp(prefix="kavbin")
    for program in (zedezuv, kavshow):
        os.symlink(program, os.path.join(bin_folder, os.path.basename(program)))
    environment = dict(os.environ, PATH=bin_folder + ":" + os.environ.get("PATH", ""))
    tally = Tally()
    images = Images()
    try:
        for name in sys.argv[4:]:
            with open(name, encoding="utf-8") as f:
                text = f.read()
            blocks = from_manual_page(text) if name.endswith(".1") else from_markdown(text)
            for block in blocks:
                for command, found in block_faults(block, make_sample, environment, images):
                    tally.case(f"{os.path.basename(name)}: {command}", found)
        if tally.cases < 10:
            tally.case("the examples were found", [f"only {tally.cases}"])
        for name, found in sample_maker_faults(make_sample):
            tally.case(name, found)
        return tally.summary("examples")
    finally:
        shutil.rmtree(bin_folder)
        images.remove()


class Images:
    """The test disk images, each made once when an example names it."""

    def __init__(self):
        self.folder = None
        self.built = {}

    def put(self, command, work):
        from images import catalog
        for word in re.findall(r"[\w.-]+", command):
            there = os.path.join(work, word)
            if word in catalog.RECIPES and "." in word and not os.path.exists(there):
                if word not in self.built:
                    self.folder = self.folder or tempfile.mkdtemp(prefix="kavimages")
                    self.built.update(catalog.build(self.folder, [word]))
                shutil.copyfile(self.built[word].path, there)

    def remove(self):
        if self.folder:
            shutil.rmtree(self.folder)


def block_faults(block, make_sample, environment, images):
    """Each command of the block with what was wrong with it, run one after
    another in a fresh folder."""
    work = tempfile.mkdtemp(prefix="kavexample")
    try:
        subprocess.run([make_sample, "KAV.EXE"], cwd=work, stdout=subprocess.DEVNULL, check=True)
        subprocess.run([make_sample, "OLD.EXE"], cwd=work, stdout=subprocess.DEVNULL, check=True)
        with open(os.path.join(work, "OLD.EXE"), "r+b") as f:
            f.seek(477)
            f.write(b"1.31")
        for command, output in block:
            images.put(command, work)
            yield command, faults(command, output, work, environment)
    finally:
        shutil.rmtree(work)


def faults(command, output, work, environment):
    done = subprocess.run(["bash", "-c", command], cwd=work, env=environment, timeout=20,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    found = []
    asked_for_usage = command.split()[1:] == ["--help"]
    if not asked_for_usage and (done.returncode == 2 or b"Usage:" in done.stdout):
        found.append("it meets the usage text: the shell changed a word, or the example is wrong")
    if done.stderr:
        found.append(f"standard error: {done.stderr[:120]!r}")
    if output:
        expected = "".join(line + "\n" for line in output).encode()
        if done.stdout != expected:
            found.append(f"wrote {done.stdout[:120]!r}, not {expected[:120]!r}")
    return found


def sample_maker_faults(make_sample):
    """The README's sample maker: --help is an answer, not a file, and a
    file that is there already is left as it is."""
    work = tempfile.mkdtemp(prefix="kavsample")
    try:
        done = subprocess.run([make_sample, "--help"], cwd=work, stdout=subprocess.PIPE, timeout=20)
        yield "make-sample-target --help", [
            fault for fault, holds in [
                (f"exit status {done.returncode}", done.returncode == 0),
                ("no usage line", done.stdout.startswith(b"usage: make-sample-target")),
                ("it made a file", not os.listdir(work))] if not holds]
        kept = os.path.join(work, "KAV.EXE")
        with open(kept, "wb") as f:
            f.write(b"the user's own file")
        done = subprocess.run([make_sample, kept], cwd=work, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=20)
        with open(kept, "rb") as f:
            same = f.read() == b"the user's own file"
        yield "make-sample-target leaves a file that is there", [
            fault for fault, holds in [
                (f"exit status {done.returncode}", done.returncode == 1),
                ("the file was overwritten", same),
                ("nothing said on standard error", b"there already" in done.stderr)] if not holds]
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
