#!/usr/bin/env python3
"""Checks the Python wheel of a Windows build as pip receives it: a wheel
of its platform that is no pure one, its record of every file with the
file's hash, the licence, the package whole, and the shipped DLLs inside
the package byte for byte, each of the wheel's architecture.

    check_windows_wheel.py WHEEL --platform win32|win_amd64 --licence LICENSE --dll DLL...

Prints one line per check; the exit status is 0 when every check passed.
"""
import argparse
import base64
import hashlib
import os
import struct
import sys
import zipfile

MACHINES = {"win32": 0x14C, "win_amd64": 0x8664}
failures = 0


def check(ok, what):
    global failures
    print(("ok: " if ok else "FAILED: ") + what)
    failures += not ok


def pe_machine(data):
    if data[:2] != b"MZ":
        return None
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, offset + 4)[0] if data[offset:offset + 4] == b"PE\0\0" \
        else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wheel")
    parser.add_argument("--platform", required=True, choices=sorted(MACHINES))
    parser.add_argument("--licence", required=True)
    parser.add_argument("--dll", action="append", default=[])
    args = parser.parse_args()
    with zipfile.ZipFile(args.wheel) as z:
        names = set(z.namelist())
        info = [n for n in names if n.endswith(".dist-info/WHEEL")]
        wheel = z.read(info[0]).decode() if info else ""
        check(f"Tag: py3-none-{args.platform}\n" in wheel and "Root-Is-Purelib: false" in wheel,
              f"a wheel of {args.platform}, not a pure one")
        record = [n for n in names if n.endswith(".dist-info/RECORD")]
        rows = [line.split(",") for line in z.read(record[0]).decode().splitlines()] if record \
            else []
        hashed = {}
        for name, digest, _ in rows:
            if digest:
                hashed[name] = digest
        right = all(
            hashed.get(n) == "sha256=" + base64.urlsafe_b64encode(
                hashlib.sha256(z.read(n)).digest()).rstrip(b"=").decode()
            for n in names if not n.endswith("/RECORD"))
        check(right and len(hashed) == len(names) - 1, "its RECORD holds every file with its hash")
        licences = [n for n in names if n.endswith(".dist-info/LICENSE")]
        with open(args.licence, "rb") as f:
            check(len(licences) == 1 and z.read(licences[0]) == f.read(), "it carries LICENSE")
        check({"retaillink/__init__.py", "retaillink/device.py", "retaillink/_host.py",
               "retaillink/py.typed"} <= names, "it holds the package")
        for dll in args.dll:
            name = "retaillink/" + os.path.basename(dll)
            with open(dll, "rb") as f:
                shipped = f.read()
            data = z.read(name) if name in names else b""
            check(data == shipped and pe_machine(data) == MACHINES[args.platform],
                  f"{name} is the shipped DLL, of the wheel's architecture")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
