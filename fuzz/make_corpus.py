#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz program into fuzz/corpus/<target>/.

Each seed is a small input in the form its program reads (the comment at
the top of each *_fuzzer.cpp gives it): the records, frames, answers, text
files and report sequences of the tests, and a few at the edges (longest
texts, a carriage return at the end of a read chunk, continuations).
Run it again after changing an input form; the files are committed.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


seeds = {}


def seed(target, name, data):
    seeds.setdefault(target, {})[name] = bytes(data)


# ---- Transaction records ---------------------------------------------------

def transaction(layout, kind, number, texts, record_number, date, value1, value2):
    body = 5 if layout == 0 else 4
    r = bytearray(body + 23)
    r[0], r[1] = 0x01, 0x3C
    r[2 if layout == 0 else 3] = kind
    r[body] = number
    for k, t in enumerate(texts):
        r[body + 1 + k] = len(t)
    r[body + 7:body + 9] = be16(record_number)
    r[body + 9:body + 15] = bytes(date)
    r[body + 15:body + 19] = be32(value1)
    r[body + 19:body + 23] = be32(value2)
    for t in texts:
        r += t
    return bytes(r)


DATE = [0x17, 0x07, 0x13, 0x09, 0x05, 0x00]
for layout in (0, 1):
    rec = transaction(layout, 0x35, 0xA7, [b"GOODS", b"4711", b"a\tb", b"KG", b"note"],
                      0x1234, DATE, 0xFFFFFF9C, 0x3039)
    seed("analyse_data2", f"example-layout{layout}", bytes([layout]) + be32(len(rec)) + be16(324) + rec)
longest = transaction(1, 0x21, 0x0F, [b"a" * 63, b"b" * 63, b"c\t" * 31 + b"c", b"d" * 31, b"e\x01" * 30],
                      0xFFFF, [0x99, 0x12, 0x31, 0x23, 0x59, 0x59], 0x80000000, 0x7FFFFFFF)
seed("analyse_data2", "longest-texts", bytes([1]) + be32(0) + be16(100) + longest)
seed("analyse_data2", "empty-texts", bytes([1]) + be32(0) + be16(0) +
     transaction(1, 200, 0, [b"", b"", b"", b"", b""], 0, [0x1A] * 6, 0, 0))


def k8(layout, kind, texts, record_number, value1, value2):
    body = 5 if layout == 0 else 4
    r = bytearray(body + 28)
    r[0], r[1] = 0x01, 0x3C
    r[2 if layout == 0 else 3] = kind
    r[body] = 0x03
    for k, t in enumerate(texts):
        r[body + 1 + k] = len(t)
    r[body + 10:body + 12] = be16(record_number)
    r[body + 12:body + 18] = bytes(DATE)
    r[body + 20:body + 24] = be32(value1)
    r[body + 24:body + 28] = be32(value2)
    for t in texts:
        r += t
    return bytes(r)


for layout in (0, 1):
    rec = k8(layout, 0x22, [b"T1", b"T2", b"x\ty", b"T4", b"T5", b"T6", b"head\x01\ttail", b"eight"],
             77, 150, 0xFFFFFF38)
    seed("analyse_k8", f"example-layout{layout}", bytes([layout]) + be32(len(rec)) + be16(581) + rec)
seed("analyse_k8", "long-seven", bytes([1]) + be32(0) + be16(581) +
     k8(1, 1, [b"a" * 63] * 6 + [b"h" * 50 + b"\t" + b"t" * 100, b"z" * 200], 1, 1, 1))


def record525(kind, bound, flags, area, value, number, area_texts, tail):
    r = bytearray(13)
    r[3], r[4], r[5], r[6] = kind, bound, flags, area
    r[7:11] = be32(value)
    r[11:13] = be16(number)
    r += area_texts
    r += bytes(max(0, bound + 6 - len(r)))
    r = r[:bound + 6] + tail
    return bytes(r)


rec = record525(0x31, 30, 0xA3, 20, 1500, 0x0102, b"AB\x00CD\x00E", b"TAIL!\x00\x00")
seed("analyse_525", "example", be32(len(rec)) + be32(0) + be16(220) + rec)
rec = record525(0x31, 250, 0x13, 240, 125, 9, (b"x" * 70 + b"\x09\x80" + b"y" * 70 + b"\x00") * 2, b"t" * 80)
seed("analyse_525", "long-area", be32(len(rec)) + be32(0) + be16(220) + rec)
seed("analyse_525", "tail-bounded", be32(20) + be32(0) + be16(10) +
     record525(1, 8, 0x00, 0, 0, 0, b"", b"abcdefghij"))

# ---- Query records -----------------------------------------------------------

def query(kind, rest):
    return bytes([0x01, 0x07, 0x05, 0x00, 0x09, kind, 0x03]) + bytes(rest)


seed("analyse_query", "kind1", be32(7) + be16(204) + query(1, b""))
seed("analyse_query", "kind2", be32(0) + be16(204) + query(2, b"\x07\x03ABC"))
seed("analyse_query", "kind3", be32(0) + be16(204) +
     query(3, bytes([0x17, 5, 3, 9, 0x30, 0, 0x17, 5, 4, 9, 0x30, 0, 42, 3]) + b"XYZ"))
seed("analyse_query", "kind4", be32(0) + be16(204) +
     query(4, bytes([0x17, 5, 3, 9, 0x30, 0, 8, 2, 2, 2]) + b"aabbcc"))
seed("analyse_query", "kind16", be32(0) + be16(204) + query(16, b"\x01\x02\x02\x02AABBCC"))
seed("analyse_query", "kind17-long", be32(0) + be16(204) + query(17, b"\x01\xff\x41" + b"q" * 300))
seed("analyse_query", "kind19", be32(0) + be16(204) + query(19, b"\x02\x05\x46\x03" + b"c\x00de" + b"n" * 80))
seed("analyse_query", "kind7", be32(0) + be16(204) + query(7, b""))

# ---- Frames --------------------------------------------------------------------

for name, frame in {
    "short": b"\xfd\xfa",
    "frame03": b"\x01\x3b\x03",
    "frame93": b"\x00\x00\x93",
    "open": b"\xfd\xfc\xff",
    "close": b"\xfd\xfc\x00",
    "control5": b"\xfd\xfc\x05",
    "data-good": b"\xfd\xfa\x00\x06\x01\x00\x00\x07",
    "data-wrong": b"\xfd\xfa\x00\x06\x01\x00\x00\x08",
    "data-kind5": b"\xfd\xfa\x00\x06\x05\x00\x00\x0b",
    "data-sum-outside": b"\xfd\xfa\x00\xfe\x11\x00\x00\x00",
    "data-long": b"\xfd\xfa\x10\x0a\x14" + bytes(range(1, 6)) + b"\x00\x33",
}.items():
    seed("check_data", name, frame)

# ---- Answers -------------------------------------------------------------------------


def answer(encoder, offset, extra, nulls, texts):
    return bytes([encoder]) + be16(offset) + be32(extra) + bytes([nulls]) + b"\x00".join(texts)


seed("answers", "goods-example", answer(0, 4, 0, 0, [b"ABC", b"", b"XY", b"", b"19.99", b""]))
seed("answers", "goods-empty", answer(0, 0, 0, 0xFF, [b""] * 6))
seed("answers", "goods3-text4", answer(1, 0, 0x1234, 0, [b"", b"", b"", b"Q", b"", b"1e2", b"1.15", b"-1.15", b" 3.5xyz"]))
seed("answers", "lot-example", answer(2, 0, 0, 0, [b"L1", b"", b"X", b"1.5"]))
seed("answers", "amounts", answer(2, 100, 0, 0, [b"a" * 300, b"b", b"c" * 260,
                                                 b"-92233720368547758.08e0"]))
seed("answers", "amount-forms", answer(1, 7, -1, 0x0F, [b"t1", b"t2", b"t3", b"t4", b"t5",
                                                        b"0x10", b"inf", b"+.5e-1", b"1e999999999"]))

# ---- Text files ------------------------------------------------------------------------------

def text_setup(separator, columns, buffer, header, seed_byte=7, shrink=0):
    return bytes([separator, columns, buffer, header, seed_byte]) + be16(shrink)


def read(name):
    with open(os.path.join(ROOT, "tests", "data", name), "rb") as f:
        return f.read()


goods_text = read("goods_example.txt")
k8_text = read("k8_example.txt")
base_text = read("base_data.txt")
bill_text = read("bill_data.txt")
long_lines = b"".join(b"k%04d,g%02d,%s,,,%d.%02d,,,L%d,,,\r\n" % (i, i % 7, b"t" * (i % 90), i, i % 100, i % 5)
                      for i in range(160))
cr_at_chunk_end = b"x" * 4095 + b"\r\na,b\r\n"

# ---- The text preparation -----------------------------------------------------
# options a, b, separator choice, piece size, then the text.
seed("prepare", "calc-comma", bytes([0x06, 0, 0, 7]) +
     b'key,group,name,o,u,price\n4711,Fruit,"Apple, Gala",NZ,kg,2.8\n4714,Veg,"Carrot\nbunch",DE,pc,0.99\n')
seed("prepare", "decimal-comma", bytes([0x06, 0x20, 0, 5]) +
     b"key;group;name;o;u;price\r\n4711;Fruit;Apples;DE;kg;1.234,50\r\n")
seed("prepare", "utf-16le", bytes([0x00, 0, 0, 3]) + b"\xff\xfe" + "a\t\u82f9\u679c\r\n".encode("utf-16-le"))
seed("prepare", "utf-8-bom-cut", bytes([0x40, 0, 0, 9]) + b"\xef\xbb\xbfa,b," + "\u6d4b\u8bd5".encode() * 20 + b"\r\n")
seed("prepare", "as-it-is", bytes([0x06, 0, 0, 11]) +
     b"".join(b"%d,G,n,,,1.50\r\n" % i for i in range(300)) + b"301,G,n,,,")
seed("prepare", "blank-and-keys", bytes([0xC2, 0, 0x80, 2]) + b"," * 5 + b"\r\n" + b"k" * 40 + b"A,G,n,,,1\r\n" + b"k" * 40 + b"B,G,n,,,1")
seed("text_lines", "crlf", text_setup(ord(","), 12, 72, 1) + goods_text)
seed("text_lines", "cr-only", text_setup(ord(","), 12, 64, 0) + goods_text.replace(b"\r\n", b"\r"))
seed("text_lines", "tabs-and-nul", text_setup(9, 3, 8, 0) + b"a\tb\x00c\tccccccccccc  \r\n  \t\r\r\n")
seed("text_lines", "cr-at-chunk-end", text_setup(ord(","), 2, 72, 0) + cr_at_chunk_end)
seed("text_lines", "fixed-point", text_setup(ord(";"), 12, 72, 0) +
     b"12.5;12.345;7;.5;-1.5;;abc;1,234.50;30000000;1.2.3; -21474836.48;+9.999  \r\n")
seed("text_lines", "shrinks", text_setup(ord(","), 15, 64, 0, 3, 5000) + long_lines)

# Import setup: separator, header, fault, fault parameter.
FAULTS = {"none": 0, "disk-full": 1, "read-fails": 2, "shrinks": 3, "close-fails": 4,
          "device": 5, "announce": 6, "transfer": 7}


def import_setup(fault="none", param=0, header=0, separator=ord(",")):
    return bytes([separator, header, FAULTS[fault]]) + be16(param)


seed("import_base", "example", import_setup() + be32(0x0B) + base_text)
seed("import_base", "header-cr-only", import_setup(header=1) + be32(2) + b"head\r" + base_text.replace(b"\r\n", b"\r"))
seed("import_base", "disk-full", import_setup("disk-full", 20) + be32(3) + base_text * 4)
seed("import_base", "shrinks", import_setup("shrinks", 4100) + be32(3) + cr_at_chunk_end * 2)
seed("import_bill", "example", import_setup() + be32(0x0C) + be32(0x5A) + bill_text)
seed("import_bill", "empty-keys", import_setup("transfer", 1) + be32(1) + be32(2) +
     b",a,b,1,2,c,d,e\r\n,x\r\nK,y,z,3\r\nK,,,,,,\r\n")
seed("import_bill", "read-fails", import_setup("read-fails", 30) + be32(1) + be32(2) + bill_text * 3)
seed("import_goods", "example", import_setup(header=1) + be32(1) + be32(4) + be32(5) + goods_text)
seed("import_goods", "long-lines", import_setup("disk-full", 9000) + be32(1) + be32(4) + be32(5) + long_lines)
seed("import_goods", "announce", import_setup("announce", 2) + be32(1) + be32(4) + be32(5) + goods_text)
seed("import_goods", "device", import_setup("device", 2) + be32(1) + be32(4) + be32(5) + goods_text)
same_key = b"".join(b"A,g%d,,,,1,,,L,,,\r\n" % (i % 2) for i in range(300))
seed("import_goods", "one-key-300-records", import_setup() + be32(1) + be32(4) + be32(5) + same_key)
seed("import_goods", "lot-sum-saturates", import_setup() + be32(1) + be32(4) + be32(5) +
     b"K,G,,,,21474836.47,,,L,,,\r\n" * 4 + b"K,G,,,,-21474836.48,,,L,,,\r\n" * 9)
seed("import_k8", "one-key-260-records", import_setup() + be32(1) + be32(4) +
     b"".join(b"A,g%d,,,,,,,,,,,,,\r\n" % (i % 2) for i in range(260)))
seed("import_k8", "example", import_setup() + be32(1) + be32(4) + k8_text)
seed("import_k8", "transfer", import_setup("transfer", 9) + be32(1) + be32(4) + k8_text * 3)
seed("import_k8", "semicolons", import_setup(separator=ord(";"), header=1) + be32(1) + be32(4) +
     k8_text.replace(b",", b";"))

# ---- Listener events ----------------------------------------------------------------------------------


def report(data):
    return bytes([len(data)]) + bytes(data)


def full_report(length_byte, marker=True, fill=0x41):
    r = bytearray([0x01, length_byte]) + bytes([fill]) * 58 + (b"\xf0" if marker else bytes([fill]))
    return bytes(r)


def continuation(n, marker=False):
    r = bytearray([0x00, n]) + bytes([0x43]) * 58 + (b"\xf0" if marker else b"\x43")
    return bytes(r)


FAIL = b"\x80"
for kind in range(4):
    setup = bytes([kind]) + be16(61) + be16(40) + b"\xa5"
    seed("listeners", f"short-{kind}", setup + report(b"\x01\x05abcde"))
    seed("listeners", f"continuation-{kind}", setup + report(full_report(59)) + FAIL + FAIL +
         report(continuation(20)))
seed("listeners", "pos-walk", bytes([3]) + be16(64) + be16(118) + b"\x00" + report(full_report(59)) +
     report(continuation(59, True)) + FAIL + report(continuation(59, True)) + report(continuation(10)))
seed("listeners", "pos-longest", bytes([3]) + be16(100) + be16(1799) + b"\x00" + report(full_report(60)) +
     report(continuation(59, True)) * 28 + report(continuation(70)))
seed("listeners", "too-many-fails", bytes([2]) + be16(0) + be16(0) + b"\x00" + report(full_report(59)) + FAIL * 11)
seed("listeners", "wrong-id", bytes([1]) + be16(200) + be16(0) + b"\x00" + report(b"\x02\x05"))


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    for target, files in sorted(seeds.items()):
        folder = os.path.join(CORPUS, target)
        os.makedirs(folder)
        for name, data in sorted(files.items()):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
