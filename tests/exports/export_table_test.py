#!/usr/bin/env python3
"""The table of exports' tool (src/exports/export_table.py) on small tables
and headers of its own: what it refuses in a table, what it finds wrong in
a header, and what it makes for a stdcall and a cdecl library."""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "src", "exports"))
import export_table  # noqa: E402

HEAD = """library demo
header demo.h
api DEMO_API
call DEMO_CALL
convention {convention}
windows demo.dll
linux libdemo.so.1
csharp Demo.cs
dllmap Demo.Interop.dll.config
python demo_exports.py
"""

# A stdcall library of three functions.
TABLE = HEAD.format(convention="stdcall") + """
section Things

function Ping result int family Ping... guarded
  note 0 answered.
function Mark windows _Mark@12 result int pure
  arguments bytes_inout buffer, int offset
  arguments text label
function Name result text pure
"""

HEADER = """/*
 * Names: the DLL exports Mark as _Mark@12.
 *
 * Threads: Mark and Name touch nothing shared. Every other function is
 * guarded.
 *
 *   family   code  meaning
 *   Ping...     0  answered
 */
#define DEMO_API
#define DEMO_CALL
#ifdef __cplusplus
extern "C" {
#endif
/* Answers. */
DEMO_API int DEMO_CALL Ping(void);
DEMO_API int DEMO_CALL Mark(unsigned char* buffer, int offset,
                            const char* label);
DEMO_API const char* DEMO_CALL Name(void);
#ifdef __cplusplus
}
#endif
"""

CSHARP = """class Demo
{
        // ---- Made from demo.exports: edit the table, not what follows ----
        // ---- End of what is made from demo.exports ----
}
"""


class Folder:
    """A repository of its own for one test: the table and the files it names."""

    def __init__(self, table, files=None):
        self.temp = tempfile.TemporaryDirectory()
        self.root = self.temp.name
        self.write("demo.exports", table)
        for name, text in (files or {}).items():
            self.write(name, text)

    def write(self, name, text):
        with open(os.path.join(self.root, name), "w", encoding="utf-8") as f:
            f.write(text)

    def read(self, name):
        return open(os.path.join(self.root, name), encoding="utf-8").read()

    def table(self):
        return export_table.read(os.path.join(self.root, "demo.exports"), self.root)

    def close(self):
        self.temp.cleanup()


def read_errors(table_text):
    folder = Folder(table_text)
    try:
        folder.table()
        return ""
    except export_table.TableError as e:
        return str(e)
    finally:
        folder.close()


def header_errors(header, table_text=TABLE):
    folder = Folder(table_text, {"demo.h": header})
    try:
        errors = []
        export_table.check_header(folder.table(), errors)
        return errors
    finally:
        folder.close()


class ReadingTest(unittest.TestCase):
    def test_a_table_reads_into_its_functions(self):
        folder = Folder(TABLE)
        try:
            table = folder.table()
        finally:
            folder.close()
        self.assertEqual([f.name for f in table.functions], ["Ping", "Mark", "Name"])
        mark = table.functions[1]
        self.assertEqual((mark.windows, mark.result, mark.runs, mark.family, mark.section),
                         ("_Mark@12", "int", "pure", None, "Things"))
        self.assertEqual(mark.arguments,
                         [("bytes_inout", "buffer"), ("int", "offset"), ("text", "label")])
        self.assertEqual(table.functions[0].note, "0 answered.")

    def test_what_a_table_may_not_hold(self):
        head = HEAD.format(convention="stdcall")
        cases = [
            ("an unknown argument kind", head + "function F result int pure\n"
             "  arguments float x\n", "'float x' is not KIND NAME"),
            ("an argument without a name", head + "function F result int pure\n"
             "  arguments int\n", "'int' is not KIND NAME"),
            ("two arguments of one name", head + "function F result int pure\n"
             "  arguments int a, int a\n", "F has two arguments named a"),
            ("an unknown result kind", head + "function F result long pure\n",
             "F: its result is one of"),
            ("neither pure nor guarded", head + "function F result int\n",
             "F is neither pure nor guarded"),
            ("pure and guarded", head + "function F result int pure guarded\n",
             "F is pure already"),
            ("a function twice", head + "function F result int pure\n"
             "function F result int pure\n", "F is in the table twice"),
            ("a decorated name of the wrong size", head + "function F windows _F@8 result int "
             "pure\n  arguments int a\n", "_F@8: F takes 4 bytes of arguments"),
            ("a decorated name of another function", head + "function F windows _G@0 result "
             "int pure\n", "its decorated name is _F@N, not _G@0"),
            ("a decorated name in a cdecl library", HEAD.format(convention="cdecl") +
             "function F windows _F@0 result int pure\n",
             "only a stdcall function has a decorated name"),
            ("an unknown convention", HEAD.format(convention="fastcall") +
             "function F result int pure\n", "convention is stdcall or cdecl"),
            ("a note before any function", head + "  note early\n",
             "'note' belongs to a function"),
            ("a note that says nothing", head + "function F result int pure\n  note\n",
             "F: the note says nothing"),
            ("a head word after the functions", head + "function F result int pure\n"
             "header other.h\n", "'header' belongs to the head"),
            ("a missing head word", "library demo\nfunction F result int pure\n",
             "the head gives no 'header'"),
            ("an unknown word", head + "export F\n", "'export' is no word of the table"),
            ("no function", head, "no function"),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                self.assertIn(expected, read_errors(text))
        self.assertEqual(read_errors(TABLE), "")


class HeaderTest(unittest.TestCase):
    def test_the_header_of_the_table_has_no_disagreement(self):
        self.assertEqual(header_errors(HEADER), [])

    def test_what_the_header_check_finds(self):
        cases = [
            ("a result type", HEADER.replace("DEMO_API int DEMO_CALL Ping",
                                             "DEMO_API unsigned DEMO_CALL Ping"),
             "Ping returns unsigned, the table says int"),
            ("an argument type", HEADER.replace("int offset", "unsigned int offset"),
             "Mark(unsigned char* buffer, unsigned int offset, const char* label), "
             "the table says Mark(unsigned char* buffer, int offset, const char* label)"),
            ("an argument name", HEADER.replace("label)", "name)"),
             "the table says Mark(unsigned char* buffer, int offset, const char* label)"),
            ("the calling convention macro", HEADER.replace("DEMO_API const char* DEMO_CALL",
                                                            "DEMO_API const char*"),
             "is not declared as DEMO_API TYPE DEMO_CALL Name(...)"),
            ("a function the table lacks", HEADER.replace(
                "#ifdef __cplusplus\n}", "DEMO_API void DEMO_CALL Extra(void);\n"
                "#ifdef __cplusplus\n}"), "Extra is not in the table"),
            ("a function the header lacks", HEADER.replace(
                "DEMO_API const char* DEMO_CALL Name(void);", ""), "Name is not declared"),
            ("the order", HEADER.replace("DEMO_API int DEMO_CALL Ping(void);\n", "") +
             "DEMO_API int DEMO_CALL Ping(void);\n", "not in the header's order"),
            ("the decorated names", HEADER.replace("_Mark@12", "_Mark@8"),
             "names _Mark@8 as the DLL's decorated names, the table _Mark@12"),
            ("the functions any thread may call", HEADER.replace("Mark and Name", "Mark"),
             "names Mark as the functions any thread may call, the table marks Mark, Name"),
            ("a family of codes", HEADER.replace("Ping...     0", "Pong...     0"),
             "Ping: the header's table of codes has no family Ping..."),
        ]
        for what, header, expected in cases:
            with self.subTest(what):
                errors = header_errors(header)
                self.assertTrue(any(expected in e for e in errors), errors)


# A library of kinds of its own and no bindings, as the host API's table.
TYPED_TABLE = """library typed
header demo.h
api DEMO_API
call DEMO_CALL
convention cdecl
windows typed.dll
linux libtyped.so.0
kind handle demo_handle*
kind sizes_out size_t *
kind status demo_status

function demo_open result status pure
  arguments path path, sizes_out sizes
function demo_count result size_t_kind guarded
"""

TYPED_HEADER = """/*
 * Threads: demo_open may be called from any thread. Every other function
 * works on a handle.
 */
typedef struct demo_handle demo_handle;
typedef enum demo_status { DEMO_OK = 0, DEMO_FAILED = -1 } demo_status;
typedef struct demo_info {
  const char* name;
  int size;
} demo_info;
typedef int(DEMO_CALL* demo_progress)(const demo_info* info, void* context);
DEMO_API demo_status DEMO_CALL demo_open(const char* path, size_t* sizes);
DEMO_API demo_status DEMO_CALL demo_close(demo_handle* handle);
"""


class TypedTableTest(unittest.TestCase):
    def test_kinds_of_its_own_without_bindings(self):
        table = TYPED_TABLE.replace("function demo_count result size_t_kind guarded\n",
                                    "function demo_close result status guarded\n"
                                    "  arguments handle handle\n")
        folder = Folder(table, {"demo.h": TYPED_HEADER})
        try:
            t = folder.table()
            self.assertFalse(t.bindings)
            self.assertEqual(t.functions[0].c_arguments(),
                             [("const char*", "path"), ("size_t*", "sizes")])
            errors = []
            export_table.check_header(t, errors)
            export_table.check_committed(t, errors)
            self.assertEqual(errors, [])
            # A macro continued over lines is no prototype.
            folder.write("demo.h", TYPED_HEADER.replace(
                "typedef", "#define DEMO_IS(k) \\\n  ((k) > 1 && \\\n   (k) < 4)\ntypedef", 1))
            errors = []
            export_table.check_header(folder.table(), errors)
            self.assertEqual(errors, [])
            # The header's types are skipped, its prototypes still held.
            folder.write("demo.h", TYPED_HEADER.replace("size_t* sizes", "int* sizes"))
            errors = []
            export_table.check_header(folder.table(), errors)
            self.assertTrue(any("demo_open(const char* path, int* sizes), the table says "
                                "demo_open(const char* path, size_t* sizes)" in e
                                for e in errors), errors)
        finally:
            folder.close()

    def test_what_a_table_of_its_own_kinds_may_not_hold(self):
        cases = [
            ("an unknown result kind", TYPED_TABLE, "demo_count: its result is one of"),
            ("a kind given twice", TYPED_TABLE.replace("kind status", "kind handle"),
             "the kind handle is given already"),
            ("a kind that names a built-in one", TYPED_TABLE.replace("kind status", "kind int"),
             "the kind int is given already"),
            ("a kind without its type", TYPED_TABLE.replace("kind status demo_status",
                                                            "kind status"),
             "'status' is not a kind NAME and its C type"),
            ("bindings of kinds of its own", TYPED_TABLE.replace(
                "linux libtyped.so.0\n", "linux libtyped.so.0\ncsharp D.cs\n"
                "dllmap D.config\npython d.py\n"), "have no C# or ctypes form"),
            ("some of the bindings only", TYPED_TABLE.replace(
                "linux libtyped.so.0\n", "linux libtyped.so.0\ncsharp D.cs\n"),
             "the bindings need csharp, dllmap, python, or none of them"),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                self.assertIn(expected, read_errors(text))


class MadeFilesTest(unittest.TestCase):
    def made(self, table_text):
        folder = Folder(table_text, {"Demo.cs": CSHARP})
        try:
            table = folder.table()
            self.assertEqual(export_table.write_committed(table), [])
            errors = []
            export_table.check_committed(table, errors)
            self.assertEqual(errors, [])
            files = {name: folder.read(name) for name in
                     ("Demo.cs", "Demo.Interop.dll.config", "demo_exports.py")}
            files.update(export_table.case_runner_files(table))
            return files
        finally:
            folder.close()

    def test_a_stdcall_library(self):
        files = self.made(TABLE)
        cs = files["Demo.cs"]
        # A decorated export is declared by its name in the 32-bit DLL and by
        # its plain name, the 64-bit DLL's; a method of its own name calls
        # the one of the process's width.
        self.assertIn('[DllImport("demo.dll", CallingConvention = CallingConvention.StdCall, '
                      'CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "_Mark@12")]\n'
                      "        static extern int MarkX86([In, Out] byte[] buffer, "
                      "int offset, string label);", cs)
        self.assertIn('[DllImport("demo.dll", CallingConvention = CallingConvention.StdCall, '
                      'CharSet = CharSet.Ansi, ExactSpelling = true, EntryPoint = "Mark")]\n'
                      "        static extern int MarkX64([In, Out] byte[] buffer, "
                      "int offset, string label);", cs)
        self.assertIn("        public static int Mark(byte[] buffer, int offset, string label)\n"
                      "        { return IntPtr.Size == 4 ? MarkX86(buffer, offset, label) : "
                      "MarkX64(buffer, offset, label); }", cs)
        # A text may be given as bytes too; the name of a function is a C# name.
        self.assertIn("static extern int MarkX86([In, Out] byte[] buffer, int offset, "
                      "byte[] label);", cs)
        self.assertIn("public static int Mark(byte[] buffer, int offset, byte[] label)", cs)
        self.assertIn("public static extern IntPtr Name();", cs)
        self.assertIn("/// <summary>0 answered.</summary>", cs)
        self.assertEqual(cs.count("[DllImport("), 6)
        self.assertIn('<dllentry dll="libdemo.so.1" name="_Mark@12" target="Mark"/>',
                      files["Demo.Interop.dll.config"])
        namespace = {}
        exec(files["demo_exports.py"], namespace)
        self.assertEqual(namespace["DECORATED"], {"Mark": "_Mark@12"})
        self.assertEqual(namespace["FAMILIES"], {"Ping": "Ping..."})
        bytes_type, int_type, text_type = (namespace["_bytes"], namespace["_int"],
                                           namespace["_text"])
        self.assertEqual(namespace["DECLARATIONS"]["Mark"],
                         (int_type, [bytes_type, int_type, text_type]))
        self.assertIn("typedef int(HOST_STDCALL* MarkFn)(unsigned char* buffer, int offset, "
                      "const char* label);", files["export_pointers.h"])
        self.assertIn("  } else if (Calls(c, \"Mark\", \"pip\", 'i')) {\n"
                      "    CALL(c->rc = ((MarkFn)c->fn)(B(0), I(1), S(2)));",
                      files["export_dispatch.h"])
        self.assertIn("CALL(c->text = ((NameFn)c->fn)());", files["export_dispatch.h"])
        self.assertIn("  X(Mark, pure) \\\n", files["export_list.h"])
        self.assertIn('  X(Mark, "_Mark@12") \\\n', files["export_list.h"])

    def test_a_cdecl_library_of_rl_functions(self):
        table = HEAD.format(convention="cdecl") + """
function rl_open result int guarded
  arguments path path
function rl_send result void guarded
  arguments bytes_in data, uint length
"""
        files = self.made(table)
        self.assertIn('CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, '
                      'ExactSpelling = true, EntryPoint = "rl_open")]', files["Demo.cs"])
        self.assertRegex(files["Demo.cs"], r'EntryPoint = "rl_send"\)\]\n'
                         r"        public static extern void \w+\(\[In\] byte\[\] data, "
                         r"uint length\);")
        self.assertNotIn("dllentry", files["Demo.Interop.dll.config"])
        self.assertIn("typedef void(* rl_sendFn)(const unsigned char* data, unsigned int length);",
                      files["export_pointers.h"])
        self.assertIn("CALL(((rl_sendFn)c->fn)(B(0), U(1)));", files["export_dispatch.h"])
        namespace = {}
        exec(files["demo_exports.py"], namespace)
        self.assertEqual(namespace["DECORATED"], {})

    def test_a_committed_file_that_differs_is_named_with_its_difference(self):
        folder = Folder(TABLE, {"Demo.cs": CSHARP})
        try:
            table = folder.table()
            export_table.write_committed(table)
            folder.write("demo_exports.py", folder.read("demo_exports.py").replace(
                '"Mark": "_Mark@12"', '"Mark": "_Mark@8"'))
            errors = []
            export_table.check_committed(table, errors)
            self.assertEqual(len(errors), 2, errors)
            self.assertIn("demo_exports.py differs from what demo.exports makes", errors[0])
            self.assertIn('-    "Mark": "_Mark@8",\n+    "Mark": "_Mark@12",', errors[0])
            self.assertIn("export_table.py demo.exports write", errors[1])

            # The C# file needs its two marks; nothing else of it is touched.
            folder.write("Demo.cs", "class Demo\n{\n}\n")
            errors = []
            export_table.check_committed(table, errors)
            self.assertIn("Demo.cs: it needs one line", errors[0])
            self.assertEqual(export_table.write_committed(table)[0].split("\n")[0],
                             "Demo.cs: it needs one line")
            self.assertEqual(folder.read("Demo.cs"), "class Demo\n{\n}\n")
        finally:
            folder.close()


if __name__ == "__main__":
    unittest.main()
