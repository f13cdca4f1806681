"""Finding and loading the library, and the ctypes declaration of every
function of retaillink.h."""
import ctypes
import os
import sys

# The functions of retaillink.h: result type and argument types, in the
# header's order.
_bytes = ctypes.POINTER(ctypes.c_ubyte)
_text = ctypes.c_char_p
_int = ctypes.c_int
_path = ctypes.c_char_p

DECLARATIONS = {
    "test": (ctypes.c_void_p, []),
    "AttemptConnection": (_int, []),
    "USB_Close": (_int, []),
    "DownloadDATA": (_int, [_int, _int]),
    "DownloadDATA2": (_int, [_int, _int]),
    "DownloadDATABILL": (_int, [_int]),
    "DownloadDATAMACHINE": (_int, [_int]),
    "DownloadDATACOMPANY": (_int, [_int]),
    "DownloadCMD": (_int, [_path, _int]),
    "ItemDownloadCMD": (_int, [_path]),
    "FIREDownloadCMD": (_int, [_path]),
    "IndexDownloadCMD": (_int, [_path]),
    "LotDownloadCMD": (_int, [_path]),
    "BillDataDownloadCMD": (_int, [_path]),
    "UploadCMD": (_int, [_int]),
    "ItemUploadCMD": (_int, []),
    "TransmitToDevice": (_int, [_bytes, ctypes.c_uint]),
    "TransmitToDevice2": (_int, [_bytes, ctypes.c_uint]),
    "Transferfile": (_int, [_path]),
    "ListenerUSBCMD": (_int, [_bytes]),
    "Listener2": (_int, [_bytes]),
    "Listener3t": (_int, [_bytes]),
    "ListenerPOS": (_int, [_bytes, _int]),
    "CheckData": (_int, [_bytes, _int]),
    "GetOpenCode": (_bytes, [_bytes]),
    "GetCloseCode": (_bytes, [_bytes]),
    "AnalyseData2": (_int, [_bytes, _int, _int, _bytes, _bytes]),
    "AnalyseDataK8": (_int, [_bytes, _int, _int, _bytes, _bytes]),
    "AnalyseDataT4": (_int, [_bytes, _int, _int, _bytes, _bytes]),
    "AnalyseData525": (_int, [_bytes, _int, _int, _bytes]),
    "AnalyseQueryData": (_int, [_bytes, _int, _bytes, _bytes]),
    "ReturnGoodsInfo": (_int, [_bytes, _int] + [_text] * 6),
    "ReturnGoodsInfo3": (_int, [_bytes, _int] + [_text] * 9 + [_int]),
    "ReturnLotInfo2": (_int, [_bytes, _int] + [_text] * 4),
    "ImportTextBase": (_int, [_path, _int, _text, _int]),
    "ImportTextBill": (_int, [_path, _int, _text, _int, _int]),
    "ImportTextCMD": (_int, [_path, _int, _text, _int, _int, _int]),
    "ImportTextCMDi": (_int, [_path, _int, _text, _int, _int, _int]),
    "ImportText2": (_int, [_path, _int, _text]),
    "ImportTextCMDK8": (_int, [_path, _int, _text, _int, _int]),
    "ImportTextCMDT4": (_int, [_path, _int, _text, _int, _int]),
}

# The Windows DLL exports these three under their stdcall-decorated names
# only; the Linux library exports every function under its plain name.
DECORATED = {
    "ItemUploadCMD": "_ItemUploadCMD@0",
    "AnalyseData525": "_AnalyseData525@16",
    "ReturnGoodsInfo": "_ReturnGoodsInfo@32",
}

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
