#!/usr/bin/env python3
"""Checks a DLL as it ships against the file of its debug information.

    check_stripped_dll.py --objdump OBJDUMP DLL DEBUG

The DLL must have no symbol table and no debug section, and a debug link
that names DEBUG by its file name with the CRC-32 of its content, as a
debugger checks it; DEBUG must hold the debug sections (.debug_info among
them). Prints what is wrong, one line each; the exit status is 0 when
nothing is.
"""
import argparse
import os
import struct
import subprocess
import sys
import zlib


def sections(objdump, path):
    out = subprocess.run([objdump, "-h", path], check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        words = line.split()
        if len(words) >= 7 and words[0].isdigit():
            names.append(words[1])
    return names


def section_bytes(objdump, path, name):
    out = subprocess.run([objdump, "-s", "-j", name, path], check=True, capture_output=True,
                         text=True).stdout
    data = bytearray()
    for line in out.splitlines():
        # " ADDRESS WORD WORD WORD WORD  text": at most four words of hex.
        words = line.split()
        if len(words) < 2 or not line.startswith(" "):
            continue
        for word in words[1:5]:
            if len(word) % 2 or any(c not in "0123456789abcdef" for c in word):
                break
            data += bytes.fromhex(word)
    return bytes(data)


def symbol_count(path):
    with open(path, "rb") as f:
        image = f.read(4096)
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<I", image, pe + 4 + 12)[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("dll")
    parser.add_argument("debug")
    args = parser.parse_args()
    errors = []

    names = sections(args.objdump, args.dll)
    debug_sections = [n for n in names if n.startswith(".debug")]
    if debug_sections:
        errors.append(f"{args.dll} keeps the debug sections {', '.join(debug_sections)}")
    count = symbol_count(args.dll)
    if count is None:
        errors.append(f"{args.dll} is no PE image")
    elif count:
        errors.append(f"{args.dll} keeps a symbol table of {count} entries")
    if ".gnu_debuglink" not in names:
        errors.append(f"{args.dll} has no debug link")
    else:
        link = section_bytes(args.objdump, args.dll, ".gnu_debuglink")
        end = link.find(b"\0")
        linked = link[:end].decode("utf-8", "replace") if end >= 0 else None
        # The name, its zero byte, padding to a multiple of 4, the CRC.
        crc_at = (end + 4) & ~3
        if linked is None or len(link) < crc_at + 4:
            errors.append(f"{args.dll}: the debug link is cut short ({link.hex()})")
        else:
            if linked != os.path.basename(args.debug):
                errors.append(f"{args.dll} links the debug file {linked}, "
                              f"not {os.path.basename(args.debug)}")
            crc = struct.unpack_from("<I", link, crc_at)[0]
            with open(args.debug, "rb") as f:
                actual = zlib.crc32(f.read()) & 0xFFFFFFFF
            if crc != actual:
                errors.append(f"{args.dll}: the debug link's CRC is {crc:08x}, "
                              f"{args.debug}'s {actual:08x}")

    kept = sections(args.objdump, args.debug)
    if ".debug_info" not in kept:
        errors.append(f"{args.debug} holds no .debug_info (its sections: {', '.join(kept)})")

    for e in errors:
        print(e)
    if not errors:
        print(f"{os.path.basename(args.dll)}: stripped, linked to {os.path.basename(args.debug)}, "
              f"which holds {len([n for n in kept if n.startswith('.debug')])} debug sections")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
