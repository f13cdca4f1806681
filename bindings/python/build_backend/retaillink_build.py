"""The build backend of the Python package retaillink (PEP 517 and 660):
wheels and sdists made with nothing but Python's standard library, so that
any Python 3.9 or later builds and installs the package offline, without
setuptools or wheel.

    pip install bindings/python                      # pure: finds the library installed
    pip wheel --no-deps -w dist bindings/python \\
        --config-settings native=build/linux/src/host/libretaillink_host.so.0:...

A wheel that carries the native libraries (config setting native: the
files, separated by the system's path separator, or given again for each)
holds them inside the package, where the package looks first, and is a
wheel of the platform (config setting platform, by default this Python's:
linux_x86_64, win32, win_amd64, ...). Without them it is a pure wheel that
looks for the libraries where cmake --install put them or where the loader
looks.

The build also runs it as a program (what CMake's python_wheel target does):

    python3 retaillink_build.py wheel OUT --native FILE... [--platform TAG]
    python3 retaillink_build.py sdist OUT
"""
import argparse
import base64
import hashlib
import io
import os
import re
import sys
import sysconfig
import tarfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "retaillink"
# What the package holds besides its Python files.
PACKAGE_DATA = ("py.typed",)
# A fixed time for the files of an archive, so that the same sources give
# the same archive (SOURCE_DATE_EPOCH sets another).
EPOCH = int(os.environ.get("SOURCE_DATE_EPOCH", "1577836800"))


# ---- pyproject.toml ----------------------------------------------------------


def _toml_value(text):
    text = text.strip()
    if text.startswith('"'):
        return _toml_string(text)
    if text.startswith("["):
        return [_toml_value(item) for item in _split_top(text[1:-1])]
    if text.startswith("{"):
        table = {}
        for item in _split_top(text[1:-1]):
            key, _, value = item.partition("=")
            table[key.strip()] = _toml_value(value)
        return table
    if text in ("true", "false"):
        return text == "true"
    return int(text)


def _toml_string(text):
    m = re.match(r'^"((?:[^"\\]|\\.)*)"$', text)
    if not m:
        raise ValueError(f"pyproject.toml: {text!r} is no string this backend reads")
    return re.sub(r"\\(.)", lambda e: {"n": "\n", "t": "\t"}.get(e.group(1), e.group(1)),
                  m.group(1))


def _split_top(text):
    """The items of a list or inline table, split at its own commas."""
    items, depth, current, quoted = [], 0, "", False
    for i, c in enumerate(text):
        if c == '"' and (i == 0 or text[i - 1] != "\\"):
            quoted = not quoted
        if not quoted:
            if c in "[{":
                depth += 1
            elif c in "]}":
                depth -= 1
            elif c == "," and depth == 0:
                items.append(current)
                current = ""
                continue
        current += c
    if current.strip():
        items.append(current)
    return items


def read_pyproject(path):
    """The tables of pyproject.toml: tomllib where Python has it (3.11 on),
    else the subset this package's file uses (tables, strings, integers,
    booleans, lists and inline tables, a value over several lines)."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        import tomllib
    except ImportError:
        tomllib = None
    if tomllib is not None:
        return tomllib.loads(data.decode("utf-8"))
    tables, table, pending = {}, None, ""
    for raw in data.decode("utf-8").splitlines():
        line = raw.split("#", 1)[0].strip() if '"' not in raw else raw.strip()
        if line.startswith("#"):
            continue
        if pending:
            pending += " " + line
            if pending.count("[") == pending.count("]") and \
                    pending.count("{") == pending.count("}"):
                key, _, value = pending.partition("=")
                table[key.strip()] = _toml_value(value)
                pending = ""
            continue
        if not line:
            continue
        m = re.match(r"^\[([\w.-]+)\]$", line)
        if m:
            table = tables
            for part in m.group(1).split("."):
                table = table.setdefault(part, {})
            continue
        key, _, value = line.partition("=")
        value = value.strip()
        if value.count("[") != value.count("]") or value.count("{") != value.count("}"):
            pending = line
            continue
        table[key.strip().strip('"')] = _toml_value(value)
    return tables


def project(root=ROOT):
    return read_pyproject(os.path.join(root, "pyproject.toml"))["project"]


# ---- Metadata ----------------------------------------------------------------


def metadata(root=ROOT):
    """The core metadata (METADATA, PKG-INFO), version 2.1."""
    p = project(root)
    lines = ["Metadata-Version: 2.1", f"Name: {p['name']}", f"Version: {p['version']}",
             f"Summary: {p['description']}"]
    if "license" in p:
        lines.append(f"License: {p['license']['text']}")
    for classifier in p.get("classifiers", []):
        lines.append(f"Classifier: {classifier}")
    if "requires-python" in p:
        lines.append(f"Requires-Python: {p['requires-python']}")
    lines.append("Description-Content-Type: text/markdown")
    with open(os.path.join(root, p.get("readme", "README.md")), encoding="utf-8") as f:
        readme = f.read()
    return "\n".join(lines) + "\n\n" + readme


def _dist_name(root=ROOT):
    p = project(root)
    return re.sub(r"[-_.]+", "_", p["name"]), p["version"]


def package_files(root=ROOT):
    """The package's files: (path in the archive, path on disk)."""
    folder = os.path.join(root, PACKAGE)
    files = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".py") or name in PACKAGE_DATA:
            files.append((f"{PACKAGE}/{name}", os.path.join(folder, name)))
    return files


# ---- Wheels ------------------------------------------------------------------


def this_platform():
    return re.sub(r"[-.]", "_", sysconfig.get_platform())


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _zip_info(name, executable=False):
    info = zipfile.ZipInfo(name, time.gmtime(EPOCH)[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = (0o755 if executable else 0o644) << 16
    return info


def _write_wheel(directory, contents, tag, pure, root=ROOT):
    """Writes the wheel of contents [(name, bytes, executable)] with its
    dist-info; returns its file name."""
    name, version = _dist_name(root)
    dist_info = f"{name}-{version}.dist-info"
    wheel = (f"Wheel-Version: 1.0\nGenerator: retaillink_build\n"
             f"Root-Is-Purelib: {'true' if pure else 'false'}\nTag: {tag}\n")
    with open(os.path.join(root, "LICENSE"), "rb") as f:
        licence = f.read()
    contents = list(contents) + [
        (f"{dist_info}/METADATA", metadata(root).encode("utf-8"), False),
        (f"{dist_info}/WHEEL", wheel.encode("ascii"), False),
        (f"{dist_info}/LICENSE", licence, False),
        (f"{dist_info}/top_level.txt", f"{PACKAGE}\n".encode("ascii"), False),
    ]
    record = [_record_line(n, data) for n, data, _ in contents] + [f"{dist_info}/RECORD,,"]
    file_name = f"{name}-{version}-{tag}.whl"
    os.makedirs(directory, exist_ok=True)
    with zipfile.ZipFile(os.path.join(directory, file_name), "w") as z:
        for n, data, executable in contents:
            z.writestr(_zip_info(n, executable), data)
        z.writestr(_zip_info(f"{dist_info}/RECORD"), ("\n".join(record) + "\n").encode("utf-8"))
    return file_name


def _natives(config_settings):
    value = (config_settings or {}).get("native") or []
    if isinstance(value, str):
        value = value.split(os.pathsep)
    return [v for v in value if v]


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    """A wheel of the package; with the config setting native, one of the
    platform that carries those libraries in the package."""
    natives = _natives(config_settings)
    contents = []
    for name, path in package_files():
        with open(path, "rb") as f:
            contents.append((name, f.read(), False))
    for path in natives:
        # A library given by its link (libretaillink.so.0) is carried under
        # that name, with the bytes of the file it leads to.
        with open(path, "rb") as f:
            contents.append((f"{PACKAGE}/{os.path.basename(path)}", f.read(), True))
    if natives:
        platform = (config_settings or {}).get("platform") or this_platform()
        tag = f"py3-none-{platform}"
    else:
        tag = "py3-none-any"
    return _write_wheel(wheel_directory, contents, tag, pure=not natives)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    """A wheel that puts the package's folder on the path: its sources are
    what is imported."""
    name, _ = _dist_name()
    pth = (ROOT + "\n").encode(sys.getfilesystemencoding())
    return _write_wheel(wheel_directory, [(f"__editable__.{name}.pth", pth, False)],
                        "py3-none-any", pure=True)


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    name, version = _dist_name()
    dist_info = f"{name}-{version}.dist-info"
    os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
    with open(os.path.join(metadata_directory, dist_info, "METADATA"), "w",
              encoding="utf-8") as f:
        f.write(metadata())
    return dist_info


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


# ---- Sdists ------------------------------------------------------------------


def build_sdist(sdist_directory, config_settings=None):
    """The sources that build the package: pyproject.toml, this backend,
    the README, the licence and the package."""
    name, version = _dist_name()
    base = f"{name}-{version}"
    files = [("pyproject.toml", os.path.join(ROOT, "pyproject.toml")),
             ("README.md", os.path.join(ROOT, "README.md")),
             ("LICENSE", os.path.join(ROOT, "LICENSE")),
             ("build_backend/retaillink_build.py", os.path.abspath(__file__))]
    files += package_files()
    file_name = f"{base}.tar.gz"
    os.makedirs(sdist_directory, exist_ok=True)
    with tarfile.open(os.path.join(sdist_directory, file_name), "w:gz",
                      format=tarfile.PAX_FORMAT) as t:
        def add(arcname, data):
            info = tarfile.TarInfo(f"{base}/{arcname}")
            info.size = len(data)
            info.mtime = EPOCH
            info.mode = 0o644
            t.addfile(info, io.BytesIO(data))
        add("PKG-INFO", metadata().encode("utf-8"))
        for arcname, path in files:
            with open(path, "rb") as f:
                add(arcname, f.read())
    return file_name


def main(argv=None):
    parser = argparse.ArgumentParser(description="Builds the wheel or the sdist of retaillink.")
    parser.add_argument("kind", choices=("wheel", "sdist"))
    parser.add_argument("out", help="the folder the archive is written to")
    parser.add_argument("--native", action="append", default=[],
                        help="a native library the wheel carries (again for each)")
    parser.add_argument("--platform", help="the wheel's platform tag (default: this Python's)")
    args = parser.parse_args(argv)
    if args.kind == "wheel":
        settings = {"native": args.native}
        if args.platform:
            settings["platform"] = args.platform
        print(build_wheel(args.out, settings))
    else:
        print(build_sdist(args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
