#!/usr/bin/env python3
"""Checks the NuGet package of the .NET library as a .NET project receives
it: exactly its files, its .nuspec, the licence, each native library of its
architecture and byte for byte the shipped one, the library an assembly;
then the library's tests, compiled against the package's RetailLink.dll
and run under Mono with the package's Linux library beside it and nothing
else.

    check_nupkg.py NUPKG --version V --licence LICENSE --x86 DLL --x64 DLL
                   --mcs MCS --tests Tests.cs --examples EXAMPLES

Prints one line per check; the exit status is 0 when every check passed.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

FILES = {
    "RetailLink.nuspec", "[Content_Types].xml", "_rels/.rels", "LICENSE", "README.md",
    "lib/net45/RetailLink.dll", "lib/net45/RetailLink.xml", "build/net45/RetailLink.targets",
    "runtimes/win-x86/native/retaillink_host.dll", "runtimes/win-x64/native/retaillink_host.dll",
    "runtimes/linux-x64/native/libretaillink_host.so",
}

failures = 0


def check(ok, what):
    global failures
    print(("ok: " if ok else "FAILED: ") + what)
    failures += not ok


def pe_machine(data):
    if data[:2] != b"MZ" or len(data) < 0x40:
        return None
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if data[offset:offset + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, offset + 4)[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("nupkg")
    for option in ("version", "licence", "x86", "x64", "mcs", "tests", "examples"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()

    with zipfile.ZipFile(args.nupkg) as z:
        names = {n for n in z.namelist() if not n.endswith("/")}
        check(names == FILES, f"it holds exactly its files (more: {sorted(names - FILES)}, "
                              f"missing: {sorted(FILES - names)})")
        if not FILES <= names:
            return 1
        read = z.read
        ns = {"n": "http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd"}
        metadata = ElementTree.fromstring(read("RetailLink.nuspec")).find("n:metadata", ns)
        check(metadata.findtext("n:id", namespaces=ns) == "RetailLink" and
              metadata.findtext("n:version", namespaces=ns) == args.version,
              f"the nuspec names RetailLink {args.version}")
        licence = metadata.find("n:license", ns)
        check(licence is not None and licence.get("type") == "file" and licence.text == "LICENSE",
              "the nuspec names the licence file")
        with open(args.licence, "rb") as f:
            check(read("LICENSE") == f.read(), "LICENSE is the repository's")
        for arch, machine, shipped in (("win-x86", 0x14C, args.x86), ("win-x64", 0x8664, args.x64)):
            data = read(f"runtimes/{arch}/native/retaillink_host.dll")
            with open(shipped, "rb") as f:
                same = data == f.read()
            check(pe_machine(data) == machine and same,
                  f"runtimes/{arch}/native/retaillink_host.dll is the shipped {arch} DLL")
        elf = read("runtimes/linux-x64/native/libretaillink_host.so")
        check(elf[:4] == b"\x7fELF" and elf[4] == 2 and struct.unpack_from("<H", elf, 18)[0] == 62,
              "runtimes/linux-x64/native/libretaillink_host.so is a 64-bit x86-64 ELF library")
        assembly = read("lib/net45/RetailLink.dll")
        check(pe_machine(assembly) == 0x14C and b"BSJB" in assembly,
              "lib/net45/RetailLink.dll is a .NET assembly")

        work = tempfile.mkdtemp()
        try:
            app = os.path.join(work, "app")
            os.mkdir(app)
            for name, to in (("lib/net45/RetailLink.dll", "RetailLink.dll"),
                             ("runtimes/linux-x64/native/libretaillink_host.so",
                              "libretaillink_host.so")):
                with open(os.path.join(app, to), "wb") as f:
                    f.write(read(name))
            tests = os.path.join(app, "RetailLink.Tests.exe")
            built = subprocess.run([args.mcs, "-nologo", "-r:" + os.path.join(app, "RetailLink.dll"),
                                    "-out:" + tests, args.tests], capture_output=True, text=True)
            check(built.returncode == 0, "the tests compile against the package's RetailLink.dll"
                  + ("" if built.returncode == 0 else ":\n" + built.stdout + built.stderr))
            if built.returncode == 0:
                environment = {k: v for k, v in os.environ.items()
                               if not k.startswith("RETAILLINK_") and k != "LD_LIBRARY_PATH"}
                ran = subprocess.run(["mono", tests, args.examples], capture_output=True, text=True,
                                     cwd=app, env=environment)
                summary = re.search(r"^csharp library: (\d+) passed, (\d+) failed$", ran.stdout, re.M)
                ok = ran.returncode == 0 and summary is not None and summary.group(2) == "0"
                check(ok, "the library's tests pass under Mono with the package's files alone ("
                      + (summary.group(0) if summary else "no summary") + ")"
                      + ("" if ok else ":\n" + ran.stdout[-3000:] + ran.stderr[-3000:]))
        finally:
            shutil.rmtree(work)
    return 1 if failures else 0


if __name__ == "__main__":
    raise SystemExit(main())
