"""The package's ctypes declarations of the host API against its header:
every function with as many arguments as the header gives it, every
structure with the header's fields, at the offsets the C compiler gives
them (the program host_api_layout of the build tree prints those)."""
import ctypes
import re
import subprocess

import pytest

from conftest import HOST_HEADER, build_path
from retaillink import _host


def header_text():
    with open(HOST_HEADER, encoding="utf-8") as f:
        return re.sub(r"/\*.*?\*/", " ", f.read(), flags=re.S)


def test_every_function_of_the_header_is_declared_with_its_arguments():
    prototypes = {m.group(2): (m.group(1).strip(), m.group(3)) for m in re.finditer(
        r"RL_API\s+([^;()]*?)RL_CALL\s+(rl_\w+)\s*\(([^;]*?)\)\s*;", header_text(), re.S)}
    assert len(prototypes) >= 37
    assert sorted(prototypes) == sorted(_host.DECLARATIONS)
    for name, (result, parameters) in prototypes.items():
        count = 0 if parameters.strip() == "void" else len(parameters.split(","))
        restype, argtypes = _host.DECLARATIONS[name]
        assert len(argtypes) == count, name
        assert (restype is None) == (result == "void"), name


def test_every_structure_has_the_headers_fields():
    text = header_text()
    for name, structure in _host.STRUCTURES.items():
        body = re.search(r"typedef struct " + name + r" \{(.*?)\} " + name + ";", text, re.S)
        assert body, name
        fields = re.findall(r"(\w+)(?:\[\d+\])?;", body.group(1))
        assert [f for f, *_ in structure._fields_] == fields, name


def test_every_structure_lies_where_the_compiler_puts_it():
    program = build_path("bindings", "host_api_layout")
    try:
        out = subprocess.run([program], capture_output=True, text=True, check=True).stdout
    except FileNotFoundError:
        pytest.fail(f"{program} is missing: build the build tree first")
    layout = dict(line.rsplit(" ", 1) for line in out.splitlines())
    checked = 0
    for name, structure in _host.STRUCTURES.items():
        assert int(layout[name]) == ctypes.sizeof(structure), name
        for field, *_ in structure._fields_:
            assert int(layout[f"{name}.{field}"]) == getattr(structure, field).offset, \
                f"{name}.{field}"
            checked += 1
    assert checked == len([k for k in layout if "." in k])
