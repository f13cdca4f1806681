#!/usr/bin/env python3
"""Builds the Python package's wheel and sdist, offline, with the build
backend its pyproject.toml names, and checks that each carries the licence,
byte for byte the repository's LICENSE, and says which it is.

    check_python_packages.py PACKAGE LICENSE

PACKAGE is the package's folder (bindings/python). Prints one line per
check; the exit status is 0 when every check passed.
"""
import email.parser
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HOOKS = """
import sys
sys.path[:0] = {path!r}
backend = __import__({backend!r}, fromlist=['_'])
print(backend.build_{kind}({out!r}))
"""


def backend_of(package):
    try:
        import tomllib
    except ImportError:  # Python before 3.11
        return "setuptools.build_meta", []
    with open(os.path.join(package, "pyproject.toml"), "rb") as f:
        system = tomllib.load(f).get("build-system", {})
    return system.get("build-backend", "setuptools.build_meta"), system.get("backend-path", [])


def build(package, kind, out):
    backend, path = backend_of(package)
    code = HOOKS.format(path=path, backend=backend, kind=kind, out=out)
    result = subprocess.run([sys.executable, "-c", code], cwd=package, capture_output=True,
                            text=True)
    if result.returncode != 0:
        raise RuntimeError(f"build_{kind} failed:\n{result.stdout}{result.stderr}")
    return os.path.join(out, result.stdout.strip().splitlines()[-1])


def main():
    package, licence_path = sys.argv[1], sys.argv[2]
    with open(licence_path, "rb") as f:
        licence = f.read()
    failures = 0

    def check(ok, what):
        nonlocal failures
        print(("ok: " if ok else "FAILED: ") + what)
        failures += not ok

    work = tempfile.mkdtemp()
    try:
        # A copy, so that the build leaves nothing in the sources.
        source = os.path.join(work, "source")
        shutil.copytree(package, source, ignore=shutil.ignore_patterns("__pycache__", "*.egg-info",
                                                                       "build"))
        out = os.path.join(work, "dist")
        os.mkdir(out)
        wheel = build(source, "wheel", out)
        with zipfile.ZipFile(wheel) as z:
            names = z.namelist()
            licences = [n for n in names if n.endswith(".dist-info/LICENSE")]
            check(len(licences) == 1 and z.read(licences[0]) == licence,
                  f"the wheel {os.path.basename(wheel)} carries LICENSE ({licences})")
            metadata = [n for n in names if n.endswith(".dist-info/METADATA")]
            fields = email.parser.Parser().parsestr(z.read(metadata[0]).decode() if metadata else "")
            check(fields.get("License") == "MIT" and
                  "License :: OSI Approved :: MIT License" in (fields.get_all("Classifier") or []),
                  "the wheel's metadata names the MIT licence")
        sdist = build(source, "sdist", out)
        with tarfile.open(sdist) as t:
            found = [m for m in t.getmembers() if m.name.count("/") == 1 and m.name.endswith("/LICENSE")]
            check(len(found) == 1 and t.extractfile(found[0]).read() == licence,
                  f"the sdist {os.path.basename(sdist)} carries LICENSE")
    except RuntimeError as e:
        check(False, str(e))
    finally:
        shutil.rmtree(work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
