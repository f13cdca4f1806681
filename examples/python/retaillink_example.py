#!/usr/bin/env python3
"""A host program in Python, through ctypes: connects to the device, imports
a goods list, waits for one record the device pushes and decodes it as a
transaction record.

    python3 retaillink_example.py [--library PATH] [--device DIR] GOODS

GOODS is a goods list: tab-separated columns, a header line first (see
examples/goods.txt). With --device DIR the library works on the virtual
device in folder DIR, and this program plays the device's part too: it puts
a transaction record into DIR/input, as the device would push it, before
listening. What the device received lands in DIR/received/.

The library is loaded with CDLL on Linux (libretaillink.so.0) and with WinDLL
(stdcall) from a 32-bit Python on Windows (retaillink.dll). The package
retaillink of the library's sources (bindings/python) declares every
function this way and splits every decoder's fields.
"""
import argparse
import ctypes
import os
import sys

# Buffer sizes from retaillink.h.
LISTENER_BUFFER_SIZE = 119
HEAD_SIZE = 4
TRANSACTION_RECORD_SIZE = 288
TRANSACTION_TEXT_SIZE = 324

FIELD_SEPARATOR = b"\x01"
# The fields of a transaction record, in the order AnalyseData2 writes them.
FIELD_NAMES = ["text 1", "text 2", "text 3", "text 4", "text 5", "value 2", "value 1",
               "number", "kind", "record number", "date"]
# Texts reach the device and come back byte for byte; the host chooses what
# they mean. These examples are ASCII.
TEXT_ENCODING = "ascii"


def load_library(path):
    """Loads the library and declares the functions this program calls.

    The library reads RETAILLINK_DEVICE when it is loaded, so the variable
    must be set before this call."""
    if sys.platform == "win32":
        lib = ctypes.WinDLL(path or "retaillink.dll")
    else:
        lib = ctypes.CDLL(path or "libretaillink.so.0")
    c_bytes = ctypes.POINTER(ctypes.c_ubyte)
    declarations = {
        "AttemptConnection": (ctypes.c_int, []),
        "USB_Close": (ctypes.c_int, []),
        # path, header, separator: paths and texts are byte strings
        "ImportText2": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p]),
        # buffer of LISTENER_BUFFER_SIZE bytes or more
        "Listener2": (ctypes.c_int, [c_bytes]),
        # record, length, layout, head (4 bytes), text (324 bytes)
        "AnalyseData2": (ctypes.c_int, [c_bytes, ctypes.c_int, ctypes.c_int, c_bytes,
                                        ctypes.c_char_p]),
    }
    for name, (restype, argtypes) in declarations.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def sample_transaction_record():
    """A transaction record as a device pushes it in one input report:
    report id 1, L (the record bytes from byte 2 on), then the record with
    its kind byte at 3 and its body from byte 4."""
    texts = [b"1001", b"Apple Gala", b"kg", b"L2301", b"scale 1"]
    body = bytes([
        0x01,                                   # low 4 bits: the number
        len(texts[0]), len(texts[1]), len(texts[2]), len(texts[3]),  # lengths of texts 1-4
        len(texts[4]),                          # length of text 5
        0x00,
        0x00, 0x07,                             # record number 7
        0x26, 0x12, 0x05, 0x10, 0x30, 0x00,     # date, BCD: 2026-12-05 10:30:00
    ]) + (349).to_bytes(4, "big", signed=True) + (436).to_bytes(4, "big", signed=True) \
        + b"".join(texts)                       # value 1 3.49, value 2 4.36, texts 1-5
    record = bytes([0x00, 0x31]) + body         # byte 2 (not examined), kind 0x31
    return bytes([0x01, len(record)]) + record


def push_record(device_dir, report):
    """Queues one input report on the virtual device: a line of hex."""
    with open(os.path.join(device_dir, "input"), "a", encoding="ascii") as f:
        f.write(report.hex() + "\n")


def fields_of(text_buffer):
    """The decoder writes fields each ended by 0x01 and no terminating zero;
    the buffer was zero-filled and is one byte longer than the decoder ever
    writes, so the text ends at the first zero byte."""
    text = text_buffer.raw.split(b"\x00", 1)[0]
    return [f.decode(TEXT_ENCODING, errors="replace") for f in text.split(FIELD_SEPARATOR)[:-1]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="path of the library (default: found by the loader)")
    parser.add_argument("--device", metavar="DIR", help="use the virtual device in folder DIR")
    parser.add_argument("goods", help="the goods list to import")
    args = parser.parse_args()

    if args.device:
        os.environ["RETAILLINK_DEVICE"] = "virtual:" + os.path.abspath(args.device)
    lib = load_library(args.library)

    rc = lib.AttemptConnection()
    print(f"AttemptConnection: {rc}")
    if rc != 0:
        return 1

    # Header line, tab-separated; goods, index and lot files announced with
    # the codes 1, 4 and 5. The result is the number of goods lines read.
    rc = lib.ImportText2(os.fsencode(args.goods), 1, b"\t")
    print(f"ImportText2: {rc}")
    if rc < 0:
        lib.USB_Close()
        return 1

    if args.device:
        push_record(args.device, sample_transaction_record())

    # The listener fills at most LISTENER_BUFFER_SIZE bytes, the decoder may
    # read up to TRANSACTION_RECORD_SIZE: the buffer has the larger size.
    record = (ctypes.c_ubyte * max(LISTENER_BUFFER_SIZE, TRANSACTION_RECORD_SIZE))()
    length = -1
    for _ in range(30):  # each call waits up to a second for a report
        length = lib.Listener2(record)
        if length >= 0:
            break
    print(f"Listener2: {length}")
    if length < 0:
        lib.USB_Close()
        return 1

    head = (ctypes.c_ubyte * HEAD_SIZE)()
    text = ctypes.create_string_buffer(TRANSACTION_TEXT_SIZE + 1)
    # Listener2 leaves the kind byte at 3 and the body from byte 4: layout 1.
    rc = lib.AnalyseData2(record, length, 1, head, text)
    print(f"AnalyseData2: {rc}")
    print("head: " + " ".join(f"{b:02x}" for b in head))
    fields = fields_of(text)
    # A tab in text 3 comes out as a separator too: label by position only
    # a text of exactly eleven fields.
    for i, value in enumerate(fields):
        label = FIELD_NAMES[i] if len(fields) == len(FIELD_NAMES) else f"field {i + 1}"
        print(f"{label}: {value}")

    print(f"USB_Close: {lib.USB_Close()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
