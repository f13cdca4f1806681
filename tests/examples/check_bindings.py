#!/usr/bin/env python3
"""Checks the binding examples against the public header and the DLL's
module-definition file.

    check_bindings.py --header retaillink.h --def retaillink.def
                      --csharp RetailLink.cs [--python retaillink_example.py]

The C# declarations must name every export of the module-definition file
as an entry point, and nothing else (a second declaration of an entry point
is an overload of the same method with other parameter types), but for the
plain name of each decorated export, which the 64-bit DLL exports: a
decorated export _Name@N is declared as NameX86, its plain name as NameX64,
and a public method Name calls the one of the process's width. Each must be stdcall with ANSI
strings, take as many arguments as the header's prototype (for a decorated
name _Name@N, N bytes: four per argument), and marshal each argument as its
C type needs (output buffers as byte arrays marked [Out]). The header's
prototypes and the exports must be the same functions. The buffer size
constants of the C# and Python examples must be the header's.

Prints one line per disagreement; the exit status is 0 when there is none.
"""
import argparse
import re
import sys

errors = []


def error(text):
    errors.append(text)


def strip_c_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def read_header(path):
    """Prototypes (name -> (return type, [parameter types])) and the
    RETAILLINK_*_SIZE constants of the header."""
    raw = open(path, encoding="utf-8").read()
    sizes = {m.group(1): int(m.group(2))
             for m in re.finditer(r"^#define RETAILLINK_(\w+_SIZE)\s+(\d+)", raw, re.M)}
    text = strip_c_comments(raw)
    prototypes = {}
    pattern = r"RETAILLINK_API\s+([^;{}()]+?)\s*RETAILLINK_CALL\s+(\w+)\s*\(([^;]*?)\)\s*;"
    for m in re.finditer(pattern, text, re.S):
        result, name, params = normal_c_type(m.group(1)), m.group(2), m.group(3).strip()
        types = []
        if params != "void":
            for param in params.split(","):
                # Everything but the last word is the type.
                param = " ".join(param.replace("*", " * ").split())
                words = param.split(" ")
                types.append(normal_c_type(" ".join(words[:-1])))
        if name in prototypes:
            error(f"header: {name} is declared twice")
        prototypes[name] = (result, types)
    if not prototypes:
        error(f"{path}: no prototypes found")
    return prototypes, sizes


def normal_c_type(text):
    return " ".join(text.replace("*", " * ").split()).replace(" *", "*")


def read_def(path):
    """The export names of the module-definition file."""
    exports = []
    in_exports = False
    for line in open(path, encoding="utf-8"):
        line = line.split(";", 1)[0].strip()
        if not line:
            continue
        if line.split()[0] in ("LIBRARY", "NAME", "DESCRIPTION", "VERSION", "HEAPSIZE",
                               "STACKSIZE", "SECTIONS"):
            in_exports = False
            continue
        if line == "EXPORTS":
            in_exports = True
            continue
        if in_exports:
            exports.append(line.split()[0].split("=")[0])
    if not exports:
        error(f"{path}: no exports found")
    return exports


DECORATED = re.compile(r"^_(\w+)@(\d+)$")


def split_top_level(text, separator=","):
    """Splits at separators outside brackets and parentheses."""
    parts, depth, current = [], 0, ""
    for c in text:
        if c in "[(":
            depth += 1
        elif c in "])":
            depth -= 1
        if c == separator and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += c
    if current.strip():
        parts.append(current)
    return [p.strip() for p in parts]


def read_csharp(path):
    """The DllImport declarations: (attribute arguments, return type,
    method name, [(type, attributes)])."""
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"//[^\n]*", " ", text)
    declarations = []
    pattern = (r"\[DllImport\((?P<attr>[^\]]*)\)\]\s*(?:public\s+)?static\s+extern\s+"
               r"(?P<result>[\w\[\]]+)\s+(?P<name>\w+)\s*\((?P<params>[^;]*?)\)\s*;")
    for m in re.finditer(pattern, text, re.S):
        params = []
        for param in split_top_level(m.group("params")):
            # Attributes hold a name; the brackets of an array type are empty.
            attributes = " ".join(re.findall(r"\[([^\]]+)\]", param))
            rest = re.sub(r"\[[^\]]+\]", " ", param).split()
            if len(rest) != 2:
                error(f"C# {m.group('name')}: cannot read the parameter '{param}'")
                continue
            params.append((rest[0], attributes))
        declarations.append((m.group("attr"), m.group("result"), m.group("name"), params))
    if not declarations:
        error(f"{path}: no DllImport declarations found")
    if len(declarations) != text.count("[DllImport("):
        error(f"{path}: {text.count('[DllImport(')} DllImport attributes, "
              f"{len(declarations)} declarations read")
    return declarations


def attribute_value(attributes, key):
    m = re.search(rf"\b{key}\s*=\s*([^,]+)", attributes)
    return m.group(1).strip() if m else None


# How each C type of the header may be marshalled: the C# types allowed and
# whether the callee writes into the argument (then the array is [Out]).
PARAMETER_TYPES = {
    "int": ({"int"}, False),
    "unsigned int": ({"uint"}, False),
    "const char*": ({"string", "byte[]"}, False),
    "char*": ({"byte[]"}, True),
    "unsigned char*": ({"byte[]"}, True),
    "const unsigned char*": ({"byte[]"}, False),
}
RESULT_TYPES = {"int": "int", "void": "void"}


def check_declaration(decl, prototypes):
    attr, result, method, params = decl
    entry = attribute_value(attr, "EntryPoint")
    entry = entry.strip('"') if entry else None
    where = f"C# {method}"
    if not attr.lstrip().startswith('"retaillink.dll"'):
        error(f"{where}: not imported from retaillink.dll")
    if attribute_value(attr, "CallingConvention") != "CallingConvention.StdCall":
        error(f"{where}: not CallingConvention.StdCall")
    if attribute_value(attr, "CharSet") != "CharSet.Ansi":
        error(f"{where}: strings not marshalled as CharSet.Ansi")
    if entry is None:
        error(f"{where}: no EntryPoint")
        return None
    m = DECORATED.match(entry)
    base = m.group(1) if m else entry
    if base not in prototypes:
        error(f"{where}: entry point {entry} is no function of the header")
        return entry
    # A decorated export and its 64-bit plain name are declared by width.
    names = {base.lower() + "x86"} if m else {base.lower(), base.lower() + "x64"}
    if method.lower() not in names:
        error(f"{where}: declares entry point {entry} under another name")
    c_result, c_params = prototypes[base]
    if len(params) != len(c_params):
        error(f"{where}: {len(params)} arguments, the header's {base} takes {len(c_params)}")
    if m and int(m.group(2)) != 4 * len(c_params):
        error(f"{where}: {entry} takes {m.group(2)} bytes of arguments, "
              f"the header's {base} {4 * len(c_params)}")
    expected_result = RESULT_TYPES.get(c_result, "IntPtr" if c_result.endswith("*") else None)
    if result != expected_result:
        error(f"{where}: returns {result}, the header's {base} returns {c_result}")
    for i, ((cs_type, attributes), c_type) in enumerate(zip(params, c_params), 1):
        allowed, written = PARAMETER_TYPES.get(c_type, (set(), False))
        if cs_type not in allowed:
            error(f"{where}: argument {i} is {cs_type}, which does not marshal {c_type}")
        elif cs_type.endswith("[]"):
            has_out = re.search(r"\bOut\b", attributes) is not None
            if written and not has_out:
                error(f"{where}: argument {i} ({c_type}) is written by the library: mark it [Out]")
            if not written and has_out:
                error(f"{where}: argument {i} ({c_type}) is only read: it must not be [Out]")
    return entry


def csharp_constant_name(macro):
    """RETAILLINK_LISTENER_POS_BUFFER_SIZE -> ListenerPosBufferSize;
    a number gets Model before it (525 -> Model525)."""
    words = macro.split("_")
    return "".join(("Model" + w) if w[0].isdigit() else w.capitalize() for w in words)


def check_constants(path, found, expected_names, sizes, language):
    for macro, value in sizes.items():
        name = expected_names(macro)
        if name not in found:
            if language == "C#":
                error(f"{language}: no constant {name} for RETAILLINK_{macro} ({value})")
        elif found[name] != value:
            error(f"{language}: {name} is {found[name]}, RETAILLINK_{macro} is {value}")
    known = {expected_names(m) for m in sizes}
    for name in found:
        if name.lower().endswith("size") and name not in known:
            error(f"{language}: {name} is no size of the header")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--header", required=True)
    parser.add_argument("--def", dest="def_file", required=True)
    parser.add_argument("--csharp", required=True)
    parser.add_argument("--python")
    args = parser.parse_args()

    prototypes, sizes = read_header(args.header)
    exports = read_def(args.def_file)
    declarations = read_csharp(args.csharp)

    export_bases = {}
    for name in exports:
        m = DECORATED.match(name)
        export_bases[m.group(1) if m else name] = name
    for name in sorted(set(prototypes) - set(export_bases)):
        error(f"header: {name} is not exported by the module-definition file")
    for name in sorted(set(export_bases) - set(prototypes)):
        error(f"module-definition file: {export_bases[name]} is no function of the header")

    entries = [check_declaration(d, prototypes) for d in declarations]
    # An entry point may be declared again only as an overload of the same
    # method with other parameter types (texts as byte arrays, not strings).
    for entry in sorted({e for e in entries if e and entries.count(e) > 1}):
        same = [d for d, e in zip(declarations, entries) if e == entry]
        signatures = {tuple(t for t, _ in d[3]) for d in same}
        if len({d[2] for d in same}) > 1 or len(signatures) < len(same):
            error(f"C#: entry point {entry} is declared more than once")
    for name in sorted(set(exports) - set(entries)):
        error(f"C#: no declaration with entry point {name}")
    # The 64-bit DLL's plain names of the decorated exports.
    plain = {DECORATED.match(e).group(1): e for e in exports if DECORATED.match(e)}
    for name in sorted({e for e in entries if e} - set(exports) - set(plain)):
        error(f"C#: entry point {name} is not an export of the module-definition file")
    text = open(args.csharp, encoding="utf-8").read()
    for base in sorted(plain):
        methods = {d[2] for d, e in zip(declarations, entries) if e in (base, plain[base])}
        if methods != {base + "X86", base + "X64"}:
            error(f"C#: {plain[base]} and {base} (the 64-bit DLL's name) are declared as "
                  f"{', '.join(sorted(methods)) or 'nothing'}, not as {base}X86 and {base}X64")
        if not re.search(rf"public\s+static\s+\w+\s+{base}\s*\(", text):
            error(f"C#: no public method {base} that calls {base}X86 or {base}X64")

    cs_constants = {m.group(1): int(m.group(2))
                    for m in re.finditer(r"public\s+const\s+int\s+(\w+)\s*=\s*(\d+)\s*;", text)}
    check_constants(args.csharp, cs_constants, csharp_constant_name, sizes, "C#")
    if args.python:
        text = open(args.python, encoding="utf-8").read()
        py_constants = {m.group(1): int(m.group(2))
                        for m in re.finditer(r"^([A-Z0-9_]+_SIZE)\s*=\s*(\d+)\s*$", text, re.M)}
        if not py_constants:
            error(f"{args.python}: no size constants found")
        check_constants(args.python, py_constants, lambda m: m, sizes, "Python")

    for e in errors:
        print(e)
    decorated = sum(1 for e in exports if DECORATED.match(e))
    print(f"{len(declarations)} C# declarations against {len(exports)} exports "
          f"({decorated} decorated) and {len(prototypes)} prototypes: "
          f"{len(errors)} disagreements")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
