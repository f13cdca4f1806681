"""Finding and loading the library, and declaring every function of
retaillink.h (_exports.py holds the declarations) on it."""
import ctypes
import os
import sys

# Made from the library's table of exports (src/exports/retaillink.exports).
from ._exports import DECLARATIONS, DECORATED, FAMILIES, _bytes  # noqa: F401

LIBRARY_VARIABLE = "RETAILLINK_LIBRARY"


def is_windows():
    return sys.platform == "win32"


def library_file_name():
    return "retaillink.dll" if is_windows() else "libretaillink.so.0"


def export_name(name, windows=None):
    """The name under which the library exports a function of the header."""
    if windows is None:
        windows = is_windows()
    return DECORATED.get(name, name) if windows else name


def candidates(explicit=None):
    """Where the library is looked for, in order: the path given, the file
    that RETAILLINK_LIBRARY names, the library beside the package, the one
    that cmake --install put in the prefix's library folder, and last the
    loader's own search (LD_LIBRARY_PATH and the system folders on Linux,
    the program's folder and PATH on Windows)."""
    if explicit:
        return [os.fspath(explicit)]
    if os.environ.get(LIBRARY_VARIABLE):
        return [os.environ[LIBRARY_VARIABLE]]
    here = os.path.dirname(os.path.abspath(__file__))
    found = [os.path.join(here, library_file_name())]
    try:
        from . import _installed  # written by cmake --install
        found.append(os.path.normpath(os.path.join(here, _installed.LIBRARY)))
    except ImportError:
        pass
    return [p for p in found if os.path.exists(p)] + [library_file_name()]


def open_library(path):
    if is_windows():
        if ctypes.sizeof(ctypes.c_void_p) != 4:
            raise OSError("retaillink.dll is a 32-bit DLL: it loads only into a 32-bit Python")
        return ctypes.WinDLL(path)
    return ctypes.CDLL(path)


def declare(lib, windows=None):
    """The functions of lib by their header names, each typed as the header
    declares it."""
    functions = {}
    for name, (restype, argtypes) in DECLARATIONS.items():
        function = lib[export_name(name, windows)]
        function.restype = restype
        function.argtypes = argtypes
        functions[name] = function
    return functions
