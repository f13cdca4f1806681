#!/usr/bin/env python3
"""The table of a library's exports (retaillink.exports describes its form)
and what is made from it.

    export_table.py TABLE check [--names FILE] [--windows-names FILE]
    export_table.py TABLE write
    export_table.py TABLE case-runner FOLDER

check        holds the header's prototypes to the table (names, order,
             argument and result types, argument names, the two macros),
             and the header's words on the decorated names, on the
             functions any thread may call and on the families of codes;
             then the committed files made from the table (C#
             declarations, Mono's map of names, Python declarations) to
             what the table gives. --names and --windows-names are the
             build's lists of exported names (export_table.cmake reads the
             table on its own), which must be the table's.
write        rewrites the committed files from the table.
case-runner  writes the case runner's headers into FOLDER: the pointer
             type of every export, its call from a case, and the list of
             the exports; a file is rewritten only when it changes.

Prints one line per disagreement; the exit status is 0 when there is none.
"""
import argparse
import difflib
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# Each argument kind: its C type in the header, how a case passes it (i a
# number, p a pointer) and the case runner's expression for argument k, its
# C# type, its ctypes type.
ARGUMENT_KINDS = {
    "int": ("int", "i", "I({k})", "int", "_int"),
    "uint": ("unsigned int", "i", "U({k})", "uint", "ctypes.c_uint"),
    "path": ("const char*", "p", "S({k})", "string", "_path"),
    "string": ("const char*", "p", "S({k})", "string", "_text"),
    "text": ("const char*", "p", "S({k})", "string", "_text"),
    "bytes_in": ("const unsigned char*", "p", "B({k})", "[In] byte[]", "_bytes"),
    "bytes_out": ("unsigned char*", "p", "B({k})", "[Out] byte[]", "_bytes"),
    "bytes_inout": ("unsigned char*", "p", "B({k})", "[In, Out] byte[]", "_bytes"),
    "chars_out": ("char*", "p", "(char*)B({k})", "[Out] byte[]", "_bytes"),
}
# Each result kind: its C type, the case runner's kind of result (i a
# number, t a text, p a pointer, v none) and where it keeps it, its C# type,
# its ctypes type (a text stays a pointer: it is read with string_at).
RESULT_KINDS = {
    "int": ("int", "i", "c->rc = ", "int", "_int"),
    "void": ("void", "v", "", "void", "None"),
    "text": ("const char*", "t", "c->text = ", "IntPtr", "ctypes.c_void_p"),
    "bytes": ("unsigned char*", "p", "c->pointer = ", "IntPtr", "_bytes"),
}
HEAD_KEYS = ("library", "header", "api", "call", "convention", "windows", "linux", "csharp",
             "dllmap", "python")
# The files made from the table: a library whose table names none of them
# has no bindings made (its header is still held to the table).
BINDING_KEYS = ("csharp", "dllmap", "python")
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
DECORATED = re.compile(r"^_([A-Za-z_][A-Za-z0-9_]*)@([0-9]+)$")


class TableError(Exception):
    pass


def read_text(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


class Function:
    def __init__(self, name, line, section, kinds=None):
        self.name = name
        self.line = line
        self.section = section
        self.kinds = kinds or {}  # the table's own kinds: name -> C type
        self.windows = None
        self.result = None
        self.family = None
        self.runs = None
        self.arguments = []  # (kind, name)
        self.note = None

    @property
    def export_name(self):
        """The name the DLL exports it under."""
        return self.windows or self.name

    @property
    def c_result(self):
        if self.result in self.kinds:
            return self.kinds[self.result]
        return RESULT_KINDS[self.result][0]

    def c_arguments(self):
        return [(self.kinds[kind] if kind in self.kinds else ARGUMENT_KINDS[kind][0], name)
                for kind, name in self.arguments]


class Table:
    def __init__(self, path, root):
        self.path = path
        self.root = root
        self.head = {}
        self.functions = []
        # Kinds of its own ("kind NAME C-TYPE" in the head): arguments and
        # results of the types of its header, for which no binding is made.
        self.kinds = {}

    def __getattr__(self, key):
        if key in HEAD_KEYS:
            return self.head.get(key) if key in BINDING_KEYS else self.head[key]
        raise AttributeError(key)

    @property
    def bindings(self):
        """Whether the table makes the C#, Mono and Python files."""
        return any(key in self.head for key in BINDING_KEYS)

    def file(self, key):
        return os.path.join(self.root, self.head[key])

    @property
    def source(self):
        """The table's path as the generated files name it."""
        return os.path.relpath(self.path, self.root).replace(os.sep, "/")

    @property
    def stdcall(self):
        return self.convention == "stdcall"


def read(path, root=ROOT):
    """The table at path, its files relative to root; TableError names
    every line that does not read."""
    table = Table(os.path.abspath(path), root)
    errors = []
    section = None
    function = None
    names = set()

    def fail(number, text):
        errors.append(f"{table.source}:{number}: {text}")

    for number, raw in enumerate(read_text(path).split("\n"), 1):
        line = raw.rstrip("\r")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        indented = line[0] in " \t"
        key, value = (line.split(None, 1) + [""])[:2]
        value = value.strip()
        if indented:
            if function is None:
                fail(number, f"'{key}' belongs to a function, and none comes before it")
            elif key == "arguments":
                for argument in value.split(","):
                    words = argument.split()
                    if len(words) != 2 or (words[0] not in ARGUMENT_KINDS and
                                           words[0] not in table.kinds):
                        fail(number, f"'{argument.strip()}' is not KIND NAME with a kind of "
                             f"{', '.join(list(ARGUMENT_KINDS) + list(table.kinds))}")
                    elif not IDENTIFIER.match(words[1]):
                        fail(number, f"'{words[1]}' is not an argument name")
                    elif words[1] in [n for _, n in function.arguments]:
                        fail(number, f"{function.name} has two arguments named {words[1]}")
                    else:
                        function.arguments.append((words[0], words[1]))
            elif key == "note":
                if function.note is not None:
                    fail(number, f"{function.name} has a note already")
                elif not value:
                    fail(number, f"{function.name}: the note says nothing")
                function.note = value
            else:
                fail(number, f"'{key}' is neither arguments nor note")
        elif key == "section":
            section = value
            function = None
        elif key == "kind":
            words = value.split(None, 1)
            if table.functions:
                fail(number, "'kind' belongs to the head, before the first function")
            elif len(words) != 2 or not IDENTIFIER.match(words[0]):
                fail(number, f"'{value}' is not a kind NAME and its C type")
            elif words[0] in ARGUMENT_KINDS or words[0] in RESULT_KINDS or words[0] in table.kinds:
                fail(number, f"the kind {words[0]} is given already")
            else:
                table.kinds[words[0]] = normal_type(words[1])
        elif key == "function":
            function = read_function(value, number, section, fail, table.kinds)
            if function is None:
                continue
            if function.name in names:
                fail(number, f"{function.name} is in the table twice")
            names.add(function.name)
            table.functions.append(function)
        elif key in HEAD_KEYS:
            if table.functions:
                fail(number, f"'{key}' belongs to the head, before the first function")
            elif key in table.head:
                fail(number, f"'{key}' is given twice")
            elif not value:
                fail(number, f"'{key}' has no value")
            else:
                table.head[key] = value
        else:
            fail(number, f"'{key}' is no word of the table")

    for key in HEAD_KEYS:
        if key not in table.head and key not in BINDING_KEYS:
            errors.append(f"{table.source}: the head gives no '{key}'")
    given = [key for key in BINDING_KEYS if key in table.head]
    if given and len(given) != len(BINDING_KEYS):
        errors.append(f"{table.source}: the head gives {', '.join(given)}: the bindings need "
                      f"{', '.join(BINDING_KEYS)}, or none of them")
    if given and table.kinds:
        errors.append(f"{table.source}: kinds of its own ({', '.join(table.kinds)}) have no C# "
                      "or ctypes form: a table with them makes no bindings")
    if table.head.get("convention") not in (None, "stdcall", "cdecl"):
        errors.append(f"{table.source}: convention is stdcall or cdecl, not "
                      f"'{table.head['convention']}'")
    if not table.functions:
        errors.append(f"{table.source}: no function")
    for function in table.functions:
        if function.windows is None:
            continue
        m = DECORATED.match(function.windows)
        if table.head.get("convention") != "stdcall":
            errors.append(f"{table.source}:{function.line}: {function.name}: only a stdcall "
                          "function has a decorated name")
        elif not m or m.group(1) != function.name:
            errors.append(f"{table.source}:{function.line}: {function.name}: its decorated name "
                          f"is _{function.name}@N, not {function.windows}")
        elif int(m.group(2)) != 4 * len(function.arguments):
            errors.append(f"{table.source}:{function.line}: {function.windows}: "
                          f"{function.name} takes {4 * len(function.arguments)} bytes of "
                          "arguments")
    if errors:
        raise TableError("\n".join(errors))
    return table


def read_function(text, number, section, fail, kinds=None):
    words = text.split()
    if not words or not IDENTIFIER.match(words[0]):
        fail(number, f"'{text}' does not begin with a function name")
        return None
    function = Function(words[0], number, section, kinds)
    i = 1
    while i < len(words):
        word = words[i]
        if word in ("pure", "guarded"):
            if function.runs is not None:
                fail(number, f"{function.name} is {function.runs} already")
            function.runs = word
            i += 1
        elif word in ("windows", "result", "family") and i + 1 < len(words):
            if getattr(function, word) is not None:
                fail(number, f"{function.name} has a {word} already")
            setattr(function, word, words[i + 1])
            i += 2
        else:
            fail(number, f"'{word}' is not windows NAME, result KIND, family NAME, pure or guarded")
            i += 1
    if function.runs is None:
        fail(number, f"{function.name} is neither pure nor guarded")
    if function.result not in RESULT_KINDS and function.result not in function.kinds:
        fail(number, f"{function.name}: its result is one of "
             f"{', '.join(list(RESULT_KINDS) + list(function.kinds))}")
        return None
    return function


# ---- The header ---------------------------------------------------------------


def normal_type(text):
    return " ".join(text.replace("*", " * ").split()).replace(" *", "*")


def strip_comments(text):
    return re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)


def header_prototypes(table, text, errors):
    """The header's function declarations in their order: (name, result,
    [(type, name)]). Every declaration must have the library's two macros."""
    code = strip_comments(text)
    # Preprocessor lines, with the lines a backslash continues them on.
    code = re.sub(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*$", " ", code, flags=re.M)
    # The header's own types: structures and enumerations with their bodies,
    # and the other type definitions (function pointers among them).
    code = re.sub(r"\btypedef\s+(?:struct|enum)\s*\w*\s*\{[^{}]*\}\s*\w+\s*;", " ", code)
    code = re.sub(r"\btypedef\b[^;{}]*;", " ", code)
    code = re.sub(r'extern\s+"C"\s*\{', " ", code)
    code = code.replace("}", " ")
    api, call = re.escape(table.api), re.escape(table.call)
    pattern = re.compile(rf"^{api}\s+([^()]+?)\s*\b{call}\s+(\w+)\s*\(([^()]*)\)$", re.S)
    prototypes = []
    for statement in code.split(";"):
        statement = " ".join(statement.split())
        if not statement:
            continue
        m = pattern.match(statement)
        if not m:
            name = re.search(r"(\w+)\s*\(", statement)
            errors.append(f"{table.header}: '{statement}' is not declared as "
                          f"{table.api} TYPE {table.call} "
                          f"{name.group(1) if name else 'NAME'}(...)")
            continue
        parameters = []
        if m.group(3).strip() != "void":
            for parameter in m.group(3).split(","):
                parameter = normal_type(parameter)
                pm = re.match(r"^(.*?)\s*\b(\w+)$", parameter)
                if not pm or not pm.group(1):
                    errors.append(f"{table.header}: {m.group(2)}: the argument '{parameter}' "
                                  "has no name")
                    continue
                parameters.append((normal_type(pm.group(1)), pm.group(2)))
        prototypes.append((m.group(2), normal_type(m.group(1)), parameters))
    return prototypes


def check_header(table, errors):
    text = read_text(table.file("header"))
    prototypes = header_prototypes(table, text, errors)
    declared = [name for name, _, _ in prototypes]
    listed = [f.name for f in table.functions]
    for name in sorted(set(declared) - set(listed)):
        errors.append(f"{table.header}: {name} is not in the table {table.source}")
    for name in sorted(set(listed) - set(declared)):
        errors.append(f"{table.source}: {name} is not declared in {table.header}")
    for name in sorted({n for n in declared if declared.count(n) > 1}):
        errors.append(f"{table.header}: {name} is declared twice")
    common = [n for n in declared if n in listed]
    if common != [n for n in listed if n in declared]:
        errors.append(f"{table.source}: the functions are not in the header's order "
                      f"({', '.join(common)})")
    functions = {f.name: f for f in table.functions}
    for name, result, parameters in prototypes:
        function = functions.get(name)
        if function is None:
            continue
        if result != function.c_result:
            errors.append(f"{table.header}: {name} returns {result}, the table says "
                          f"{function.result} ({function.c_result})")
        expected = function.c_arguments()
        if parameters != expected:
            errors.append(f"{table.header}: {name}({c_list(parameters)}), the table says "
                          f"{name}({c_list(expected)})")

    # What the header says in words: which functions keep a decorated name,
    # which any thread may call, and the families of result codes.
    words = strip_to_comments(text)
    said = set(re.findall(r"\b_\w+@\d+", words))
    decorated = {f.windows for f in table.functions if f.windows}
    if said != decorated:
        errors.append(f"{table.header}: names {', '.join(sorted(said)) or 'no name'} as the "
                      f"DLL's decorated names, the table {', '.join(sorted(decorated)) or 'none'}")
    threads = re.search(r"Threads:(.*?)Every\s+other\s+function", words, re.S)
    if threads is None:
        errors.append(f"{table.header}: no paragraph 'Threads: ... Every other function' names "
                      "the functions any thread may call")
    else:
        named = set(re.findall(r"\w+", threads.group(1))) & set(listed)
        pure = {f.name for f in table.functions if f.runs == "pure"}
        if named != pure:
            errors.append(f"{table.header}: names {', '.join(sorted(named))} as the functions "
                          f"any thread may call, the table marks {', '.join(sorted(pure))} pure")
    families = set(re.findall(r"^ \*   (\S+) +(?:>=)?-?\d+ ", text, re.M))
    for function in table.functions:
        if function.family is not None and function.family not in families:
            errors.append(f"{table.source}:{function.line}: {function.name}: the header's table "
                          f"of codes has no family {function.family}")


def strip_to_comments(text):
    """The text of the header's comments, the leading stars gone."""
    comments = re.findall(r"/\*(.*?)\*/", text, re.S)
    return "\n".join(re.sub(r"^\s*\* ?", "", c, flags=re.M) for c in comments)


def c_list(parameters):
    return ", ".join(f"{t} {n}" for t, n in parameters) or "void"


# ---- The committed files --------------------------------------------------------


def csharp_marks(table):
    begin = f"        // ---- Made from {table.source}: edit the table, not what follows ----"
    end = f"        // ---- End of what is made from {table.source} ----"
    return begin, end


def csharp_declarations(table):
    """The lines between the C# file's begin and end marks. A function the
    32-bit DLL exports under its decorated name is declared twice, by that
    name (NameX86) and by its plain name (NameX64), the 64-bit DLL's, and a
    public method of its own name calls the one of the process's width."""
    convention = "StdCall" if table.stdcall else "Cdecl"
    lines = []

    def attribute(entry):
        return (f'        [DllImport("{table.windows}", CallingConvention = '
                f"CallingConvention.{convention}, CharSet = CharSet.Ansi, "
                f'ExactSpelling = true, EntryPoint = "{entry}")]')

    def declare(function, as_bytes):
        method = function.name[0].upper() + function.name[1:]
        result = RESULT_KINDS[function.result][3]
        parameters = []
        for kind, name in function.arguments:
            cs_type = ARGUMENT_KINDS[kind][3]
            if as_bytes and kind == "text":
                cs_type = "byte[]"
            parameters.append(f"{cs_type} {name}")
        if not function.windows:
            lines.append(attribute(function.export_name))
            lines.append(f"        public static extern {result} {method}({', '.join(parameters)});")
            lines.append("")
            return
        # The public method's parameters without the marshalling attributes.
        plain = ", ".join(re.sub(r"\[[^\]]+\]\s*", "", p) for p in parameters)
        lines.append(f"        public static {result} {method}({plain})")
        arguments = ", ".join(name for _, name in function.arguments)
        call = f"IntPtr.Size == 4 ? {method}X86({arguments}) : {method}X64({arguments})"
        if result == "void":
            call = (f"if (IntPtr.Size == 4) {method}X86({arguments}); "
                    f"else {method}X64({arguments})")
        body = f"return {call};" if result != "void" else f"{call};"
        lines.append(f"        {{ {body} }}")
        lines.append(attribute(function.windows))
        lines.append(f"        static extern {result} {method}X86({', '.join(parameters)});")
        lines.append(attribute(function.name))
        lines.append(f"        static extern {result} {method}X64({', '.join(parameters)});")
        lines.append("")

    sections = []
    for function in table.functions:
        if not sections or sections[-1][0] != function.section:
            sections.append((function.section, []))
        sections[-1][1].append(function)
    for title, functions in sections:
        if title:
            lines += [f"        // ---- {title} ----", ""]
        for function in functions:
            if function.note:
                lines.append(f"        /// <summary>{function.note}</summary>")
            declare(function, False)
        with_texts = [f for f in functions if any(k == "text" for k, _ in f.arguments)]
        if with_texts:
            lines += ["        // The same functions with texts and amounts as zero-terminated byte",
                      "        // arrays (RetailLinkText.Bytes), which reach the device as they are.",
                      ""]
            for function in with_texts:
                declare(function, True)
    while lines and not lines[-1]:
        lines.pop()
    return [""] + lines + [""]


def csharp_file(table, current):
    """The C# file with its made lines replaced by the table's; None when
    it has no begin and end marks."""
    begin, end = csharp_marks(table)
    lines = current.split("\n")
    if lines.count(begin) != 1 or lines.count(end) != 1 or lines.index(begin) > lines.index(end):
        return None
    first, last = lines.index(begin), lines.index(end)
    return "\n".join(lines[:first + 1] + csharp_declarations(table) + lines[last:])


def dllmap_file(table):
    decorated = [f for f in table.functions if f.windows]
    assembly = os.path.basename(table.dllmap)
    assembly = assembly[:-len(".config")] if assembly.endswith(".config") else assembly
    lines = [
        '<?xml version="1.0" encoding="utf-8"?>',
        f"<!-- Made from {table.source} by src/exports/export_table.py.",
        f"     Mono on Linux: the C# declarations of {os.path.basename(table.csharp)}, compiled",
        f"     into {assembly}, name the Windows DLL and its export names.",
        f"     This file, beside {assembly}, maps the DLL to the Linux library",
        "     (found by the loader: the system's folders or LD_LIBRARY_PATH; give its",
        "     full path as target otherwise) and the stdcall-decorated names to the",
        "     plain names the Linux library exports. Windows ignores the file. -->",
        "<configuration>",
        f'  <dllmap dll="{table.windows}" target="{table.linux}" os="!windows">',
    ]
    for function in decorated:
        lines.append(f'    <dllentry dll="{table.linux}" name="{function.windows}" '
                     f'target="{function.name}"/>')
    lines += ["  </dllmap>", "</configuration>", ""]
    return "\n".join(lines)


def python_file(table):
    lines = [
        f'"""The ctypes declaration of every function of {os.path.basename(table.header)}.',
        "",
        f"Made from {table.source} by src/exports/export_table.py: edit the table,",
        'not this file."""',
        "import ctypes",
        "",
        "_bytes = ctypes.POINTER(ctypes.c_ubyte)",
        "_text = ctypes.c_char_p",
        "_int = ctypes.c_int",
        "_path = ctypes.c_char_p",
        "",
        "# Result type and argument types of each function, in the header's order.",
        "DECLARATIONS = {",
    ]
    for function in table.functions:
        arguments = ", ".join(ARGUMENT_KINDS[kind][4] for kind, _ in function.arguments)
        entry = f'    "{function.name}": ({RESULT_KINDS[function.result][4]}, [{arguments}]),'
        if len(entry) > 100:
            entry = f'    "{function.name}": ({RESULT_KINDS[function.result][4]}, ['
            lines.append(entry)
            line = "       "
            for kind, _ in function.arguments:
                word = f" {ARGUMENT_KINDS[kind][4]},"
                if len(line) + len(word) > 100:
                    lines.append(line)
                    line = "       "
                line += word
            lines.append(line)
            lines.append("    ]),")
        else:
            lines.append(entry)
    lines += [
        "}",
        "",
        "# The functions the Windows DLL exports under their stdcall-decorated names",
        "# only; the Linux library exports every function under its plain name.",
        "DECORATED = {",
    ]
    lines += [f'    "{f.name}": "{f.windows}",' for f in table.functions if f.windows]
    lines += [
        "}",
        "",
        "# The family of result codes of each function that has one, as the",
        "# header's table of codes names it.",
        "FAMILIES = {",
    ]
    lines += [f'    "{f.name}": "{f.family}",' for f in table.functions if f.family]
    lines += ["}", ""]
    return "\n".join(lines)


def committed_files(table):
    """(path, expected content or None, why it cannot be made) for every
    committed file made from the table."""
    files = []
    if not table.bindings:
        return files
    path = table.file("csharp")
    current = read_text(path) if os.path.exists(path) else ""
    made = csharp_file(table, current)
    begin, end = csharp_marks(table)
    files.append((path, made, None if made is not None else
                  f"it needs one line\n{begin}\nand after it one line\n{end}"))
    files.append((table.file("dllmap"), dllmap_file(table), None))
    files.append((table.file("python"), python_file(table), None))
    return files


def check_committed(table, errors):
    for path, expected, problem in committed_files(table):
        shown = os.path.relpath(path, table.root)
        if problem:
            errors.append(f"{shown}: {problem}")
            continue
        current = read_text(path) if os.path.exists(path) else None
        if current == expected:
            continue
        if current is None:
            errors.append(f"{shown} is missing")
        else:
            diff = difflib.unified_diff(current.splitlines(), expected.splitlines(),
                                        f"{shown} (as it is)", f"{shown} (as the table makes it)",
                                        lineterm="", n=1)
            errors.append(f"{shown} differs from what {table.source} makes:\n" + "\n".join(diff))
    if any("differs from what" in e or "is missing" in e for e in errors):
        errors.append(f"(python3 src/exports/export_table.py {table.source} write "
                      "rewrites the files made from the table)")


def write_committed(table):
    problems = []
    for path, expected, problem in committed_files(table):
        if problem:
            problems.append(f"{os.path.relpath(path, table.root)}: {problem}")
        else:
            write_if_changed(path, expected)
    return problems


def write_if_changed(path, content):
    if os.path.exists(path) and read_text(path) == content:
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(content)


def check_names(path, expected, what, errors):
    actual = [line.strip() for line in read_text(path).split("\n") if line.strip()]
    if actual != expected:
        errors.append(f"{path}: the build's {what} are {', '.join(actual)}; the table's "
                      f"{', '.join(expected)}")


# ---- The case runner ------------------------------------------------------------


def case_runner_files(table):
    made = f"/* Made from {table.source} by src/exports/export_table.py. */"
    convention = "HOST_STDCALL" if table.stdcall else ""
    pointers = [
        made,
        "/* The pointer type of each export, as a host declares it for GetProcAddress",
        " * or dlsym: NameFn. */",
        "#ifndef RETAILLINK_TESTS_EXPORT_POINTERS_H",
        "#define RETAILLINK_TESTS_EXPORT_POINTERS_H",
        "",
    ]
    for f in table.functions:
        pointers.append(f"typedef {f.c_result}({convention}* {f.name}Fn)"
                        f"({c_list(f.c_arguments())});")
    pointers += ["", "#endif", ""]

    calls = [
        made,
        "/* The case runner's call of each export: case_runner.c includes it where",
        " * Calling, Calls, CALL and the argument macros are defined. */",
        "",
        "/* Every export with the kinds of its arguments and its result, called",
        " * through a pointer of its own type. */",
        "static void Dispatch(Calling* c) {",
        "  const char* name = c->name;",
    ]
    for i, f in enumerate(table.functions):
        kinds = "".join(ARGUMENT_KINDS[k][1] for k, _ in f.arguments)
        result_kind, keep = RESULT_KINDS[f.result][1:3]
        arguments = ", ".join(ARGUMENT_KINDS[k][2].format(k=n) for n, (k, _) in
                              enumerate(f.arguments))
        keyword = "if" if i == 0 else "} else if"
        calls.append(f'  {keyword} (Calls(c, "{f.name}", "{kinds}", \'{result_kind}\')) {{')
        calls.append(f"    CALL({keep}(({f.name}Fn)c->fn)({arguments}));")
    calls += [
        "  } else if (!c->matched) {",
        '    Fail("%s is no export of the library", name);',
        "  }",
        "}",
        "",
    ]

    names = [
        made,
        "#ifndef RETAILLINK_TESTS_EXPORT_LIST_H",
        "#define RETAILLINK_TESTS_EXPORT_LIST_H",
        "",
        "/* Every export: X(name, pure) for those that touch no shared state,",
        " * X(name, guarded) for the others. */",
        "#define RETAILLINK_EACH_EXPORT(X) \\",
    ]
    names += [f"  X({f.name}, {f.runs}) \\" for f in table.functions]
    names += [
        "",
        "/* The exports the Windows DLL has under their decorated names instead of",
        " * the plain ones: X(name, \"decorated name\"). */",
        "#define RETAILLINK_EACH_DECORATED_EXPORT(X) \\",
    ]
    names += [f'  X({f.name}, "{f.windows}") \\' for f in table.functions if f.windows]
    names += ["", "#endif", ""]
    return {"export_pointers.h": "\n".join(pointers), "export_dispatch.h": "\n".join(calls),
            "export_list.h": "\n".join(names)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("table")
    commands = parser.add_subparsers(dest="command", required=True)
    check = commands.add_parser("check")
    check.add_argument("--names", help="the build's list of the Linux library's exported names")
    check.add_argument("--windows-names", help="the build's list of the DLL's exported names")
    commands.add_parser("write")
    case_runner = commands.add_parser("case-runner")
    case_runner.add_argument("folder")
    args = parser.parse_args()

    try:
        table = read(args.table)
    except (TableError, OSError) as e:
        print(e)
        return 1

    errors = []
    if args.command == "check":
        check_header(table, errors)
        check_committed(table, errors)
        if args.names:
            check_names(args.names, [f.name for f in table.functions], "exported names", errors)
        if args.windows_names:
            check_names(args.windows_names, sorted(f.export_name for f in table.functions),
                        "names of the DLL's exports", errors)
        for e in errors:
            print(e)
        print(f"{len(table.functions)} functions of {table.library} against {table.header} "
              f"and the files made from {table.source}: {len(errors)} disagreements")
    elif args.command == "write":
        errors = write_committed(table)
        for e in errors:
            print(e)
    else:
        for name, content in case_runner_files(table).items():
            write_if_changed(os.path.join(args.folder, name), content)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
