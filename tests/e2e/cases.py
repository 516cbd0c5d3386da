"""The end-to-end cases: one row a case, read by the host runner and the DOS runner.

A case names the command words, what KAV.EXE holds before the run, and what the
run must give: standard output byte for byte and the file byte for byte (as
patches on the file it started as). Paths are relative to the folder the run
starts in, so the output is the same on every platform; {ROOT}, {ROOT-1} and
{SEP} stand for that folder, it less its last character, and the path separator.
"""

import os
from dataclasses import dataclass, field
from typing import Optional

IMAGE_SIZE = 12272
CONFIG = 11519
SLOTS = 11526

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "golden", "usage.txt"), "rb") as _usage:
    USAGE = _usage.read()

# The stamp every made-up target carries before a run: odd, and far from now,
# so that a run that does not set it back shows.
STAMP_NS = 612_345_678 * 1_000_000_000 + 123_456_789
# One whose seconds do not fit in 32 bits.
FAR_STAMP_NS = 7_312_345_678 * 1_000_000_000 + 987_654_321

# The configuration block of the made-up target: unpacked names off,
# lower case on, 80 columns, 25 rows, "\" and "/", then the six slots with
# sixth bytes E0..E5 that no run may touch.
SHIPPED_CONFIG = (
    "00 01 50 19 5C 2F A5"
    "03 20 B3 20 00 E0 04 20 C0 C4 C4 E1 03 20 C6 CD 00 E2"
    "04 20 C3 C4 C4 E3 03 20 B3 20 00 E4 03 20 20 20 00 E5"
)


def made_up_target(size=IMAGE_SIZE, version=b"1.32", config=""):
    """The made-up target; `config` gives other first bytes of its block."""
    image = bytearray((i * 13 + 5) & 0xFF for i in range(max(size, IMAGE_SIZE)))
    image[0:2] = b"MZ"
    image[476:481] = b"\x04" + version
    block = bytes.fromhex(SHIPPED_CONFIG)
    image[CONFIG:CONFIG + len(block)] = block
    start = bytes.fromhex(config)
    image[CONFIG:CONFIG + len(start)] = start
    return bytes(image[:size])


def patched(data, patches):
    """The bytes with each offset's hex bytes written over them."""
    data = bytearray(data)
    for offset, hex_bytes in (patches or {}).items():
        patch = bytes.fromhex(hex_bytes)
        data[offset:offset + len(patch)] = patch
    return bytes(data)


# Bytes 0..4 of each slot, slot by slot, for each set.
GLYPHS = {
    "a": "03 20 7C 3D 00|04 20 7C 2D 2D|03 20 7C 3D 00|04 20 7C 2D 2D|03 20 7C 20 00|03 20 20 20 00",
    "i": "03 20 D4 CD 00|04 20 C0 C4 C4|03 20 C6 CD 00|04 20 C3 C4 C4|03 20 B3 20 00|03 20 20 20 00",
    "j": "02 84 A4 00 00|04 84 A4 84 9F|02 84 A5 00 00|04 84 A5 84 9F|02 84 A0 00 00|02 20 20 00 00",
    "n": "02 86 B9 00 00|04 86 B8 86 A2|02 86 C5 00 00|04 86 C2 86 A2|02 86 A5 00 00|02 20 20 00 00",
    "o": "02 86 E1 00 00|04 86 E1 86 E3|02 86 E6 00 00|04 86 E6 86 E3|02 86 E4 00 00|02 20 20 00 00",
}


def glyph_patches(letter):
    return {SLOTS + 6 * k: entry for k, entry in enumerate(GLYPHS[letter].split("|"))}


def set_words(letter, columns=None, rows=None):
    """The words that ask for a set, and columns and rows where given."""
    return ([f"-t{letter}"] + ([f"-c{columns}"] if columns else [])
            + ([f"-r{rows}"] if rows else []))


def with_set(data, letter, columns=None, rows=None):
    """What set_words' words make of a target, by a small reading of the rules:
    -tX writes the six slots of set X, -cN byte 11,521 and -rN byte 11,522."""
    patches = glyph_patches(letter)
    if columns:
        patches[CONFIG + 2] = f"{columns:02X}"
    if rows:
        patches[CONFIG + 3] = f"{rows:02X}"
    return patched(data, patches)


@dataclass
class Case:
    name: str
    args: list
    out: bytes
    patches: Optional[dict] = None  # offset -> hex; None: the file stays as it was
    target: Optional[bytes] = field(default_factory=made_up_target)  # None: no file
    target_name: str = "KAV.EXE"
    readonly: bool = False
    # The target is on a drive that DOS lets open files for reading and for
    # nothing else (DOSBox-X's read-only mount).
    write_protected: bool = False
    stdout: str = "file"  # file, console or null
    write_limit: Optional[int] = None  # bytes the system lets the run write (host only)
    program_path: Optional[list] = None  # where the customizer is stored, under {ROOT}
    # What the target path names on the host: a file, a symbolic link to one,
    # a file with a second hard link, a directory or a FIFO.
    kind: str = "file"
    platforms: tuple = ("host", "dos")
    others: tuple = ()  # more copies of the target under {ROOT}, which no run may touch (host)
    as_root: bool = False  # run as root, if the tests are (host)
    # How the customizer is started on the host: by its absolute path
    # ("path"), through a symbolic link stored at program_path ("link"), by a
    # relative path to that link that goes through "." and ".." ("relative"),
    # through the link by an absolute path that climbs to the root and down
    # again ("up and down"), by the link's name, found in PATH after a folder
    # whose file of that name may not be run ("search"), or by a name that
    # leaves the program its path from the system: one too long for a path,
    # one that names no file, or a bare name that no folder of PATH holds as
    # a program ("long name", "no such name", "not in PATH").
    started_by: str = "path"
    stamp_ns: int = STAMP_NS  # the target's stamp before the run (host)
    status: Optional[int] = None  # the host's exit status, where the text it says is not seen


def host_text(dos_text):
    """What the host program writes where the DOS program writes dos_text:
    the same text, each line ending in LF, as Unix text does, not CR LF."""
    return dos_text.replace(b"\r\n", b"\n")


def host_status(dos_text):
    """The host program's exit status after a run that says dos_text, as a
    script reads it (the DOS program's exit code is 0 in every outcome):
    0 when the target was customized, 2 for the usage text, 1 otherwise."""
    if dos_text.endswith(b": Customizing ... Complete!!\r\n"):
        return 0
    return 2 if dos_text == USAGE else 1


def expected_file(case):
    """What the case's target must hold after the run."""
    return patched(case.target, case.patches)


def complete(path="KAV.EXE"):
    return path.encode() + b": Customizing ... Complete!!\r\n"


FAILED = b"KAV.EXE: Customizing ... Failed!!\r\n"

CASES = [
    Case("no words", [], USAGE),
    Case("the word - alone", ["-"], USAGE),
    Case("unknown letter", ["-x", "KAV.EXE"], USAGE),
    Case("blank after the letter", ["-c", "80", "KAV.EXE"], USAGE),
    Case("columns too small", ["-c2", "KAV.EXE"], USAGE),
    Case("columns beyond a byte", ["-c256", "KAV.EXE"], USAGE),
    Case("-t without a set", ["-t", "KAV.EXE"], USAGE),
    Case("-p with two characters", ["-p//", "KAV.EXE"], USAGE),
    Case("-l with a value", ["-lx", "KAV.EXE"], USAGE),
    Case("faulty word after a good one", ["-tj", "-u1", "KAV.EXE"], USAGE),
] + [
    Case(f"tree lines -t{letter}", [f"-t{letter}", "KAV.EXE"], complete(), glyph_patches(letter))
    for letter in "aijno"
] + [
    Case("upper-case option and set", ["-TJ", "KAV.EXE"], complete(), glyph_patches("j")),
    Case("columns and rows", ["-c132", "-r43", "KAV.EXE"], complete(), {CONFIG + 2: "84 2B"}),
    Case("hexadecimal and signed numbers", ["-c$50", "-r+050", "KAV.EXE"], complete(),
         {CONFIG + 2: "50 32"}),
    Case("slash paths", ["-p/", "KAV.EXE"], complete(), {CONFIG + 4: "2F 2D"}),
    Case("a stamp past 2106", ["-tj", "KAV.EXE"], complete(), glyph_patches("j"),
         stamp_ns=FAR_STAMP_NS, platforms=("host",)),
    Case("backslash paths", ["-p\\", "KAV.EXE"], complete(), {CONFIG + 4: "5C 2F"},
         target=made_up_target(config="00 01 50 19 2F 2D")),
    Case("backslash paths written again", ["-p\\", "KAV.EXE"], complete(), {CONFIG + 4: "5C 2F"},
         target=made_up_target(config="00 01 50 19 5C 2D")),
    Case("both flips", ["-l", "-u", "KAV.EXE"], complete(), {CONFIG: "01 00"}),
    Case("a flip of a byte holding 2", ["-l", "-u", "KAV.EXE"], complete(), {CONFIG: "00 00"},
         target=made_up_target(config="02 02")),
    Case("a flip of 0xFF", ["-u", "KAV.EXE"], complete(), {CONFIG: "00"},
         target=made_up_target(config="FF")),
    Case("last one wins", ["-c80", "-c90", "-tn", "-ta", "A.EXE", "KAV.EXE"], complete(),
         {CONFIG + 2: "5A", **glyph_patches("a")}),
    Case("path between options", ["-tj", "KAV.EXE", "-c80"], complete(), glyph_patches("j")),
    Case("no change asked", ["KAV.EXE"], complete(), {}),
    Case("every option", ["-to", "-c80", "-r50", "-p/", "-l", "-u", "KAV.EXE"], complete(),
         {CONFIG: "01 00 50 32 2F 2D", **glyph_patches("o")}),
    Case("no such file", ["-tj", "NONE.EXE"], b"NONE.EXE: Not found\r\n"),
    # A device name is no target: under DOS it opens as the device, which is
    # closed unread (a read from CON waits for the keyboard, from AUX never
    # ends); on the host no file has the name.
    *[Case(f"the device {name}", ["-tj", name], name.encode() + b": Not found\r\n")
      for name in ["CON", "NUL", "PRN", "AUX", "CLOCK$"]],
    Case("one byte short", ["-tj", "KAV.EXE"], b"KAV.EXE: Abnormal file size\r\n",
         target=made_up_target(IMAGE_SIZE - 1)),
    Case("one byte long", ["-tj", "KAV.EXE"], b"KAV.EXE: Abnormal file size\r\n",
         target=made_up_target(IMAGE_SIZE + 1)),
    Case("empty file", ["-tj", "KAV.EXE"], b"KAV.EXE: Abnormal file size\r\n", target=b""),
    Case("version 1.31", ["-tj", "KAV.EXE"], b"KAV.EXE: Unknown version\r\n",
         target=made_up_target(version=b"1.31")),
    Case("version 1.3 and a blank", ["-tj", "KAV.EXE"], b"KAV.EXE: Unknown version\r\n",
         target=made_up_target(version=b"1.3 ")),
    Case("read-only file", ["-tj", "KAV.EXE"], FAILED, readonly=True),
    Case("a file on a write-protected drive", ["-tj", "KAV.EXE"], FAILED, write_protected=True,
         platforms=("dos",)),
    Case("read-only file, root running it", ["-tj", "KAV.EXE"], FAILED, readonly=True,
         as_root=True, platforms=("host",)),
    Case("console output", ["-tj", "KAV.EXE"], complete(), glyph_patches("j"), stdout="console"),
    Case("output to the null device", ["-tj", "KAV.EXE"], b"", glyph_patches("j"), stdout="null",
         status=0),
    Case("usage on the console", [], USAGE, stdout="console"),
    Case("default target beside KAVCONF.EXE", ["-tj"],
         b"{ROOT}{SEP}TOOLS{SEP}KAV.EXE: Customizing ... Complete!!\r\n", glyph_patches("j"),
         target_name="TOOLS/KAV.EXE", program_path=["TOOLS", "KAVCONF.EXE"]),
    Case("default target beside a link named KAVCONF.EXE", ["-tj"],
         b"{ROOT}{SEP}TOOLS{SEP}KAV.EXE: Customizing ... Complete!!\r\n", glyph_patches("j"),
         target_name="TOOLS/KAV.EXE", program_path=["TOOLS", "KAVCONF.EXE"], started_by="link",
         platforms=("host",)),
    Case("default target beside a link named KAVCONF.EXE, started by a relative path", ["-tj"],
         b"{ROOT}{SEP}TOOLS{SEP}KAV.EXE: Customizing ... Complete!!\r\n", glyph_patches("j"),
         target_name="TOOLS/KAV.EXE", program_path=["TOOLS", "KAVCONF.EXE"],
         started_by="relative", platforms=("host",)),
    Case("default target of KAVCONF.EXE started by a name too long for a path", ["-tj"],
         b"{ROOT}{SEP}TOOLS{SEP}KAV.EXE: Customizing ... Complete!!\r\n", glyph_patches("j"),
         target_name="TOOLS/KAV.EXE", program_path=["TOOLS", "KAVCONF.EXE"],
         started_by="long name", platforms=("host",)),
    Case("default target of KAVCONF.EXE started by a name of PATH_MAX bytes", ["-tj"],
         b"{ROOT}{SEP}TOOLS{SEP}KAV.EXE: Customizing ... Complete!!\r\n", glyph_patches("j"),
         target_name="TOOLS/KAV.EXE", program_path=["TOOLS", "KAVCONF.EXE"],
         started_by="name of PATH_MAX bytes", platforms=("host",)),
    Case("default target of KAVCONF.EXE started by a name that names no file", ["-tj"],
         b"{ROOT}{SEP}TOOLS{SEP}KAV.EXE: Customizing ... Complete!!\r\n", glyph_patches("j"),
         target_name="TOOLS/KAV.EXE", program_path=["TOOLS", "KAVCONF.EXE"],
         started_by="no such name", platforms=("host",)),
    Case("default target beside a link named KAVCONF.EXE, by a path through the root", ["-tj"],
         b"{ROOT}{SEP}TOOLS{SEP}KAV.EXE: Customizing ... Complete!!\r\n", glyph_patches("j"),
         target_name="TOOLS/KAV.EXE", program_path=["TOOLS", "KAVCONF.EXE"],
         started_by="up and down", platforms=("host",)),
    Case("default target of KAVCONF.EXE started by a name that no folder of PATH holds",
         ["-tj"], b"{ROOT}{SEP}TOOLS{SEP}KAV.EXE: Customizing ... Complete!!\r\n",
         glyph_patches("j"), target_name="TOOLS/KAV.EXE", program_path=["TOOLS", "KAVCONF.EXE"],
         started_by="not in PATH", platforms=("host",)),
    Case("default target of KAVCONF.EXE found in PATH", ["-tj"],
         b"{ROOT}{SEP}TOOLS{SEP}KAV.EXE: Customizing ... Complete!!\r\n", glyph_patches("j"),
         target_name="TOOLS/KAV.EXE", program_path=["TOOLS", "KAVCONF.EXE"], started_by="search",
         platforms=("host",)),
    Case("default target of KAVCONF.EXE found through an empty element of PATH", ["-tj"],
         b"{ROOT}{SEP}KAV.EXE: Customizing ... Complete!!\r\n", glyph_patches("j"),
         program_path=["KAVCONF.EXE"], started_by="empty PATH element", platforms=("host",)),
    Case("default target of a name that begins with byte 01h", ["-tj"],
         b"{ROOT}{SEP}\x01{SEP}KAV.EXE: Customizing ... Complete!!\r\n", glyph_patches("j"),
         target_name="\x01/KAV.EXE", program_path=["\x01", "KAVCONF.EXE"],
         started_by="name with a control byte", platforms=("host",)),
    Case("started by the name of a folder beside it, the system's own path counts", ["-tj"],
         b"{ROOT}{SEP}TOOLS{SEP}KAV.EXE: Customizing ... Complete!!\r\n", glyph_patches("j"),
         target_name="TOOLS/KAV.EXE", program_path=["TOOLS", "KAVCONF.EXE"],
         started_by="a directory's name", others=("KAV.EXE",), platforms=("host",)),
    # An own path of 400 bytes and more, where a path is held to 255: too
    # long to derive a target from.
    Case("an own path of more than 255 bytes", ["-tj"], USAGE,
         program_path=["p" * 40] * 10 + ["KAVCONF.EXE"], platforms=("host",)),
    Case("default target ZED.EXE beside ZEDEZUV.EXE", ["-tj"],
         b"{ROOT}{SEP}TOOLS{SEP}ZED.EXE: Not found\r\n", None,
         target_name="TOOLS/KAV.EXE", program_path=["TOOLS", "ZEDEZUV.EXE"]),
    Case("default target from the first dot of the path", ["-tj"],
         b"{ROOT-1}.DIR{SEP}ZEDEZUV.EXE: Not found\r\n", None,
         target_name="MY.DIR/KAV.EXE", program_path=["MY.DIR", "ZEDEZUV.EXE"]),
    Case("an argument holding a blank cannot be a tail", ["-tj", "KAV EXE"], USAGE,
         platforms=("host",)),
    Case("a command line longer than a tail", ["-l"] * 14 + ["-c080", "K" * 79], USAGE,
         platforms=("host",)),
    Case("the longest command line a tail holds", ["-l"] * 14 + ["-c80", "K" * 79],
         b"K" * 79 + b": Not found\r\n", platforms=("host",)),
    Case("a path of 80 characters is never cut", ["-tj", "A" * 80], USAGE),
    # A DOS command tail carries every byte above 20h in a word, 7Fh too.
    Case("a path holding byte 7Fh", ["-tj", "KAV\x7f.EXE"], complete("KAV\x7f.EXE"),
         glyph_patches("j"), target_name="KAV\x7f.EXE", platforms=("host",)),
    Case("an option word holding byte 7Fh is faulty, not refused", ["-t\x7f", "KAV.EXE"], USAGE,
         platforms=("host",)),
    # The first 79 characters of these paths name the target: the run must not reach it.
    Case("a path whose cut names another file", ["-tj", "e" * 71 + "/KAV.EXE.backup"], USAGE,
         target_name="e" * 71 + "/KAV.EXE", others=("e" * 71 + "/KAV.EXE.backup",),
         platforms=("host",)),
    Case("a missing file whose cut names another", ["-tj", "e" * 71 + "/KAV.EXE.gone"], USAGE,
         target_name="e" * 71 + "/KAV.EXE", platforms=("host",)),
    Case("an own path too long to derive a target from", ["-tj"], USAGE,
         target_name="d" * 66 + "/KAV.EXE", program_path=["d" * 66, "KAVCONF.EXE"],
         platforms=("host",)),
    Case("through a symbolic link", ["-tj", "KAV.EXE"], complete(), glyph_patches("j"),
         kind="symlink", platforms=("host",)),
    Case("a file with a second hard link", ["-tj", "KAV.EXE"], complete(), glyph_patches("j"),
         kind="hardlink", platforms=("host",)),
    Case("a directory", ["-tj", "KAV.EXE"], b"KAV.EXE: Not found\r\n", target=None,
         kind="directory", platforms=("host",)),
    Case("a FIFO, without blocking", ["-tj", "KAV.EXE"], b"KAV.EXE: Not found\r\n", target=None,
         kind="fifo", platforms=("host",)),
    Case("a device", ["-tj", "/dev/zero"], b"/dev/zero: Not found\r\n", target=None,
         platforms=("host",)),
    Case("a write the system refuses", ["-tj", "KAV.EXE"], FAILED, write_limit=0,
         platforms=("host",)),
    Case("a write the system cuts short", ["-tj", "KAV.EXE"], FAILED, write_limit=1024,
         platforms=("host",)),
]
