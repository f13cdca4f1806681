"""The package itself: its declarations against the header and the export
list, its table of codes against the header's, the names it asks a Windows
DLL for, and how it finds and loads the library."""
import ctypes
import importlib.util
import os
import re
import shutil
import subprocess
import sys

import pytest

import retaillink
from retaillink import _native
from conftest import HEADER, PACKAGE_DIR, PACKAGE_ROOT, REPOSITORY, SOURCE_ROOT, library_path

C_TYPES = {
    "int": ctypes.c_int, "unsigned int": ctypes.c_uint, "const char*": ctypes.c_char_p,
    "char*": _native._bytes, "unsigned char*": _native._bytes,
    "const unsigned char*": _native._bytes, "void": None,
}

# test's text is read with ctypes.string_at, so its pointer stays a pointer.
RESULT_TYPES = {"int": ctypes.c_int, "void": None, "const char*": ctypes.c_void_p,
                "unsigned char*": _native._bytes}


def header_prototypes():
    text = re.sub(r"/\*.*?\*/", " ", open(HEADER, encoding="utf-8").read(), flags=re.S)
    prototypes = {}
    for m in re.finditer(r"RETAILLINK_API\s+([^;{}()]+?)\s*RETAILLINK_CALL\s+(\w+)\s*\(([^;]*?)\)\s*;",
                         text, re.S):
        params = [] if m.group(3).strip() == "void" else [
            " ".join(p.replace("*", " * ").split()[:-1]).replace(" *", "*")
            for p in m.group(3).split(",")]
        prototypes[m.group(2)] = (" ".join(m.group(1).replace("*", " * ").split()).replace(" *", "*"),
                                  params)
    return prototypes


def load_source(name, path):
    """A module of the repository's tools, loaded from its file (the tools
    folders stay off the path, so the package tested is the one installed)."""
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    sys.modules[name] = module
    found.loader.exec_module(module)
    return module


def table_of_exports():
    export_table = load_source("export_table",
                               os.path.join(REPOSITORY, "src", "exports", "export_table.py"))
    return export_table.read(os.path.join(REPOSITORY, "src", "exports", "retaillink.exports"))


def test_every_function_of_the_header_is_declared_with_its_types():
    prototypes = header_prototypes()
    exported = [f.name for f in table_of_exports().functions]
    assert len(prototypes) == len(exported) >= 41
    assert sorted(_native.DECLARATIONS) == sorted(prototypes) == sorted(exported)
    for name, (result, params) in prototypes.items():
        restype, argtypes = _native.DECLARATIONS[name]
        assert argtypes == [C_TYPES[p] for p in params], name
        assert restype is RESULT_TYPES[result], name
        assert hasattr(retaillink.Library, name), name


def test_the_buffer_sizes_are_the_headers():
    sizes = dict(re.findall(r"^#define RETAILLINK_(\w+_SIZE)\s+(\d+)", open(HEADER).read(), re.M))
    assert len(sizes) == 12
    for name, value in sizes.items():
        assert getattr(retaillink, name.replace("525", "MODEL_525")) == int(value), name


def test_the_table_of_codes_is_made_from_the_header():
    result = subprocess.run([sys.executable, os.path.join(SOURCE_ROOT, "generate_codes.py"),
                             "--header", HEADER, "--check"], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout
    # Every family a function names is a family of the table.
    assert set(retaillink.FAMILIES.values()) == set(retaillink.CODES)
    assert retaillink.meaning("ImportText...", 12) == "the number of lines read (the header excluded)"
    assert retaillink.meaning("Transferfile", -9) == "a result this function does not give"


def test_the_generator_reads_continued_words_and_sees_a_changed_table(tmp_path):
    generate_codes = load_source("generate_codes", os.path.join(SOURCE_ROOT, "generate_codes.py"))
    table = [" *   family              code  meaning\n",
             " *   DownloadDATA...        0  sent\n",
             " *                         -2  the length is 0:\n",
             " *                             nothing sent\n",
             " *\n"]
    assert generate_codes.read_families(table) == [
        ("DownloadDATA...", [[0, "sent"], [-2, "the length is 0: nothing sent"]])]
    changed = tmp_path / "retaillink.h"
    changed.write_text(open(HEADER).read().replace("the open failed", "the open went wrong"))
    result = subprocess.run([sys.executable, os.path.join(SOURCE_ROOT, "generate_codes.py"),
                             "--header", str(changed), "--check"], capture_output=True, text=True)
    assert result.returncode == 1 and "differs" in result.stdout


class FakeLibrary:
    """Answers lib[name] with a stand-in function; records the names asked for."""

    def __init__(self):
        self.asked = []

    def __getitem__(self, name):
        self.asked.append(name)
        return type("Function", (), {})()


def test_a_32_bit_windows_dll_is_asked_for_the_three_decorated_names_and_x64_for_none():
    x86, x64, linux = FakeLibrary(), FakeLibrary(), FakeLibrary()
    _native.declare(x86, windows=True, x86=True)
    _native.declare(x64, windows=True, x86=False)
    _native.declare(linux, windows=False)
    assert sorted(linux.asked) == sorted(x64.asked) == sorted(_native.DECLARATIONS)
    decorated = sorted(set(x86.asked) - set(linux.asked))
    assert decorated == ["_AnalyseData525@16", "_ItemUploadCMD@0", "_ReturnGoodsInfo@32"]
    assert len(x86.asked) == len(header_prototypes())


def run_python(code, env=None, cwd=None):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("RETAILLINK_")}
    environment.update(env or {})
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=environment, cwd=cwd)


def test_the_device_and_the_trace_are_chosen_from_python_before_the_library_loads(tmp_path):
    trace = tmp_path / "link.trace"
    code = (f"import sys; sys.path.insert(0, {PACKAGE_ROOT!r}); import retaillink\n"
            f"rl = retaillink.load(device=retaillink.VirtualDevice({str(tmp_path / 'dev')!r}),"
            f" trace={str(trace)!r})\n"
            "print(rl.AttemptConnection())\n"
            "try:\n"
            "    retaillink.load(device='hid')\n"
            "except RuntimeError as e:\n"
            "    print('again:', e)\n"
            "print(retaillink.load() is rl)\n")
    result = run_python(code, {"RETAILLINK_LIBRARY": library_path()})
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "0"
    assert lines[1].startswith("again: the library is already loaded")
    assert lines[2] == "True"
    assert trace.read_text().splitlines() == ["count 1", "open 0"]
    assert not (tmp_path / "dev" / "trace").exists()


def test_the_library_is_found_beside_the_package_or_through_the_loader(tmp_path):
    library = os.path.realpath(library_path())
    code = ("import retaillink, os; rl = retaillink.load(); "
            "print(os.path.basename(rl.path), rl.test().decode('cp936'))")
    beside = tmp_path / "beside"
    copy = shutil.ignore_patterns("__pycache__", "*.so*", "*.dll", "_installed.py")
    shutil.copytree(PACKAGE_DIR, beside / "retaillink", ignore=copy)
    shutil.copy(library, beside / "retaillink" / "libretaillink.so.0")
    result = run_python(code, cwd=beside)
    assert (result.returncode, result.stdout) == (0, "libretaillink.so.0 测试成功\n"), result.stderr
    loader = tmp_path / "loader"
    shutil.copytree(PACKAGE_DIR, loader / "retaillink", ignore=copy)
    result = run_python(code, {"LD_LIBRARY_PATH": os.path.dirname(library)}, cwd=loader)
    assert (result.returncode, result.stdout) == (0, "libretaillink.so.0 测试成功\n"), result.stderr
    # With nothing to find it by, the error says how to name it (unless the
    # machine has the library installed where the loader looks).
    installed = run_python("import ctypes; ctypes.CDLL('libretaillink.so.0')").returncode == 0
    if not installed:
        result = run_python(code, cwd=loader)
        assert result.returncode != 0
        assert "cannot load the retaillink library (set RETAILLINK_LIBRARY" in result.stderr


def test_every_public_function_and_method_has_a_docstring():
    undocumented = []
    for name in retaillink.__all__:
        thing = getattr(retaillink, name)
        if callable(thing) and not (thing.__doc__ or "").strip():
            undocumented.append(name)
        if isinstance(thing, type):
            for attribute, member in vars(thing).items():
                if callable(member) and not attribute.startswith("_") and \
                        not (member.__doc__ or "").strip():
                    undocumented.append(f"{name}.{attribute}")
    assert undocumented == []
