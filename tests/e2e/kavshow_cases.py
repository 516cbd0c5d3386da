"""kavshow's end-to-end cases: one row a case, read by the runners of the
host program (host/run_kavshow.py), of the DOS program (dos/run_kavshow_dos.py)
and of the Windows program (windows/run_wine.py), with the expected reports in
kavshow/, kept as the DOS program writes them, in CR LF.
"""

import os

from cases import GLYPHS, SLOTS, made_up_target, patched

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "kavshow")


def with_glyphs(letter=None, slots=None, config=""):
    """The made-up target with a built-in set (by its -t letter) or slots of its own."""
    entries = GLYPHS[letter].split("|") if letter else slots
    return patched(made_up_target(config=config),
                   {SLOTS + 6 * k: entry for k, entry in enumerate(entries)})


# The names kavshow gives the built-in sets, by their -t letter.
SET_NAMES = {"a": "ASCII", "i": "IBM-PC", "j": "JIS83", "n": "NEC", "o": "OASYS"}


def set_name(data):
    """The name of the built-in set a target's six slots hold, or what a
    listing says of slots that are none of them."""
    slots = [data[SLOTS + 6 * k:SLOTS + 6 * k + 5].hex(" ").upper() for k in range(6)]
    for letter, entries in GLYPHS.items():
        if slots == entries.split("|"):
            return SET_NAMES[letter]
    return "none of the built-in sets"


CUSTOM = ["03 2B 2D 2D 00", "04 60 2D 2D 2D", "03 2B 2D 2D 00", "04 7C 2D 2D 2D",
          "03 7C 20 20 00", "03 20 20 20 00"]
# Length bytes above 4, which the target's own program may hold: four bytes are shown.
LONG = ["05 2B 2D 2D 2D", "FF 60 2D 2D 2D", "05 2B 2D 2D 2D", "80 7C 2D 2D 2D",
        "05 7C 20 20 20", "06 20 20 20 20"]
UNREADABLE = ["02 01 02 00 00", "04 01 02 03 04", "02 05 06 00 00", "04 07 08 09 0A",
              "02 0B 0C 00 00", "02 20 20 00 00"]

# name, command words, target (None: none), platforms
CASES = [
    ("ascii", ["KAV.EXE"], with_glyphs("a"), "host dos"),
    ("ibm-pc", ["KAV.EXE"], with_glyphs("i"), "host dos"),
    ("jis83", ["KAV.EXE"], with_glyphs("j"), "host"),
    ("nec", ["KAV.EXE"], with_glyphs("n"), "host"),
    ("oasys", ["KAV.EXE"], with_glyphs("o"), "host"),
    ("custom-set", ["KAV.EXE"], with_glyphs(slots=CUSTOM), "host dos"),
    ("custom-unreadable", ["KAV.EXE"], with_glyphs(slots=UNREADABLE), "host"),
    ("slot-lengths-above-4", ["KAV.EXE"], with_glyphs(slots=LONG), "host dos"),
    ("switches-1-and-2", ["KAV.EXE"], with_glyphs("i", config="02 01"), "host dos"),
    ("switches-0-and-0", ["KAV.EXE"], with_glyphs("i", config="00 00 84 2B 2F 2D"), "host dos"),
    ("dry-run", ["-tj", "-c132", "-L", "-u", "KAV.EXE"], with_glyphs("i", config="00 02"), "host"),
    ("dry-run-to-ascii", ["-ta", "-p/", "KAV.EXE"], with_glyphs("i"), "host dos"),
    ("not-found", ["NONE.EXE"], None, "host dos"),
    ("one-byte-short", ["KAV.EXE"], made_up_target(12271), "host dos"),
    ("one-byte-long", ["KAV.EXE"], made_up_target(12273), "host dos"),
    ("version-1.31", ["KAV.EXE"], made_up_target(version=b"1.31"), "host dos"),
    ("json", ["--json", "KAV.EXE"], with_glyphs("j", config="01 02"), "host"),
    ("json-dry-run", ["-to", "-r50", "--json", "KAV.EXE"], with_glyphs("i"), "host"),
    ("json-not-found", ["--json", "NONE.EXE"], None, "host"),
    # Paths and bytes that a terminal or a JSON reader must be spared.
    ("utf8-path", ["é" * 17 + ".EXE"], with_glyphs("i"), "host"),
    ("utf8-path-json", ["--json", "é" * 17 + ".EXE"], with_glyphs("i"), "host"),
    ("bytes-path", [b"caf\xe9\xff.EXE"], with_glyphs("i"), "host"),
    ("bytes-path-json", ["-ta", "--json", b"caf\xe9\xff.EXE"], with_glyphs("i"), "host"),
    # Paths whose shown form is longer than a report line: nothing may be cut.
    ("long-bytes-path", [b"\xff" * 70 + b".EXE"], with_glyphs("i"), "host"),
    ("long-bytes-path-json", ["--json", b"\xff" * 70 + b".EXE"], with_glyphs("i"), "host"),
    # Paths whose pieces end exactly at a report line's end.
    ("pathbytes-at-the-line-end", ["--json", b"\xff" * 59 + b"A\xff"], with_glyphs("i"), "host"),
    ("quotes-at-the-line-end", ["--json", b"\xff" * 41 + b'"AB"' + b"\xff"], with_glyphs("i"), "host"),
    ("pathbytes-closing-a-full-line", ["--json", b'"\xed' + b"\xff" * 25 + b"\xa5__\xb3____" +
                                       b"\xff" * 24 + b'"""\xbd'], with_glyphs("i"), "host"),
    ("c1-controls-in-path", [b"\xc2\x9b" * 39], with_glyphs("i"), "host"),
    ("no-break-space-in-path", [b"a\xc2\xa0b.EXE"], with_glyphs("i"), "host"),
    # The IBM-PC set in slots 1 to 5 only: not the IBM-PC set.
    ("ibm-pc-but-the-first-slot", ["KAV.EXE"],
     with_glyphs(slots=["03 2B 2D 2D 00"] + GLYPHS["i"].split("|")[1:]), "host"),
    ("control-bytes-in-target", ["KAV.EXE"], with_glyphs("i", config="00 00 50 19 FF 1B"), "host"),
    ("control-bytes-in-target-json", ["--json", "KAV.EXE"],
     with_glyphs("i", config="00 00 50 19 7F 1B"), "host"),
    # Single bytes of 80h and above stand for the character of their number.
    ("high-bytes-in-target-json", ["--json", "KAV.EXE"],
     with_glyphs("i", config="00 00 50 19 E9 A0"), "host"),
    # The separator and switch character on each side of the control
    # characters' bounds (1Fh, 7Fh) and of ASCII's (80h), and a quote.
    ("separator-1f-switch-20", ["KAV.EXE"], with_glyphs("i", config="00 00 50 19 1F 20"), "host"),
    ("separator-1f-switch-20-json", ["--json", "KAV.EXE"],
     with_glyphs("i", config="00 00 50 19 1F 20"), "host"),
    ("separator-7e-switch-7f", ["KAV.EXE"], with_glyphs("i", config="00 00 50 19 7E 7F"), "host"),
    ("separator-7e-switch-7f-json", ["--json", "KAV.EXE"],
     with_glyphs("i", config="00 00 50 19 7E 7F"), "host"),
    ("separator-80-switch-quote", ["KAV.EXE"], with_glyphs("i", config="00 00 50 19 80 22"), "host"),
    ("separator-80-switch-quote-json", ["--json", "KAV.EXE"],
     with_glyphs("i", config="00 00 50 19 80 22"), "host"),
    # Paths on each side of the bounds of UTF-8's one-, two- and three-byte
    # forms and of the C1 controls, and the overlong forms of U+007F and U+07FF.
    ("path-7f-and-80", [b"A\x7f\xc2\x80.EXE"], with_glyphs("i"), "host"),
    ("path-7f-and-80-json", ["--json", b"A\x7f\xc2\x80.EXE"], with_glyphs("i"), "host"),
    ("path-9f-and-a0", [b"A\xc2\x9f\xc2\xa0.EXE"], with_glyphs("i"), "host"),
    ("path-9f-and-a0-json", ["--json", b"A\xc2\x9f\xc2\xa0.EXE"], with_glyphs("i"), "host"),
    ("path-7ff-and-800", [b"A\xdf\xbf\xe0\xa0\x80.EXE"], with_glyphs("i"), "host"),
    ("path-7ff-and-800-json", ["--json", b"A\xdf\xbf\xe0\xa0\x80.EXE"], with_glyphs("i"), "host"),
    ("path-overlong-7f-and-7ff", [b"A\xc1\xbf\xe0\x9f\xbf.EXE"], with_glyphs("i"), "host"),
    ("path-overlong-7f-and-7ff-json", ["--json", b"A\xc1\xbf\xe0\x9f\xbf.EXE"], with_glyphs("i"),
     "host"),
    # Paths whose widest forms end at a piece's room and one byte past it:
    # the text's 239 bytes (a C1 control is <C2><9B>), the JSON text's 243
    # (\uFFFD) and the whole 255 of a line, the JSON bytes' 251 and 255.
    ("path-to-the-room", [b"a" * 7 + b"\xc2\x9b" * 31], with_glyphs("i"), "host"),
    ("path-past-the-room", [b"a" * 8 + b"\xc2\x9b" * 30], with_glyphs("i"), "host"),
    ("json-path-to-the-room", ["--json", b"ab" + b"\xff" * 41], with_glyphs("i"), "host"),
    ("json-path-past-the-room", ["--json", b"abc" + b"\xff" * 41], with_glyphs("i"), "host"),
    ("json-path-filling-a-line", ["--json", b"ab" + b"\xff" * 42], with_glyphs("i"), "host"),
    ("json-path-past-a-line", ["--json", b"abc" + b"\xff" * 42], with_glyphs("i"), "host"),
    ("pathbytes-filling-a-line", ["--json", b"\xff" * 58 + b"AA\xff"], with_glyphs("i"), "host"),
    ("pathbytes-one-short-of-a-line", ["--json", b"\xff" * 58 + b"AAA"], with_glyphs("i"), "host"),
    # Targets that do not load, as JSON: what a reader is given.
    ("json-one-byte-short", ["--json", "KAV.EXE"], made_up_target(12271), "host"),
    ("json-one-byte-long", ["--json", "KAV.EXE"], made_up_target(12273), "host"),
    ("json-version-1.31", ["--json", "KAV.EXE"], made_up_target(version=b"1.31"), "host"),
    ("json-not-found-bytes-path", ["--json", b"NONE\xff.EXE"], None, "host"),
    # Slots of the target's own: treeLines is null, before and after a set.
    ("json-custom-set", ["--json", "KAV.EXE"], with_glyphs(slots=CUSTOM), "host"),
    ("json-dry-run-from-custom", ["-ti", "--json", "KAV.EXE"], with_glyphs(slots=CUSTOM), "host"),
    ("usage", [], None, "host"),
    ("usage-dos", [], None, "dos"),  # no --json where the glyph text is not UTF-8
    ("usage-faulty-word", ["-x", "KAV.EXE"], None, "host"),
    ("usage-nearly-json", ["--jsom", "KAV.EXE"], None, "host"),
    ("json-word-exactly", ["X-json"], None, "host"),
    ("usage-no-path", ["-tj"], None, "host"),
]


def target_name(words):
    """The path word: the last word that is not an option."""
    paths = [w for w in words if not os.fsencode(w).startswith(b"-")]
    return paths[-1] if paths else "KAV.EXE"


# The cases whose target cannot be reported: the host's exit status is 1.
NOT_REPORTED = {"not-found", "one-byte-short", "one-byte-long", "version-1.31", "json-not-found",
                "json-word-exactly", "json-one-byte-short", "json-one-byte-long", "json-version-1.31",
                "json-not-found-bytes-path"}


def host_status(name):
    """The host's exit status, as a script reads it: 0 when the report is
    shown, 1 when the target cannot be, 2 for the usage text."""
    if name.startswith("usage"):
        return 2
    return 1 if name in NOT_REPORTED else 0
