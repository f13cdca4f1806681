"""The host API's library, loaded once for the process on first use."""
import ctypes
import os
import threading
from types import SimpleNamespace
from typing import Any, Optional

from . import _host, _native
from .errors import host_error

_lock = threading.Lock()
_loaded: Optional[SimpleNamespace] = None


def host() -> SimpleNamespace:
    """The functions of retaillink_host by their names, and the library's
    path (path). Loaded from where _native.candidates(host=True) says."""
    global _loaded
    if _loaded is not None:
        return _loaded
    with _lock:
        if _loaded is None:
            lib, path = _native.load_first(_native.candidates(host=True), host=True)
            functions = _host.declare(lib)
            _loaded = SimpleNamespace(path=path, **functions)
    return _loaded


def check(status: int, handle: Any = None, filename: Optional[str] = None) -> None:
    """Raises the exception for a failed status, with rl_error's words (of
    the handle, or of the calling thread's last call without one)."""
    if status == _host.OK:
        return
    raise failure(status, handle, filename)


def failure(status: int, handle: Any = None, filename: Optional[str] = None):
    lib = host()
    status_text = (lib.rl_status_text(status) or b"").decode("utf-8", "replace")
    reason = (lib.rl_error(handle) or b"").decode("utf-8", "replace")
    return host_error(status, status_text, reason, filename)


def text(value: Optional[bytes]) -> str:
    """A UTF-8 text of the library (device strings, serial numbers, words)."""
    return "" if value is None else value.decode("utf-8", "replace")


def path_bytes(path) -> bytes:
    """A path as the library takes it: the ANSI code page on Windows,
    the file system's bytes elsewhere. A zero byte would end it early."""
    if isinstance(path, str) and _native.is_windows():
        encoded = path.encode("mbcs")
    else:
        encoded = os.fsencode(path)
    if b"\x00" in encoded:
        raise ValueError(f"the path {path!r} holds a zero byte")
    return encoded


def in_buffer(data: bytes, size: int = 0):
    """A ctypes copy of data, zero-padded to size bytes (at least one byte,
    so that an empty block still has an address)."""
    buffer = (ctypes.c_ubyte * max(len(data), size, 1))()
    ctypes.memmove(buffer, data, len(data))
    return buffer
