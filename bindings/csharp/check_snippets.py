#!/usr/bin/env python3
"""Compiles every C# snippet of the READMEs with Mono's mcs, as written: a
snippet that uses RetailLink.Interop against the 41 functions' declarations
(RetailLink.Interop.dll), any other against the RetailLink library.

    check_snippets.py --mcs MCS --interop RetailLink.Interop.dll --library RetailLink.dll README...

Prints one line per snippet ("ok: FILE line N" or "FAILED: ..." with mcs's
words) and "snippets: N passed, M failed"; exit status 0 when all compile.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def snippets(path):
    """(line, code) of each ```csharp block of the file."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for m in re.finditer(r"^```csharp\n(.*?)^```$", text, re.S | re.M):
        yield text.count("\n", 0, m.start()) + 2, m.group(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mcs", default="mcs")
    parser.add_argument("--interop", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for path in args.files:
            for line, code in snippets(path):
                where = f"{os.path.relpath(path)} line {line}"
                source = os.path.join(work, f"snippet{passed + failed}.cs")
                with open(source, "w", encoding="utf-8") as f:
                    f.write(code)
                reference = args.interop if "using RetailLink.Interop;" in code else args.library
                result = subprocess.run([args.mcs, "-nologo", "-r:" + reference,
                                         "-out:" + source[:-3] + ".exe", source],
                                        capture_output=True, text=True)
                if result.returncode == 0:
                    passed += 1
                    print(f"ok: the C# snippet of {where} compiles as written")
                else:
                    failed += 1
                    print(f"FAILED: the C# snippet of {where} compiles as written:\n"
                          f"{result.stdout}{result.stderr}")
    if passed + failed == 0:
        failed = 1
        print("FAILED: no C# snippet found")
    print(f"snippets: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
