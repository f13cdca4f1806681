"""A device and its operations, on the host API (retaillink_host).

    import threading
    import retaillink

    stop = threading.Event()              # set by a cancel button
    with retaillink.Device("hid") as till:
        result = till.import_goods("goods.txt", progress=print, cancel=stop)
        print(result.lines, [f.name for f in result.files if f.sent])
        for sale in till.records("2", timeout=5.0):
            print(sale.record_number, sale.text2, sale.value1)

Each Device owns its device, its trace and its settings, so two devices
may work at the same time on two threads; one Device is used by one thread
at a time (a second call meanwhile raises BusyError).

Long operations take ``progress``, a callable that receives a Progress at
every step (each chunk read, each report sent, each pacing pause at its
start and every 100 ms of it, each listener call), on the calling thread,
and ``cancel``, a threading.Event: once it is set the operation stops at
the library's next point where it may, and raises CancelledError. An
exception that progress raises stops the operation the same way and is
raised again once the library has returned.
"""
import ctypes
import math
import os
import threading
import time
import weakref
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, Iterator, List, Optional, Sequence, Tuple, Union

from . import _host
from ._loader import check, failure, host, in_buffer, path_bytes, text
from .decoded import (K8Transaction, Query, Record, Transaction, Transaction525, decode_525,
                      decode_k8, decode_query, decode_transaction)
from .errors import (CancelledError, DecimalCommaError, InternalError, RecordTimeoutError,
                     RefusedError)

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def version() -> str:
    """The version of the host API's library, "MAJOR.MINOR.PATCH"."""
    return text(host().rl_version())


@dataclass(frozen=True)
class DeviceInfo:
    """An attached device, as devices() lists it. ``device`` is the string
    that opens exactly this one (Device(info.device)); can_open says
    whether this process can open it now, and reason why not."""

    device: str
    path: str
    serial: str
    manufacturer: str
    product: str
    vendor_id: int
    product_id: int
    interface_number: Optional[int]
    can_open: bool
    error_code: int
    reason: str


def devices(bus: Optional[str] = None) -> List[DeviceInfo]:
    """The attached devices with the library's ids: bus None or "hid" for
    the system's HID devices, "virtual:BUS" for the virtual devices in the
    subfolders of the folder BUS. Each is opened and closed at once to learn
    whether it can be opened; nothing is sent to it."""
    lib = host()
    handle = ctypes.c_void_p()
    check(lib.rl_list(None if bus is None else os.fsencode(bus), ctypes.byref(handle)))
    try:
        found = []
        for i in range(lib.rl_list_count(handle)):
            item = lib.rl_list_item(handle, i).contents
            found.append(DeviceInfo(
                text(item.device), text(item.path), text(item.serial), text(item.manufacturer),
                text(item.product), item.vendor_id, item.product_id,
                None if item.interface_number < 0 else item.interface_number,
                bool(item.can_open), item.error_code, text(item.reason)))
        return found
    finally:
        lib.rl_list_free(handle)


@dataclass(frozen=True)
class Progress:
    """One step of a long operation.

    phase: "reading" (an import reads its text file: bytes), "building"
    (it writes a device file after the reading: bytes, total 0),
    "announcing" (command reports), "pausing" (a pacing pause:
    milliseconds), "sending" (the data reports of a file or block: bytes)
    or "listening" (listener calls: tries). file: the file the phase works
    on, or None. done and total: how far the phase is, in its unit (total 0
    when not known). lines: the line ends of the text file read so far.
    pacing_ms: the pacing pauses still ahead, the least time the rest of
    the operation takes; None while it is not known (an import knows it
    once its device files are built)."""

    phase: str
    unit: str
    file: Optional[str]
    done: int
    total: int
    lines: int
    pacing_ms: Optional[int]

    @property
    def fraction(self) -> Optional[float]:
        """done of total, 0.0 to 1.0; None when the total is not known."""
        return self.done / self.total if self.total else None


@dataclass(frozen=True)
class Transfer:
    """What the device took of what an operation was to send: output
    reports, and the payload bytes of its data reports (command reports
    carry none). partial: the device holds part of a file (it was announced
    or partly sent, and the operation stopped before the device took all of
    it)."""

    reports: int
    reports_total: int
    bytes: int
    bytes_total: int
    partial: bool

    @property
    def complete(self) -> bool:
        """The device took every report the operation was to send."""
        return self.reports == self.reports_total and self.bytes == self.bytes_total


@dataclass(frozen=True)
class ImportFile:
    """A device file of an import: its path (the text file's and its
    letter), letter, the command code that announces it, its size, whether
    the device took all of it, and what it took of it."""

    name: str
    letter: str
    code: int
    size: int
    sent: bool
    transfer: Transfer


@dataclass(frozen=True)
class Finding:
    """What the check of a text file found: a refusal (the import builds
    and sends nothing) or a warning. line from 1 (0: the file as a whole),
    column the field from 1 (0: none), character the character in the line
    (0: none); column_name what the import makes of the column ("amount6");
    what is wrong with the text as written, hint the way out (the keyword
    argument that changes it), device_gets what the device would get;
    other_line the other line of two keys that become one."""

    kind: str
    severity: str
    line: int
    column: int
    character: int
    column_name: str
    what: str
    hint: str
    device_gets: str
    other_line: int

    @property
    def refusal(self) -> bool:
        return self.severity == "refusal"

    def __str__(self) -> str:
        where = f"line {self.line}" if self.line else "the file"
        if self.column:
            where += f", column {self.column}"
        return f"{where}: {self.what}" + (f" ({self.hint})" if self.hint else "")


@dataclass(frozen=True)
class Detection:
    """What was found of a text file, or given for it: its encoding
    ("cp936", "utf-8", "utf-16-le", "utf-16-be") and byte order mark, its
    line ends ("device", "any", "lf", "crlf", "cr"), its separator, whether
    it quotes its fields; each *_found says it was found, not given."""

    encoding: str
    encoding_found: bool
    byte_order_mark: int
    line_ends: str
    line_ends_found: bool
    separator: str
    separator_found: bool
    quotes: bool
    quotes_found: bool
    first_quoted_line: int
    sample_lines: int


@dataclass(frozen=True)
class ImportResult:
    """What an import did: the lines it read (the header line excluded),
    its device files in the order they are downloaded, the records of the
    text file and the lines left out (skip_blank), what the check found
    (findings: the first 20 of each kind; refusals and warnings count them
    all), what was found of the file (detection) and said of it in words
    (notes: "separator: semicolon, found in the first 12 lines ...")."""

    lines: int
    files: Tuple[ImportFile, ...] = field(default_factory=tuple)
    records: int = 0
    skipped: int = 0
    findings: Tuple[Finding, ...] = field(default_factory=tuple)
    refusals: int = 0
    warnings: int = 0
    detection: Optional[Detection] = None
    notes: Tuple[str, ...] = field(default_factory=tuple)

    @property
    def sent(self) -> bool:
        """Every device file reached the device."""
        return bool(self.files) and all(f.sent for f in self.files)


# The tool's options the library's findings name, as the keyword arguments
# of this package's imports.
_OPTION_WORDS = [
    ("--decimal-comma", "decimal_comma=True"), ("--no-quotes", "quotes=False"),
    ("--quotes", "quotes=True"), ("--skip-blank", "skip_blank=True"),
    ("--allow-empty", "allow_empty=True"), ("--cut", "cut=True"), ("--check", "check_only=True"),
    ("--header", "header=True"), ("--separator", "separator="), ("--newline", "line_ends="),
    ("--encoding", "encoding="), ("--thousands", "thousands="), ("--decimals", "decimals="),
]


def _python_words(text: str) -> str:
    for option, argument in _OPTION_WORDS:
        text = text.replace(option + " ", argument if argument.endswith("=") else argument + " ")
        text = text.replace(option, argument)
    return text


def _transfer(t: _host.Transfer) -> Transfer:
    return Transfer(t.reports, t.reports_total, t.bytes, t.bytes_total, bool(t.partial))


def _pacing(value: int) -> Optional[int]:
    return None if value == _host.PACING_UNKNOWN else value


class _Call:
    """The events of one call: the caller's progress callable and cancel
    event, behind the library's progress callback."""

    def __init__(self, progress: Optional[Callable[[Progress], Any]],
                 cancel: Optional[threading.Event]):
        self.progress = progress
        self.cancel = cancel
        self.raised: Optional[BaseException] = None
        self.stopped = False
        self.events = None
        if progress is not None or cancel is not None:
            # Kept here, so the callback lives as long as the call.
            self._callback = _host.PROGRESS_FN(self._on_progress)
            self.events = ctypes.byref(_host.Events(self._callback, None))

    def _on_progress(self, p, _context) -> int:
        if self.raised is not None or self._cancel_asked():
            return 1
        try:
            if self.progress is not None:
                c = p.contents
                self.progress(Progress(_host.PHASES.get(c.phase, str(c.phase)),
                                       _host.UNITS.get(c.unit, str(c.unit)),
                                       None if c.file is None else os.fsdecode(c.file), c.done,
                                       c.total, c.lines, _pacing(c.pacing_ms)))
        except BaseException as e:  # noqa: B902 - raised again once the library returns
            self.raised = e
            return 1
        return 1 if self._cancel_asked() else 0

    def _cancel_asked(self) -> bool:
        if self.cancel is not None and self.cancel.is_set():
            self.stopped = True
        return self.stopped

    def before(self) -> None:
        """A cancel set before the call stops it before anything is done."""
        if self.cancel is not None and self.cancel.is_set():
            raise CancelledError("cancelled before it began: nothing was done",
                                 status=_host.CANCELLED)

    def after(self, status: int, handle, filename=None, transfer=None, result=None) -> None:
        """Raises what the call ended in: the progress callable's own
        exception, or the library's failure."""
        if self.raised is not None:
            raise self.raised
        if status != _host.OK:
            error = failure(status, handle, filename)
            error.transfer = transfer
            error.result = result
            raise error


def _listener_code(listener: str) -> int:
    key = str(listener).lower()
    if key not in _host.LISTENERS:
        raise ValueError(f"listener {listener!r}: one of 'usbcmd', '2', '3t' or 'pos'")
    return _host.LISTENERS[key]


def _separator(separator: Union[str, bytes, int]) -> int:
    if isinstance(separator, int):
        value = separator
    else:
        if isinstance(separator, str) and not separator.isascii():
            raise ValueError(f"the separator must be one ASCII character or one byte, "
                             f"not {separator!r}")
        encoded = separator.encode("ascii") if isinstance(separator, str) else bytes(separator)
        if len(encoded) != 1:
            raise ValueError(f"the separator must be one byte, not {separator!r}")
        value = encoded[0]
    if not 1 <= value <= 255:
        raise ValueError(f"the separator must be a byte 1 to 255, not {value}")
    return value


class Device:
    """One device, opened by its name, as a context manager:

        with retaillink.Device("virtual:/tmp/dev") as dev: ...

    device: "hid" (the one attached HID device), "hid:PATH" (the device at
    the system's path, as devices() gives it), "hid:serial=S", "virtual:DIR"
    (the virtual device whose state lives in DIR; a VirtualDevice may be
    given for it), "virtual:serial=S@BUS"; None reads RETAILLINK_DEVICE
    (hid when it is unset).
    trace: the file every link event of this device is appended to; "" for
    none; None for RETAILLINK_TRACE, or when that is unset, DIR/trace for a
    virtual device and none for a HID device.

    Opening counts and opens the device as AttemptConnection does. Raises
    NoDeviceError, SeveralDevicesError or OpenFailedError (with the
    system's reason), BadInputError for a name the library does not know.
    With connect=False the device is not opened yet (a HID device need not
    be attached): connect() opens it, and so does an import's download,
    each finding a HID device by its name at that moment."""

    def __init__(self, device: Union[str, Any, None] = None, trace: Optional[PathLike] = None,
                 *, connect: bool = True):
        lib = host()
        if device is not None and not isinstance(device, str):
            device = getattr(device, "device", device)  # a VirtualDevice
        handle = ctypes.c_void_p()
        opening = lib.rl_open if connect else lib.rl_create
        status = opening(None if device is None else os.fsencode(device),
                         None if trace is None else path_bytes(trace) if trace != "" else b"",
                         ctypes.byref(handle))
        check(status)
        self._lib = lib
        self._handle = handle
        # Closed when the Device is collected, should close() never come.
        self._finalizer = weakref.finalize(self, lib.rl_close, handle)

    # ---- The device ------------------------------------------------------------

    def _live(self):
        if not self._finalizer.alive:
            raise ValueError("the device is closed")
        return self._handle

    @property
    def name(self) -> str:
        """The device string of the device this opened (hid:/dev/hidraw3,
        virtual:/tmp/dev)."""
        return text(self._lib.rl_device_name(self._live()))

    @property
    def connected(self) -> bool:
        """Whether the device is open (False once closed)."""
        return self._finalizer.alive and bool(self._lib.rl_is_connected(self._handle))

    @property
    def closed(self) -> bool:
        return not self._finalizer.alive

    def connect(self) -> None:
        """Closes the device if it is open and opens it again
        (AttemptConnection). A failed attempt leaves it closed."""
        check(self._lib.rl_connect(self._live()), self._handle)

    def disconnect(self) -> None:
        """Closes the device (USB_Close); connect() or an import opens it
        again."""
        check(self._lib.rl_disconnect(self._live()), self._handle)

    def close(self) -> None:
        """Closes the device, writes the rest of the trace and frees the
        handle. Closing again does nothing. BusyError while a call is using
        the device (from its own progress callable): nothing is closed."""
        if not self._finalizer.alive:
            return
        check(self._lib.rl_close(self._handle), self._handle)
        self._finalizer.detach()

    def __enter__(self) -> "Device":
        self._live()
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<retaillink.Device {self.name!r}>" if not self.closed else \
            "<retaillink.Device (closed)>"

    # ---- Command reports and transfer -----------------------------------------

    def _send(self, function: str, *args, progress=None, cancel=None, filename=None) -> Transfer:
        call = _Call(progress, cancel)
        call.before()
        sent = _host.Transfer()
        status = getattr(self._lib, function)(self._live(), *args, call.events,
                                              ctypes.byref(sent))
        result = _transfer(sent)
        call.after(status, self._handle, filename, transfer=result)
        return result

    def download_data(self, length: int, code: int, *,
                      progress: Optional[Callable[[Progress], Any]] = None,
                      cancel: Optional[threading.Event] = None) -> Transfer:
        """Announces length bytes of data with code: one command report,
        then 200 ms (DownloadDATA). BadInputError for length 0."""
        if not 0 <= length <= 0xFFFFFFFF:
            raise ValueError(f"length {length}: 0 to 4294967295 bytes")
        return self._send("rl_download_data", length, int(code), progress=progress,
                          cancel=cancel)

    def announce_file(self, path: PathLike, code: int, *,
                      progress: Optional[Callable[[Progress], Any]] = None,
                      cancel: Optional[threading.Event] = None) -> Transfer:
        """Announces the file by its length with code: the command report
        three times, 200 ms after each (DownloadCMD); the file is not read.
        FileMissingError when it is not there, BadInputError when empty."""
        return self._send("rl_announce_file", path_bytes(path), int(code), progress=progress,
                          cancel=cancel, filename=os.fspath(path))

    def upload(self, code: int, *, progress: Optional[Callable[[Progress], Any]] = None,
               cancel: Optional[threading.Event] = None) -> Transfer:
        """Asks the device to upload the data of code: the upload command
        three times, 200 ms after each (UploadCMD)."""
        return self._send("rl_upload", int(code), progress=progress, cancel=cancel)

    def send_block(self, data: bytes, *, progress: Optional[Callable[[Progress], Any]] = None,
                   cancel: Optional[threading.Event] = None) -> Transfer:
        """Sends the bytes as data reports, back to back
        (TransmitToDevice): an answer block, for instance."""
        data = bytes(data)
        return self._send("rl_send_block", in_buffer(data), len(data), progress=progress,
                          cancel=cancel)

    def transfer_file(self, path: PathLike, *,
                      progress: Optional[Callable[[Progress], Any]] = None,
                      cancel: Optional[threading.Event] = None) -> Transfer:
        """Sends the whole file, 4096 bytes at a time with 100 ms after each
        (Transferfile), without announcing it."""
        return self._send("rl_transfer_file", path_bytes(path), progress=progress, cancel=cancel,
                          filename=os.fspath(path))

    def send_file(self, path: PathLike, code: int, *,
                  progress: Optional[Callable[[Progress], Any]] = None,
                  cancel: Optional[threading.Event] = None) -> Transfer:
        """Announces the file with code, pauses 500 ms and sends it, as an
        import downloads each of its device files."""
        return self._send("rl_send_file", path_bytes(path), int(code), progress=progress,
                          cancel=cancel, filename=os.fspath(path))

    # ---- Listening -------------------------------------------------------------

    def listen(self, listener: str = "2", timeout: float = 1.0, *, position: int = 0,
               progress: Optional[Callable[[Progress], Any]] = None,
               cancel: Optional[threading.Event] = None) -> Record:
        """Reads one record the device pushes and acknowledges it (but for
        listener "usbcmd"), waiting at most about timeout seconds: each
        read of the device waits up to one second for a report, so timeout
        is a number of reads, at least one (the virtual device answers at
        once unless RETAILLINK_SLEEP=real). listener: "usbcmd", "2", "3t"
        or "pos" (which reads up to 30 continuations and acknowledges with
        buffer bytes position and position + 1).
        Raises RecordTimeoutError (a TimeoutError) when no record came."""
        code = _listener_code(listener)
        if not (timeout >= 0 and math.isfinite(timeout)):
            raise ValueError(f"timeout {timeout}: a number of seconds, 0 or more")
        size = _host.LISTENER_POS_BUFFER_SIZE if code == _host.LISTENERS["pos"] \
            else _host.LISTENER_BUFFER_SIZE
        if code == _host.LISTENERS["pos"] and not 0 <= position <= size - 2:
            raise ValueError(f"position {position} is outside the listener's buffer "
                             f"(0 to {size - 2})")
        tries = max(1, math.ceil(timeout))
        deadline = time.monotonic() + timeout
        call = _Call(progress, cancel)
        call.before()
        buffer = (ctypes.c_ubyte * size)()
        length = ctypes.c_size_t()
        # One read at a time, so that a cancel set meanwhile, or the time
        # running out, ends the wait between two reads.
        for attempt in range(tries):
            status = self._lib.rl_listen(self._live(), code, buffer, size, int(position), 1,
                                         call.events, ctypes.byref(length))
            if status != _host.NO_RECORD:
                break
            if call.raised is not None or call._cancel_asked():
                status = _host.CANCELLED
                break
            if attempt + 1 < tries and time.monotonic() >= deadline:
                break
        if call.raised is not None:
            raise call.raised
        if status == _host.CANCELLED:
            raise CancelledError("cancelled while listening: no record was read",
                                 status=_host.CANCELLED)
        if status == _host.NO_RECORD:
            raise RecordTimeoutError(f"no record came within {timeout:g} s "
                                     f"({tries} read{'s' if tries > 1 else ''} of the device)",
                                     status=status)
        check(status, self._handle)
        return Record(length.value, bytes(buffer), str(listener).lower())

    def records(self, listener: str = "2", *, kind: str = "transaction",
                timeout: float = 1.0, count: Optional[int] = None, position: int = 0,
                cancel: Optional[threading.Event] = None
                ) -> Iterator[Union[Transaction, K8Transaction, Transaction525, Query, Record]]:
        """The records the device pushes, each acknowledged and decoded as
        kind says ("transaction", "k8", "525", "query", or "raw" for the
        Record itself), until count records came, none came within timeout
        seconds (listen()'s timeout: the iteration then ends, without an
        error), or cancel is set."""
        decoders: Dict[str, Callable[[Record], Any]] = {
            "transaction": decode_transaction, "k8": decode_k8, "525": decode_525,
            "query": decode_query, "raw": lambda r: r}
        if kind not in decoders:
            raise ValueError(f"kind {kind!r}: one of {', '.join(map(repr, decoders))}")
        decode = decoders[kind]
        taken = 0
        while count is None or taken < count:
            if cancel is not None and cancel.is_set():
                return
            try:
                record = self.listen(listener, timeout, position=position, cancel=cancel)
            except (RecordTimeoutError, CancelledError):
                return
            taken += 1
            yield decode(record)

    # ---- Imports ---------------------------------------------------------------
    #
    # An import prepares its text file first: a list as a spreadsheet or an
    # editor saved it is read as the person meant it, or refused with the
    # line, the column and the keyword argument that changes it, before
    # anything is built or sent. Whatever is not given is found from the
    # file's first lines.

    def _import(self, kind: int, path: PathLike, codes: Optional[Sequence[int]], *,
                header: bool, separator, tag: int, build_only: bool, check_only: bool,
                decimal_comma: bool, cut: bool, encoding: Optional[str],
                line_ends: Optional[str], quotes: Optional[bool], thousands: Optional[str],
                decimals: str, skip_blank: bool, allow_empty: bool, progress,
                cancel) -> ImportResult:
        request = _host.ImportRequest()
        encoded = path_bytes(path)
        self._lib.rl_import_request_init(ctypes.byref(request), kind, encoded)
        request.header = 1 if header else 0
        request.separator = 0 if separator is None else _separator(separator)
        if codes is not None:
            codes = [int(c) for c in codes]
            if not 1 <= len(codes) <= 3:
                raise ValueError(f"codes {codes}: one command code for each device file")
            for i, c in enumerate(codes):
                request.codes[i] = c
            request.code_count = len(codes)
        request.tag = int(tag)
        request.build_only = 1 if build_only else 0
        request.check_only = 1 if check_only else 0
        choices: Tuple[Tuple[str, Dict[Any, int], Any], ...] = (
            ("encoding", _host.ENCODINGS, encoding), ("line_ends", _host.LINE_ENDS, line_ends),
            ("quotes", _host.QUOTING, quotes), ("decimals", _host.DECIMALS, decimals))
        for name, table, value in choices:
            if value not in table:
                raise ValueError(f"{name}={value!r}: one of "
                                 f"{', '.join(repr(k) for k in table)}")
        request.encoding = _host.ENCODINGS[encoding]
        request.line_ends = _host.LINE_ENDS[line_ends]
        request.quoting = _host.QUOTING[quotes]
        request.decimals = _host.DECIMALS[decimals]
        if thousands is not None:
            if thousands not in (",", " ", "'"):
                raise ValueError(f"thousands={thousands!r}: ',', ' ' or \"'\"")
            request.thousands = ord(thousands)
        request.decimal_comma = 1 if decimal_comma else 0
        request.cut = 1 if cut else 0
        request.skip_blank = 1 if skip_blank else 0
        request.allow_empty = 1 if allow_empty else 0
        call = _Call(progress, cancel)
        call.before()
        result_handle = ctypes.c_void_p()
        status = self._lib.rl_import(self._live(), ctypes.byref(request), call.events,
                                     ctypes.byref(result_handle))
        result = None
        first = None
        if result_handle:
            try:
                result, first = self._result(result_handle)
            finally:
                self._lib.rl_import_free(result_handle)
        if status == _host.REFUSED and call.raised is None:
            raise self._refused(path, result, first)
        call.after(status, self._handle, os.fsdecode(os.fspath(path)), result=result)
        if result is None:
            raise InternalError("the import gave no result", status=_host.INTERNAL_ERROR)
        return result

    def _result(self, r) -> Tuple[ImportResult, Optional[Finding]]:
        lib = self._lib
        files = []
        for i in range(lib.rl_import_file_count(r)):
            f = lib.rl_import_file_at(r, i).contents
            files.append(ImportFile(os.fsdecode(f.name), f.letter.decode("ascii"), f.code,
                                    f.size, bool(f.sent), _transfer(f.transfer)))

        def finding(f) -> Finding:
            return Finding(text(f.name), "refusal" if f.severity == _host.REFUSAL else "warning",
                           f.line, f.column, f.character, text(f.column_name),
                           _python_words(text(f.what)), _python_words(text(f.hint)),
                           text(f.device_gets), f.other_line)

        findings = tuple(finding(lib.rl_import_finding_at(r, i).contents)
                         for i in range(lib.rl_import_finding_count(r)))
        first = lib.rl_import_first_refusal(r)
        detection = None
        d = lib.rl_import_detection(r)
        if d:
            d = d.contents
            encodings = {v: k for k, v in _host.ENCODINGS.items()}
            ends = {v: k for k, v in _host.LINE_ENDS.items()}
            detection = Detection(encodings.get(d.encoding) or str(d.encoding),
                                  bool(d.encoding_found), d.byte_order_mark,
                                  ends.get(d.line_ends) or str(d.line_ends),
                                  bool(d.line_ends_found), chr(d.separator),
                                  bool(d.separator_found), d.quoting == _host.QUOTING[True],
                                  bool(d.quotes_found), d.first_quoted_line, d.sample_lines)
        notes = tuple(_python_words(text(lib.rl_import_note_at(r, i)))
                      for i in range(lib.rl_import_note_count(r)))
        result = ImportResult(lib.rl_import_lines(r), tuple(files), lib.rl_import_records(r),
                              lib.rl_import_skipped(r), findings, lib.rl_import_refusals(r),
                              lib.rl_import_warnings(r), detection, notes)
        return result, finding(first.contents) if first else None

    def _refused(self, path: PathLike, result: Optional[ImportResult],
                 first: Optional[Finding]) -> RefusedError:
        reason = _python_words(text(self._lib.rl_error(self._handle)))
        status_text = text(self._lib.rl_status_text(_host.REFUSED))
        cls = DecimalCommaError if first is not None and first.kind == "decimal-comma" \
            else RefusedError
        error = cls(reason or status_text, path=os.fsdecode(os.fspath(path)),
                    line=first.line if first else 0, column=first.column if first else 0,
                    character=first.character if first else 0, status=_host.REFUSED, status_text=status_text, reason=reason)
        error.finding = first
        error.findings = result.findings if result else ()
        error.result = result
        return error

    def import_goods(self, path: PathLike, *, header: bool = True,
                     separator: Union[str, bytes, int, None] = None,
                     decimal_comma: bool = False, cut: bool = False, check_only: bool = False,
                     progress: Optional[Callable[[Progress], Any]] = None,
                     cancel: Optional[threading.Event] = None,
                     codes: Optional[Sequence[int]] = None, build_only: bool = False,
                     encoding: Optional[str] = None, line_ends: Optional[str] = None,
                     quotes: Optional[bool] = None, thousands: Optional[str] = None,
                     decimals: str = "refuse", skip_blank: bool = False,
                     allow_empty: bool = False) -> ImportResult:
        """Imports a goods list (ImportTextCMD): writes the goods, index and
        lot files next to it (its path and G, I, L), reopens the device and
        downloads them with codes (default 1, 4 and 5).

        The list is read as a spreadsheet or an editor saved it, whatever
        is not given being found from its first lines: separator (tab,
        comma, semicolon or bar), encoding ("cp936", "utf-8", "utf-16-le",
        "utf-16-be"; a byte order mark says it), line_ends ("device": a CR
        as the device reads; "any", "lf", "crlf", "cr"), quotes (True:
        "Apple, Gala" is one field). decimal_comma reads 12,80 (and
        1.234,50) as 12.80; thousands names a mark between groups of
        digits (","); decimals says what becomes of more than two
        ("refuse", "round", "cut"); cut cuts texts longer than the device
        keeps; skip_blank leaves out blank rows; allow_empty imports a list
        of no record (which empties the device). A list the check refuses
        raises RefusedError (a ValueError) naming the line and column,
        DecimalCommaError for an amount with a decimal comma, and nothing
        is built or sent. check_only checks the whole list and stops there;
        build_only writes the files and downloads nothing."""
        return self._import(_host.IMPORT_GOODS, path, codes, header=header, separator=separator,
                            tag=0, build_only=build_only, check_only=check_only,
                            decimal_comma=decimal_comma, cut=cut, encoding=encoding,
                            line_ends=line_ends, quotes=quotes, thousands=thousands,
                            decimals=decimals, skip_blank=skip_blank, allow_empty=allow_empty,
                            progress=progress, cancel=cancel)

    def import_goods_k8(self, path: PathLike, *, header: bool = True,
                        separator: Union[str, bytes, int, None] = None,
                        decimal_comma: bool = False, cut: bool = False, check_only: bool = False,
                        progress: Optional[Callable[[Progress], Any]] = None,
                        cancel: Optional[threading.Event] = None,
                        codes: Optional[Sequence[int]] = None, build_only: bool = False,
                        encoding: Optional[str] = None, line_ends: Optional[str] = None,
                        quotes: Optional[bool] = None, thousands: Optional[str] = None,
                        decimals: str = "refuse", skip_blank: bool = False,
                        allow_empty: bool = False) -> ImportResult:
        """Imports a goods list of the K8 and T4 models (ImportTextCMDK8):
        the goods and index files (G, I), codes default 1 and 4. The list
        is read as import_goods reads it."""
        return self._import(_host.IMPORT_GOODS_K8, path, codes, header=header,
                            separator=separator, tag=0, build_only=build_only,
                            check_only=check_only, decimal_comma=decimal_comma, cut=cut,
                            encoding=encoding, line_ends=line_ends, quotes=quotes,
                            thousands=thousands, decimals=decimals, skip_blank=skip_blank,
                            allow_empty=allow_empty, progress=progress, cancel=cancel)

    def import_base(self, path: PathLike, code: int, *, header: bool = True,
                    separator: Union[str, bytes, int, None] = None,
                    decimal_comma: bool = False, cut: bool = False, check_only: bool = False,
                    progress: Optional[Callable[[Progress], Any]] = None,
                    cancel: Optional[threading.Event] = None, build_only: bool = False,
                    encoding: Optional[str] = None, line_ends: Optional[str] = None,
                    quotes: Optional[bool] = None, thousands: Optional[str] = None,
                    decimals: str = "refuse", skip_blank: bool = False,
                    allow_empty: bool = False) -> ImportResult:
        """Imports base data (ImportTextBase): the base data file (D),
        downloaded with code. The list is read as import_goods reads it."""
        return self._import(_host.IMPORT_BASE, path, [code], header=header, separator=separator,
                            tag=0, build_only=build_only, check_only=check_only,
                            decimal_comma=decimal_comma, cut=cut, encoding=encoding,
                            line_ends=line_ends, quotes=quotes, thousands=thousands,
                            decimals=decimals, skip_blank=skip_blank, allow_empty=allow_empty,
                            progress=progress, cancel=cancel)

    def import_bill(self, path: PathLike, code: int, *, tag: int = 0, header: bool = True,
                    separator: Union[str, bytes, int, None] = None,
                    decimal_comma: bool = False, cut: bool = False, check_only: bool = False,
                    progress: Optional[Callable[[Progress], Any]] = None,
                    cancel: Optional[threading.Event] = None, build_only: bool = False,
                    encoding: Optional[str] = None, line_ends: Optional[str] = None,
                    quotes: Optional[bool] = None, thousands: Optional[str] = None,
                    decimals: str = "refuse", skip_blank: bool = False,
                    allow_empty: bool = False) -> ImportResult:
        """Imports bill data (ImportTextBill): the bill file (B), its blocks
        carrying tag, downloaded with code. The list is read as import_goods
        reads it."""
        return self._import(_host.IMPORT_BILL, path, [code], header=header, separator=separator,
                            tag=tag, build_only=build_only, check_only=check_only,
                            decimal_comma=decimal_comma, cut=cut, encoding=encoding,
                            line_ends=line_ends, quotes=quotes, thousands=thousands,
                            decimals=decimals, skip_blank=skip_blank, allow_empty=allow_empty,
                            progress=progress, cancel=cancel)
