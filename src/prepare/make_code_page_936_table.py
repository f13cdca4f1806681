#!/usr/bin/env python3
"""Writes code_page_936_table.cpp: code page 936 as the C library's iconv
converts it (CP936), in the compact form that code_page_936.cpp expands.

Code page 936 has 126 lead bytes (0x81 to 0xFE), each followed by one of 190
trail bytes (0x40 to 0x7E, 0x80 to 0xFE). Its characters come in three
sorts, and the table holds only what cannot be worked out:

- the GB2312 area (leads 0xA1 to 0xF7, trails 0xA1 to 0xFE): 87 x 94 code
  points in the area's own order, given whole;
- the extension areas (leads 0x81 to 0xA0 with every trail; leads 0xAA to
  0xFE with trails 0x40 to 0xA0): the unified ideographs U+4E00 to U+9FA5
  that the GB2312 area does not hold, in code point order, one after the
  other;
- every other character, and every place of the extension areas that holds
  no ideograph of that run, given as (code, code point) pairs; a code point
  of 0 marks a place that holds no character.

The script checks that the expanded form gives exactly what iconv gives, for
every byte pair, and fails otherwise. The file is formatted with
clang-format-14, in the house style.

    python3 src/prepare/make_code_page_936_table.py src/prepare/code_page_936_table.cpp
"""
import ctypes
import ctypes.util
import os
import subprocess
import sys

LIBC = ctypes.CDLL(ctypes.util.find_library("c"))
LIBC.iconv_open.restype = ctypes.c_void_p
LIBC.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
LIBC.iconv.restype = ctypes.c_size_t
LIBC.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                       ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                       ctypes.POINTER(ctypes.c_size_t)]

TRAILS = [t for t in range(0x40, 0xFF) if t != 0x7F]


def decoder():
    cd = LIBC.iconv_open(b"UTF-32LE", b"CP936")
    if cd == ctypes.c_void_p(-1).value:
        sys.exit("iconv cannot convert from CP936")

    def decode(data):
        inb = ctypes.create_string_buffer(data, len(data))
        out = ctypes.create_string_buffer(16)
        ip, op = ctypes.c_char_p(ctypes.addressof(inb)), ctypes.c_char_p(ctypes.addressof(out))
        il, ol = ctypes.c_size_t(len(data)), ctypes.c_size_t(16)
        result = LIBC.iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                            ctypes.byref(ol))
        LIBC.iconv(cd, None, None, None, None)
        if result == ctypes.c_size_t(-1).value or il.value or 16 - ol.value != 4:
            return 0
        return int.from_bytes(out.raw[:4], "little")
    return decode


def in_gb2312_area(lead, trail):
    return 0xA1 <= lead <= 0xF7 and trail >= 0xA1


def in_extension(lead, trail):
    return 0x81 <= lead <= 0xA0 or (0xAA <= lead <= 0xFE and trail <= 0xA0)


def expand(area, others):
    """The whole table from the compact form, as code_page_936.cpp does it."""
    table = {}
    for i, u in enumerate(area):
        if u:
            table[((0xA1 + i // 94) << 8) | (0xA1 + i % 94)] = u
    held = set(area)
    ideographs = iter(u for u in range(0x4E00, 0x9FA6) if u not in held)
    explicit = dict(others)
    for lead in range(0x81, 0xFF):
        for trail in TRAILS:
            code = (lead << 8) | trail
            if in_extension(lead, trail) and code not in explicit:
                u = next(ideographs, 0)
                if u:
                    table[code] = u
    for code, u in others:
        if u:
            table[code] = u
    return table


def main():
    decode = decoder()
    singles = {b: decode(bytes([b])) for b in range(0x80, 0x100)}
    singles = {b: u for b, u in singles.items() if u}
    actual = {}
    for lead in range(0x81, 0xFF):
        for trail in TRAILS:
            u = decode(bytes([lead, trail]))
            if u:
                actual[(lead << 8) | trail] = u
    area = [actual.get(((0xA1 + i // 94) << 8) | (0xA1 + i % 94), 0) for i in range(87 * 94)]
    # The extension areas' places, in order, against the run of ideographs.
    held = set(area)
    ideographs = [u for u in range(0x4E00, 0x9FA6) if u not in held]
    others, k = [], 0
    for lead in range(0x81, 0xFF):
        for trail in TRAILS:
            code = (lead << 8) | trail
            u = actual.get(code, 0)
            if in_extension(lead, trail):
                if k < len(ideographs) and u == ideographs[k]:
                    k += 1
                else:
                    others.append((code, u))
            elif not in_gb2312_area(lead, trail) and u:
                others.append((code, u))
    others.sort()
    if expand(area, others) != actual:
        sys.exit("the compact form does not give back iconv's table")

    out = []
    out.append("// Code page 936 as the C library's iconv (CP936) converts it, in the")
    out.append("// compact form code_page_936.cpp expands. Written by")
    out.append("// make_code_page_936_table.py; do not edit.")
    out.append('#include "prepare/code_page_936_table.hpp"')
    out.append("")
    out.append("#include <iterator>")
    out.append("")
    out.append("namespace retaillink::prepare::code_page_936 {")
    out.append("")
    out.append("// The one-byte characters above ASCII: (byte, code point).")
    out.append("const SingleByte kSingleBytes[] = {")
    out.append("    " + ", ".join("{0x%02X, 0x%04X}" % (b, u) for b, u in sorted(singles.items())) + ",")
    out.append("};")
    out.append("const std::size_t kSingleByteCount = std::size(kSingleBytes);")
    out.append("")
    out.append("// The GB2312 area, row by row (leads 0xA1 to 0xF7, trails 0xA1 to 0xFE).")
    out.append("const std::uint16_t kGb2312Area[kAreaSize] = {")
    for row in range(0, len(area), 12):
        out.append("    " + ", ".join("0x%04X" % u for u in area[row:row + 12]) + ",")
    out.append("};")
    out.append("")
    out.append("// Every other character, and the places of the extension areas that")
    out.append("// hold no ideograph of their run (code point 0: no character).")
    out.append("const DoubleByte kOtherCodes[] = {")
    for row in range(0, len(others), 6):
        out.append("    " + ", ".join("{0x%04X, 0x%04X}" % p for p in others[row:row + 6]) + ",")
    out.append("};")
    out.append("const std::size_t kOtherCodeCount = std::size(kOtherCodes);")
    out.append("")
    out.append("}  // namespace retaillink::prepare::code_page_936")
    text = "\n".join(out) + "\n"
    # In the house style, as scripts/format checks every C++ file.
    text = subprocess.run(["clang-format-14", "--assume-filename=table.cpp"], input=text,
                          capture_output=True, text=True, check=True,
                          cwd=os.path.dirname(os.path.abspath(__file__))).stdout
    if len(sys.argv) > 1:
        with open(sys.argv[1], "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    print("%d single bytes, %d area places, %d other codes" % (len(singles), len(area), len(others)),
          file=sys.stderr)


if __name__ == "__main__":
    main()
