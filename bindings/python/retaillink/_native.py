"""Finding and loading the two libraries: retaillink (the 41 functions of
retaillink.h, _exports.py holds their declarations) and retaillink_host (the
host API of retaillink_host.h, declared in _host.py)."""
import ctypes
import os
import sys

# Made from the library's table of exports (src/exports/retaillink.exports).
from ._exports import DECLARATIONS, DECORATED, FAMILIES, _bytes  # noqa: F401

LIBRARY_VARIABLE = "RETAILLINK_LIBRARY"
HOST_LIBRARY_VARIABLE = "RETAILLINK_HOST_LIBRARY"


def is_windows():
    return sys.platform == "win32"


def is_32_bit():
    return ctypes.sizeof(ctypes.c_void_p) == 4


def library_file_name(host=False):
    if is_windows():
        return "retaillink_host.dll" if host else "retaillink.dll"
    return "libretaillink_host.so.0" if host else "libretaillink.so.0"


def export_name(name, windows=None, x86=None):
    """The name under which the library exports a function of the header:
    the 32-bit Windows DLL exports three under their stdcall-decorated
    names; the 64-bit DLL, like the Linux library, has plain names only."""
    if windows is None:
        windows = is_windows()
    if x86 is None:
        x86 = is_32_bit()
    return DECORATED.get(name, name) if windows and x86 else name


def candidates(explicit=None, host=False):
    """Where a library is looked for, in order: the path given, the file
    that RETAILLINK_LIBRARY (RETAILLINK_HOST_LIBRARY for the host API) names,
    the library beside the package (where a wheel puts it), the one that
    cmake --install put in the prefix's library folder, and last the
    loader's own search (LD_LIBRARY_PATH and the system folders on Linux,
    the program's folder and PATH on Windows)."""
    if explicit:
        return [os.fspath(explicit)]
    variable = HOST_LIBRARY_VARIABLE if host else LIBRARY_VARIABLE
    if os.environ.get(variable):
        return [os.environ[variable]]
    here = os.path.dirname(os.path.abspath(__file__))
    name = library_file_name(host)
    found = [os.path.join(here, name)]
    try:
        from . import _installed  # written by cmake --install
        installed = _installed.HOST_LIBRARY if host else _installed.LIBRARY
        found.append(os.path.normpath(os.path.join(here, installed)))
    except (ImportError, AttributeError):
        pass
    return [p for p in found if os.path.exists(p)] + [name]


def open_library(path, host=False):
    """The library at path: the host API has the C convention everywhere;
    retaillink.dll's functions are stdcall, which on x64 is the one
    convention there is."""
    if is_windows() and not host:
        return ctypes.WinDLL(path)
    return ctypes.CDLL(path)


def load_first(paths, host=False):
    """The first of paths that loads, and its path; OSError naming every
    try otherwise."""
    tried = []
    for candidate in paths:
        try:
            return open_library(candidate, host), candidate
        except OSError as e:
            tried.append(f"{candidate}: {e}")
    variable = HOST_LIBRARY_VARIABLE if host else LIBRARY_VARIABLE
    raise OSError(f"cannot load the {'retaillink_host' if host else 'retaillink'} library "
                  f"(set {variable} to its file): " + "; ".join(tried))


def declare(lib, windows=None, x86=None):
    """The functions of lib by their header names, each typed as the header
    declares it."""
    functions = {}
    for name, (restype, argtypes) in DECLARATIONS.items():
        function = lib[export_name(name, windows, x86)]
        function.restype = restype
        function.argtypes = argtypes
        functions[name] = function
    return functions
