"""The package's exceptions: one hierarchy under RetailLinkError.

The host API's failures (retaillink.Device and the functions beside it)
raise a subclass for their status, which also derives from the built-in
exception of that kind where one fits, so that ``except FileNotFoundError``
or ``except ValueError`` catch them too:

    RetailLinkError
        NoDeviceError                  no device (none attached, none at the path)
        SeveralDevicesError            several match: name one by path or serial
        OpenFailedError                the device is there but does not open
            DevicePermissionError      ... because this user may not (PermissionError)
        NotTakenError                  the device did not take a report (ConnectionError)
        CancelledError                 the cancel event was set, or progress raised
        BadInputError                  an argument is wrong (ValueError)
        FileError                      a file cannot be read or written (OSError)
            FileMissingError           ... as it is not there (FileNotFoundError)
            FileAccessError            ... as this user may not (PermissionError)
        OutOfMemoryError               memory ran out (MemoryError)
        RecordTimeoutError             no record came in time (TimeoutError)
        BusyError                      the device is in use by another call (RuntimeError)
        RefusedError                   a text file refused by its check (ValueError)
            DecimalCommaError          ... for an amount with a decimal comma
        InternalError                  a failure inside the library (RuntimeError)
        ResultCodeError                a result code of the 41 functions (retaillink.load())
            ReportNotTakenError        the device did not take a report (a NotTakenError too)
            NoRecordError              a listener of those got no record (TimeoutError)
            QueryKindError             AnalyseQueryData does not know the kind (ValueError)

Each host API error carries ``status`` (the library's status, an int),
``status_text`` (its meaning) and ``reason`` (what went wrong, why and where,
in the library's words); its message is the reason. An error of an operation
that sent something also carries what the device took (``transfer``, or the
import's ``result``).
"""
import errno as _errno
import os
from typing import Any, Optional

from . import _host


class RetailLinkError(Exception):
    """Base of every exception of the package."""

    status: Optional[int] = None
    status_text: str = ""
    reason: str = ""

    def __init__(self, message: str = "", *, status: Optional[int] = None, status_text: str = "",
                 reason: Optional[str] = None):
        super().__init__(message)
        self.status = status
        self.status_text = status_text
        self.reason = message if reason is None else reason
        self.transfer: Any = None
        self.result: Any = None

    def __str__(self) -> str:
        return self.reason or self.status_text or super().__str__()


class NoDeviceError(RetailLinkError):
    """No device: none is attached with the library's ids, none is at the
    path or has the serial number named, or it went away."""


class SeveralDevicesError(RetailLinkError):
    """Several devices match: name one by its path or serial number
    (retaillink.devices() lists them)."""


class OpenFailedError(RetailLinkError):
    """The device is there but does not open (reason says why)."""


class DevicePermissionError(OpenFailedError, PermissionError):
    """The device does not open because this user may not open it (on
    Linux, see the README's device access for Linux users)."""


class NotTakenError(RetailLinkError, ConnectionError):
    """The device did not take a report: the operation stopped there and
    nothing more was sent (transfer says how far it got)."""


class CancelledError(RetailLinkError):
    """The operation stopped on request: the cancel event was set, or the
    progress callable raised (that exception is the __cause__). transfer
    or result say what the device took; partial whether it holds part of a
    file."""


class BadInputError(RetailLinkError, ValueError):
    """An argument is wrong: out of its range, a name the library does not
    know, an empty length or file where one is needed."""


class FileError(RetailLinkError, OSError):
    """A file cannot be opened, read, written, created or removed."""


class FileMissingError(FileError, FileNotFoundError):
    """A file the operation reads is not there."""


class FileAccessError(FileError, PermissionError):
    """A file may not be read or written by this user."""


class OutOfMemoryError(RetailLinkError, MemoryError):
    """Memory ran out inside the library."""


class RecordTimeoutError(RetailLinkError, TimeoutError):
    """No record came within the time allowed; nothing was acknowledged."""


class BusyError(RetailLinkError, RuntimeError):
    """The device is in use by another call: another thread's, or this
    call's own progress callable calling back into it."""


class RefusedError(RetailLinkError, ValueError):
    """A text file is refused by its check before anything is built or
    sent: line and column say where (from 1; 0 when the finding is about
    the file as a whole), column the field (0 when the finding is about
    the bytes of the line, not a field: character then says which
    character of the line), path which file; finding is the refusal named
    first, findings all that were found (retaillink.Finding), result the
    import's result (its records and detection, no device file)."""

    def __init__(self, message: str, *, path: str = "", line: int = 0, column: int = 0,
                 character: int = 0, **kwargs: Any):
        super().__init__(message, **kwargs)
        self.path = path
        self.line = line
        self.column = column
        self.character = character
        self.finding: Any = None
        self.findings: Any = ()


class DecimalCommaError(RefusedError):
    """An amount is written with a decimal comma (12,80), which the device
    would read as 12.00: give decimal_comma=True to read it as meant."""


class InternalError(RetailLinkError, RuntimeError):
    """An unexpected failure inside the library."""


# ---- The result codes of the 41 functions (retaillink.load()) ----------------


def meaning_of(family: str, code: int) -> str:
    """The meaning of a result code of a family of retaillink.h ("Transferfile",
    "ImportText...", ...), or of a count for the families that count."""
    from .codes import CODES, COUNTS
    table = CODES[family]
    if code in table:
        return table[code]
    if code >= 0 and family in COUNTS:
        return COUNTS[family]
    return "a result this function does not give"


class ResultCodeError(RetailLinkError):
    """A function of retaillink.h answered with a failure code: function,
    code, family and meaning (the words of the header's table)."""

    def __init__(self, function: str, code: int):
        from . import _native
        self.function = function
        self.code = code
        self.family = _native.FAMILIES[function]
        self.meaning = meaning_of(self.family, code)
        super().__init__(f"{function}: {code}: {self.meaning}")


class ReportNotTakenError(ResultCodeError, NotTakenError):
    """A function of retaillink.h that sends stopped at a report the device
    did not take (it is not open, was unplugged or does not read): nothing
    more was sent, what was sent before stays sent. Also a NotTakenError,
    so that one except clause serves both layers, and a ConnectionError."""


# The codes by which the functions that send say that the device did not
# take a report. An import's -5 and -6 are not among them: each also
# stands for a file that could not be read.
NOT_TAKEN_CODES = frozenset([
    ("DownloadDATA...", -3), ("DownloadCMD...", -3), ("UploadCMD...", -1),
    ("TransmitToDevice...", -1), ("Transferfile", -4),
])


def result_code_error(function: str, code: int) -> ResultCodeError:
    """The exception for a failure code of a function of retaillink.h."""
    from . import _native
    if (_native.FAMILIES[function], code) in NOT_TAKEN_CODES:
        return ReportNotTakenError(function, code)
    return ResultCodeError(function, code)


class NoRecordError(ResultCodeError, TimeoutError):
    """A listener got no record (-1); nothing was acknowledged. buffer holds
    what was read."""

    def __init__(self, function: str, code: int, buffer: bytes):
        super().__init__(function, code)
        self.buffer = buffer


class QueryKindError(ResultCodeError, ValueError):
    """AnalyseQueryData does not know the query's kind (-2); head still holds
    record bytes 0, 1, 2 and 4."""

    def __init__(self, function: str, code: int, head: bytes):
        super().__init__(function, code)
        self.head = head


_BY_STATUS = {
    _host.NO_DEVICE: NoDeviceError,
    _host.SEVERAL_DEVICES: SeveralDevicesError,
    _host.OPEN_FAILED: OpenFailedError,
    _host.NOT_TAKEN: NotTakenError,
    _host.CANCELLED: CancelledError,
    _host.BAD_INPUT: BadInputError,
    _host.FILE_ERROR: FileError,
    _host.OUT_OF_MEMORY: OutOfMemoryError,
    _host.NO_RECORD: RecordTimeoutError,
    _host.BUSY: BusyError,
    _host.REFUSED: RefusedError,
    _host.INTERNAL_ERROR: InternalError,
}

# The system's words for the two reasons that have an exception of their
# own; the library's reason ends with them where the system said why.
_MISSING = (os.strerror(_errno.ENOENT), "cannot find the file", "cannot find the path")
_DENIED = (os.strerror(_errno.EACCES), "Access is denied")


def _says(reason: str, words: tuple) -> bool:
    return any(w.lower() in reason.lower() for w in words)


def error_class(status: int, reason: str) -> type:
    """The exception class for a status of the host API and its reason."""
    if status == _host.FILE_ERROR:
        if _says(reason, _MISSING):
            return FileMissingError
        if _says(reason, _DENIED):
            return FileAccessError
    if status == _host.OPEN_FAILED and _says(reason, _DENIED):
        return DevicePermissionError
    return _BY_STATUS.get(status, InternalError)


def _probe(path: str) -> Optional[OSError]:
    """Why the system does not let this process read path, if it does not."""
    try:
        with open(path, "rb"):
            return None
    except OSError as e:
        return e


def host_error(status: int, status_text: str, reason: str,
               filename: Optional[str] = None) -> RetailLinkError:
    """The exception for a failed call of the host API. For a file error
    about filename (a file the call reads), the system is asked why it
    cannot be read, and its answer chooses the exception and ends the
    message."""
    cls = error_class(status, reason)
    system: Optional[OSError] = None
    if status == _host.FILE_ERROR and filename is not None:
        system = _probe(filename)
        if system is not None:
            if system.errno == _errno.ENOENT:
                cls = FileMissingError
            elif system.errno in (_errno.EACCES, _errno.EPERM):
                cls = FileAccessError
            if system.strerror and system.strerror not in reason:
                reason = f"{reason}: {system.strerror}" if reason else system.strerror
    error = cls(reason or status_text, status=status, status_text=status_text, reason=reason)
    if isinstance(error, OSError):
        if system is not None:
            error.errno = system.errno
            error.strerror = system.strerror
        elif cls is FileMissingError:
            error.errno = _errno.ENOENT
        elif cls in (FileAccessError, DevicePermissionError):
            error.errno = _errno.EACCES
        if filename is not None:
            error.filename = filename
    return error
