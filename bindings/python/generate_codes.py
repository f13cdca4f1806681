#!/usr/bin/env python3
"""Writes retaillink/codes.py from the result code table of retaillink.h.

    generate_codes.py [--header include/retaillink.h] [--check]

The header's opening comment lists every family of result codes once, with
the words of the library's own tables (a test of the C++ suite keeps the two
word for word alike). The package's table is made from that listing, so it
has no words of its own. With --check nothing is written: the exit status
says whether retaillink/codes.py is what the header gives.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_HEADER = os.path.join(HERE, "..", "..", "include", "retaillink.h")
TARGET = os.path.join(HERE, "retaillink", "codes.py")

# Columns of the table lines:
#  *   family              code  meaning
FAMILY_COLUMN, CODE_COLUMN, WORDS_COLUMN = 5, 25, 31


def read_families(lines):
    """[(family, [(code, words)])] in the header's order; code is an int,
    or the text ">=0" for the row of a count."""
    lines = iter(lines)
    for line in lines:
        if line.strip().startswith("*   family"):
            break
    else:
        raise ValueError("the header has no table of result codes")
    families = []
    for line in lines:
        line = line.rstrip("\n")
        if line.strip() == "*":
            break
        if not line.startswith(" *   "):
            raise ValueError(f"not a line of the table: {line!r}")
        line = line.ljust(WORDS_COLUMN)
        family = line[FAMILY_COLUMN:CODE_COLUMN].strip()
        code = line[CODE_COLUMN:WORDS_COLUMN - 2].strip()
        words = line[WORDS_COLUMN - 2:].strip()
        if code:
            if family:
                families.append((family, []))
            if not families:
                raise ValueError(f"a code before the first family: {line!r}")
            families[-1][1].append([code if code == ">=0" else int(code), words])
        else:
            if family or not families or not families[-1][1]:
                raise ValueError(f"neither a row nor its words: {line!r}")
            families[-1][1][-1][1] += " " + words
    if not families:
        raise ValueError("the table of result codes is empty")
    return families


def render(families):
    out = [
        '"""The result codes of the library, family by family, with their meaning.',
        "",
        "Made by generate_codes.py from the table in retaillink.h; do not edit.",
        '"""',
        "",
        "# family -> {code: meaning}",
        "CODES = {",
    ]
    counts = []
    for family, rows in families:
        out.append(f"    {family!r}: {{")
        for code, words in rows:
            if code == ">=0":
                counts.append((family, words))
            else:
                out.append(f"        {code}: {words!r},")
        out.append("    },")
    out.append("}")
    out.append("")
    out.append("# family -> what a result of 0 or more means, for the families that count")
    out.append("COUNTS = {")
    for family, words in counts:
        out.append(f"    {family!r}: {words!r},")
    out.append("}")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--header", default=DEFAULT_HEADER)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    with open(args.header, encoding="utf-8") as f:
        text = render(read_families(f))
    if args.check:
        with open(TARGET, encoding="utf-8") as f:
            if f.read() != text:
                print(f"{TARGET} differs from the table of {args.header}: run {sys.argv[0]}")
                return 1
        return 0
    with open(TARGET, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
