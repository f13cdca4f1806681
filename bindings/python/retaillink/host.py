"""The host API (retaillink_host.h) for Python: a handle per device, opened by
its path or serial number, every operation on it with its progress, and
failures that say what went wrong, why and where.

    from retaillink import host
    print(host.version())
    for d in host.list_devices():
        print(d.device, d.serial, d.can_open or d.reason)
    with host.open("hid:serial=A-100") as till:
        result = till.import_file("goods", "goods.csv", header=True, decimal_comma=True,
                                  progress=lambda p: print(p.phase, p.done, p.total))
        for f in result.files:
            print(f.name, f.size, "sent" if f.sent else "not sent")
    for f in host.check_file("goods", "goods.csv", header=True).findings:
        print(f.line, f.column, f.name, f.what)

A status other than RL_OK raises HostError, which carries the status, its
meaning (rl_status_text) and the words of rl_error; a failed import's
HostError carries its ImportResult too (the findings of a refused file).
The findings' hints name the command-line tool's options, each an argument
of import_file here (--decimal-comma is decimal_comma=True). The library is
libretaillink_host.so.0 on Linux and retaillink_host.dll (32 or 64 bits, the
C convention) on Windows; RETAILLINK_HOST_LIBRARY names another file.
"""
import ctypes
import os
import sys
from collections import namedtuple

__all__ = [
    "version", "status_text", "list_devices", "open", "create", "Device", "HostError", "DeviceInfo",
    "Progress", "Transfer", "ImportFile", "ImportResult", "Finding", "Detection",
    "build_files", "check_file", "decode_transaction", "decode_k8", "decode_525",
    "decode_query", "check_frame",
]

LIBRARY_VARIABLE = "RETAILLINK_HOST_LIBRARY"

OK = 0
STATUSES = {
    0: "RL_OK", -1: "RL_NO_DEVICE", -2: "RL_SEVERAL_DEVICES", -3: "RL_OPEN_FAILED",
    -4: "RL_NOT_TAKEN", -5: "RL_CANCELLED", -6: "RL_BAD_INPUT", -7: "RL_FILE_ERROR",
    -8: "RL_OUT_OF_MEMORY", -9: "RL_NO_RECORD", -10: "RL_BUFFER_TOO_SMALL", -11: "RL_BUSY",
    -12: "RL_REFUSED", -13: "RL_INTERNAL_ERROR",
}
PHASES = {1: "reading", 2: "building", 3: "announcing", 4: "pausing", 5: "sending",
          6: "listening", 7: "checking"}
UNITS = {1: "bytes", 2: "reports", 3: "milliseconds", 4: "tries"}
LISTENERS = {"usbcmd": 0, "2": 1, "3t": 2, "pos": 3}
KINDS = {"goods": 1, "goods-k8": 2, "base": 3, "bill": 4}
LINE_ENDS = {None: 0, "device": 1, "auto": 2, "lf": 3, "crlf": 4, "cr": 5}
ENCODINGS = {None: 0, "cp936": 1, "utf-8": 2, "utf-16le": 3, "utf-16be": 4}
QUOTES = {None: 0, True: 1, False: 2}
DECIMALS = {None: 0, "round": 1, "cut": 2}
SEVERITIES = {1: "refusal", 2: "warning"}
PACING_UNKNOWN = 2 ** 64 - 1
LISTENER_BUFFER_SIZE = 119
LISTENER_POS_BUFFER_SIZE = 1801
TEXT_SIZES = {"transaction": 324, "k8": 581, "525": 220, "query": 204}


# ---- The C structures -----------------------------------------------------------

class _DeviceInfo(ctypes.Structure):
    _fields_ = [("device", ctypes.c_char_p), ("path", ctypes.c_char_p),
                ("serial", ctypes.c_char_p), ("manufacturer", ctypes.c_char_p),
                ("product", ctypes.c_char_p), ("vendor_id", ctypes.c_uint),
                ("product_id", ctypes.c_uint), ("interface_number", ctypes.c_int),
                ("can_open", ctypes.c_int), ("error_code", ctypes.c_int),
                ("reason", ctypes.c_char_p)]


class _Progress(ctypes.Structure):
    _fields_ = [("phase", ctypes.c_int), ("unit", ctypes.c_int), ("file", ctypes.c_char_p),
                ("done", ctypes.c_uint64), ("total", ctypes.c_uint64),
                ("lines", ctypes.c_uint64), ("pacing_ms", ctypes.c_uint64)]


_PROGRESS_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(_Progress), ctypes.c_void_p)


class _Events(ctypes.Structure):
    _fields_ = [("progress", _PROGRESS_FN), ("context", ctypes.c_void_p)]


class _Transfer(ctypes.Structure):
    _fields_ = [("reports", ctypes.c_uint64), ("reports_total", ctypes.c_uint64),
                ("bytes", ctypes.c_uint64), ("bytes_total", ctypes.c_uint64),
                ("partial", ctypes.c_int)]


class _ImportRequest(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("path", ctypes.c_char_p), ("header", ctypes.c_int),
                ("separator", ctypes.c_int), ("codes", ctypes.c_int * 3),
                ("code_count", ctypes.c_size_t), ("tag", ctypes.c_int),
                ("build_only", ctypes.c_int), ("line_ends", ctypes.c_int),
                ("encoding", ctypes.c_int), ("quoting", ctypes.c_int),
                ("decimal_comma", ctypes.c_int), ("thousands", ctypes.c_int),
                ("decimals", ctypes.c_int), ("cut", ctypes.c_int), ("skip_blank", ctypes.c_int),
                ("allow_empty", ctypes.c_int), ("check_only", ctypes.c_int),
                ("codes_only", ctypes.c_int)]


class _Finding(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("name", ctypes.c_char_p), ("severity", ctypes.c_int),
                ("line", ctypes.c_uint64), ("column", ctypes.c_uint32),
                ("character", ctypes.c_uint64), ("column_name", ctypes.c_char_p),
                ("what", ctypes.c_char_p), ("hint", ctypes.c_char_p),
                ("device_gets", ctypes.c_char_p), ("other_line", ctypes.c_uint64)]


class _Detection(ctypes.Structure):
    _fields_ = [("encoding", ctypes.c_int), ("encoding_found", ctypes.c_int),
                ("byte_order_mark", ctypes.c_uint32), ("line_ends", ctypes.c_int),
                ("line_ends_found", ctypes.c_int), ("separator", ctypes.c_int),
                ("separator_found", ctypes.c_int), ("quoting", ctypes.c_int),
                ("quotes_found", ctypes.c_int), ("first_quoted_line", ctypes.c_uint64),
                ("sample_lines", ctypes.c_uint64)]


class _ImportFile(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("letter", ctypes.c_char), ("code", ctypes.c_int),
                ("size", ctypes.c_uint64), ("sent", ctypes.c_int), ("transfer", _Transfer)]


# ---- What the functions give -------------------------------------------------------

DeviceInfo = namedtuple("DeviceInfo", "device path serial manufacturer product vendor_id "
                                      "product_id interface_number can_open error_code reason")
Progress = namedtuple("Progress", "phase unit file done total lines pacing_ms")
Transfer = namedtuple("Transfer", "reports reports_total bytes bytes_total partial")
ImportFile = namedtuple("ImportFile", "name letter code size sent transfer")
ImportResult = namedtuple("ImportResult", "lines records skipped files findings refusals "
                                          "warnings detection notes")
Finding = namedtuple("Finding", "kind name severity line column character column_name what hint "
                                "device_gets other_line")
Detection = namedtuple("Detection", "encoding encoding_found byte_order_mark line_ends "
                                    "line_ends_found separator separator_found quotes "
                                    "quotes_found first_quoted_line sample_lines")


class HostError(Exception):
    """A call of the host API failed: status (its number), name (RL_...),
    meaning (rl_status_text) and words (rl_error: what, why, where)."""

    def __init__(self, status, words, lib):
        self.status = status
        self.name = STATUSES.get(status, str(status))
        self.meaning = lib.rl_status_text(status).decode()
        self.words = words
        super().__init__(f"{self.name}: {words or self.meaning}")


# ---- Loading ---------------------------------------------------------------------


def _file_name():
    return "retaillink_host.dll" if sys.platform == "win32" else "libretaillink_host.so.0"


def _candidates():
    if os.environ.get(LIBRARY_VARIABLE):
        return [os.environ[LIBRARY_VARIABLE]]
    here = os.path.dirname(os.path.abspath(__file__))
    found = [os.path.join(here, _file_name())]
    try:
        from . import _installed  # written by cmake --install
        found.append(os.path.normpath(os.path.join(here, _installed.HOST_LIBRARY)))
    except (ImportError, AttributeError):
        pass
    return [p for p in found if os.path.exists(p)] + [_file_name()]


_POINTER = ctypes.c_void_p
_DECLARATIONS = {
    "rl_version": (ctypes.c_char_p, []),
    "rl_status_text": (ctypes.c_char_p, [ctypes.c_int]),
    "rl_error": (ctypes.c_char_p, [_POINTER]),
    "rl_list": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(_POINTER)]),
    "rl_list_count": (ctypes.c_size_t, [_POINTER]),
    "rl_list_item": (ctypes.POINTER(_DeviceInfo), [_POINTER, ctypes.c_size_t]),
    "rl_list_free": (None, [_POINTER]),
    "rl_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(_POINTER)]),
    "rl_create": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(_POINTER)]),
    "rl_close": (ctypes.c_int, [_POINTER]),
    "rl_device_name": (ctypes.c_char_p, [_POINTER]),
    "rl_connect": (ctypes.c_int, [_POINTER]),
    "rl_disconnect": (ctypes.c_int, [_POINTER]),
    "rl_is_connected": (ctypes.c_int, [_POINTER]),
    "rl_download_data": (ctypes.c_int, [_POINTER, ctypes.c_uint32, ctypes.c_int,
                                        ctypes.POINTER(_Events), ctypes.POINTER(_Transfer)]),
    "rl_announce_file": (ctypes.c_int, [_POINTER, ctypes.c_char_p, ctypes.c_int,
                                        ctypes.POINTER(_Events), ctypes.POINTER(_Transfer)]),
    "rl_upload": (ctypes.c_int, [_POINTER, ctypes.c_int, ctypes.POINTER(_Events),
                                 ctypes.POINTER(_Transfer)]),
    "rl_send_block": (ctypes.c_int, [_POINTER, ctypes.c_char_p, ctypes.c_size_t,
                                     ctypes.POINTER(_Events), ctypes.POINTER(_Transfer)]),
    "rl_transfer_file": (ctypes.c_int, [_POINTER, ctypes.c_char_p, ctypes.POINTER(_Events),
                                        ctypes.POINTER(_Transfer)]),
    "rl_send_file": (ctypes.c_int, [_POINTER, ctypes.c_char_p, ctypes.c_int,
                                    ctypes.POINTER(_Events), ctypes.POINTER(_Transfer)]),
    "rl_listen": (ctypes.c_int, [_POINTER, ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t,
                                 ctypes.c_int, ctypes.c_uint, ctypes.POINTER(_Events),
                                 ctypes.POINTER(ctypes.c_size_t)]),
    "rl_import_request_init": (None, [ctypes.POINTER(_ImportRequest), ctypes.c_int,
                                      ctypes.c_char_p]),
    "rl_import": (ctypes.c_int, [_POINTER, ctypes.POINTER(_ImportRequest),
                                 ctypes.POINTER(_Events), ctypes.POINTER(_POINTER)]),
    "rl_import_lines": (ctypes.c_uint64, [_POINTER]),
    "rl_import_records": (ctypes.c_uint64, [_POINTER]),
    "rl_import_skipped": (ctypes.c_uint64, [_POINTER]),
    "rl_import_file_count": (ctypes.c_size_t, [_POINTER]),
    "rl_import_file_at": (ctypes.POINTER(_ImportFile), [_POINTER, ctypes.c_size_t]),
    "rl_import_finding_count": (ctypes.c_size_t, [_POINTER]),
    "rl_import_finding_at": (ctypes.POINTER(_Finding), [_POINTER, ctypes.c_size_t]),
    "rl_import_refusals": (ctypes.c_uint64, [_POINTER]),
    "rl_import_warnings": (ctypes.c_uint64, [_POINTER]),
    "rl_import_detection": (ctypes.POINTER(_Detection), [_POINTER]),
    "rl_import_note_count": (ctypes.c_size_t, [_POINTER]),
    "rl_import_note_at": (ctypes.c_char_p, [_POINTER, ctypes.c_size_t]),
    "rl_import_free": (None, [_POINTER]),
    "rl_decode_transaction": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int,
                                             ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t,
                                             ctypes.POINTER(ctypes.c_size_t)]),
    "rl_decode_k8": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int,
                                    ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t,
                                    ctypes.POINTER(ctypes.c_size_t)]),
    "rl_decode_525": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int,
                                     ctypes.c_char_p, ctypes.c_size_t,
                                     ctypes.POINTER(ctypes.c_size_t)]),
    "rl_decode_query": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                       ctypes.c_char_p, ctypes.c_size_t,
                                       ctypes.POINTER(ctypes.c_size_t)]),
    "rl_check_frame": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t,
                                      ctypes.POINTER(ctypes.c_int)]),
    "rl_frame_text": (ctypes.c_char_p, [ctypes.c_int]),
}

_lib = None


def _library():
    """The library, loaded and declared at the first call."""
    global _lib
    if _lib is None:
        errors = []
        for path in _candidates():
            try:
                lib = ctypes.CDLL(path)
                break
            except OSError as e:
                errors.append(f"{path}: {e}")
        else:
            raise OSError("the host API's library cannot be loaded: " + "; ".join(errors))
        for name, (restype, argtypes) in _DECLARATIONS.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        _lib = lib
    return _lib


def _bytes(text):
    if text is None:
        return None
    if isinstance(text, str):
        text = os.fsencode(text)
    text = bytes(text)
    if b"\x00" in text:
        raise ValueError(f"{text!r} holds a zero byte, which would end it for the library")
    return text


def _check(status, handle=None):
    if status != OK:
        lib = _library()
        words = lib.rl_error(handle)
        raise HostError(status, words.decode("utf-8", "replace") if words else "", lib)


class _Callback:
    """An rl_events for a Python callable that takes a Progress. An exception
    it raises (KeyboardInterrupt among them) stops the call at its next stop
    point, between two reports, and is raised again once the call has
    returned."""

    def __init__(self, progress):
        self.progress = progress
        self.raised = None
        self.events = None
        if progress is not None:
            self.function = _PROGRESS_FN(self._call)
            self.events = _Events(self.function, None)

    def _call(self, pointer, _context):
        p = pointer.contents
        try:
            self.progress(Progress(PHASES.get(p.phase, p.phase), UNITS.get(p.unit, p.unit),
                                   p.file.decode("utf-8", "surrogateescape") if p.file else None,
                                   p.done, p.total, p.lines,
                                   None if p.pacing_ms == PACING_UNKNOWN else p.pacing_ms))
        except BaseException as e:  # noqa: B902 - raised again after the call
            if self.raised is None:
                self.raised = e
        # Non-zero asks the library to stop.
        return 0 if self.raised is None else 1

    def pointer(self):
        return ctypes.byref(self.events) if self.events is not None else None

    def finish(self):
        if self.raised is not None:
            raise self.raised


def _transfer(t):
    return Transfer(t.reports, t.reports_total, t.bytes, t.bytes_total, bool(t.partial))


# ---- The functions ---------------------------------------------------------------


def version():
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _library().rl_version().decode()


def status_text(status):
    """The meaning of a status in words."""
    return _library().rl_status_text(status).decode()


def list_devices(bus=None):
    """The attached devices of a bus (None or "hid": the system's HID
    devices with the library's ids; "virtual:BUS": the virtual devices of a
    virtual bus), as DeviceInfo."""
    lib = _library()
    handle = _POINTER()
    _check(lib.rl_list(_bytes(bus), ctypes.byref(handle)))
    try:
        devices = []
        for i in range(lib.rl_list_count(handle)):
            d = lib.rl_list_item(handle, i).contents
            text = [x.decode("utf-8", "replace") for x in
                    (d.device, d.path, d.serial, d.manufacturer, d.product)]
            devices.append(DeviceInfo(*text, d.vendor_id, d.product_id, d.interface_number,
                                      bool(d.can_open), d.error_code,
                                      d.reason.decode("utf-8", "replace")))
        return devices
    finally:
        lib.rl_list_free(handle)


def open(device=None, trace=None):  # noqa: A001 - the library's word
    """Opens the device a device string names (hid, hid:PATH,
    hid:serial=S, virtual:DIR, virtual:serial=S@BUS; None:
    RETAILLINK_DEVICE or hid) and gives its Device. trace: a file for its
    trace, "" for none, None for the default."""
    lib = _library()
    handle = _POINTER()
    _check(lib.rl_open(_bytes(device), _bytes(trace), ctypes.byref(handle)))
    return Device(handle)


def create(device=None, trace=None):
    """The Device of a device string without opening the device (which
    need not be attached yet): connect() opens it, and so does an import's
    download, each finding a HID device by its name then."""
    lib = _library()
    handle = _POINTER()
    _check(lib.rl_create(_bytes(device), _bytes(trace), ctypes.byref(handle)))
    return Device(handle)


class Device:
    """One open device (an rl_device handle). One thread at a time; close()
    it, or use it in a with block."""

    def __init__(self, handle):
        self._handle = handle

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        if self._handle:
            _check(_library().rl_close(self._handle))
            self._handle = None

    def _live(self):
        if not self._handle:
            raise ValueError("the device is closed")
        return self._handle

    @property
    def name(self):
        """The device string that names it alone."""
        return _library().rl_device_name(self._live()).decode("utf-8", "replace")

    @property
    def connected(self):
        return bool(_library().rl_is_connected(self._live()))

    def connect(self):
        _check(_library().rl_connect(self._live()), self._handle)

    def disconnect(self):
        _check(_library().rl_disconnect(self._live()), self._handle)

    def _sending(self, function, *args, progress=None):
        callback = _Callback(progress)
        sent = _Transfer()
        status = function(self._live(), *args, callback.pointer(), ctypes.byref(sent))
        callback.finish()
        _check(status, self._handle)
        return _transfer(sent)

    def download_data(self, length, code, progress=None):
        """One command report (DownloadDATA); the Transfer of what the device took."""
        return self._sending(_library().rl_download_data, length, code, progress=progress)

    def announce_file(self, path, code, progress=None):
        return self._sending(_library().rl_announce_file, _bytes(path), code, progress=progress)

    def upload(self, code, progress=None):
        return self._sending(_library().rl_upload, code, progress=progress)

    def send_block(self, data, progress=None):
        data = bytes(data)
        return self._sending(_library().rl_send_block, data, len(data), progress=progress)

    def transfer_file(self, path, progress=None):
        return self._sending(_library().rl_transfer_file, _bytes(path), progress=progress)

    def send_file(self, path, code, progress=None):
        """Announces the file, pauses 500 ms, sends it."""
        return self._sending(_library().rl_send_file, _bytes(path), code, progress=progress)

    def listen(self, listener="2", tries=1, position=0, progress=None):
        """One record as the listener ("usbcmd", "2", "3t", "pos") read it:
        (length, the buffer)."""
        lib = _library()
        size = LISTENER_POS_BUFFER_SIZE if listener == "pos" else LISTENER_BUFFER_SIZE
        buffer = ctypes.create_string_buffer(size)
        length = ctypes.c_size_t()
        callback = _Callback(progress)
        status = lib.rl_listen(self._live(), LISTENERS[listener], buffer, size, position, tries,
                               callback.pointer(), ctypes.byref(length))
        callback.finish()
        _check(status, self._handle)
        return length.value, buffer.raw

    def import_file(self, kind, path, header=False, codes=None, tag=0, build_only=False,
                    progress=None, **options):
        """Imports a text file ("goods", "goods-k8", "base", "bill"): its
        ImportResult. The options of its preparation, each found from the
        file's first lines when not given: separator (one character),
        line_ends ("device", "auto", "lf", "crlf", "cr"), encoding ("cp936",
        "utf-8", "utf-16le", "utf-16be"), quotes (True or False),
        decimal_comma, thousands (",", " ", "'"), decimals ("round", "cut"),
        cut, skip_blank, allow_empty, check_only, codes_only."""
        return _import(self._live(), kind, path, header, codes, tag, build_only, progress,
                       options)


_FLAGS = ("decimal_comma", "cut", "skip_blank", "allow_empty", "check_only", "codes_only")


def _choice(table, name, value):
    if value not in table:
        raise ValueError(f"{name} is one of {', '.join(repr(k) for k in table)}, not {value!r}")
    return table[value]


def _prepare(request, options):
    options = dict(options)
    separator = options.pop("separator", None)
    if separator is not None:
        separator = _bytes(separator)
        if len(separator) != 1:
            raise ValueError("the separator is one byte")
        request.separator = separator[0]
    request.line_ends = _choice(LINE_ENDS, "line_ends", options.pop("line_ends", None))
    request.encoding = _choice(ENCODINGS, "encoding", options.pop("encoding", None))
    request.quoting = _choice(QUOTES, "quotes", options.pop("quotes", None))
    request.decimals = _choice(DECIMALS, "decimals", options.pop("decimals", None))
    thousands = options.pop("thousands", None)
    if thousands is not None:
        if len(thousands) != 1:
            raise ValueError("the thousands mark is one character")
        request.thousands = ord(thousands)
    for flag in _FLAGS:
        setattr(request, flag, 1 if options.pop(flag, False) else 0)
    if options:
        raise TypeError(f"no import option {', '.join(sorted(options))}")


def _text(pointer):
    return pointer.decode("utf-8", "surrogateescape") if pointer else ""


def _result(lib, result):
    files = []
    for i in range(lib.rl_import_file_count(result)):
        f = lib.rl_import_file_at(result, i).contents
        files.append(ImportFile(_text(f.name), f.letter.decode(), f.code, f.size, bool(f.sent),
                                _transfer(f.transfer)))
    findings = []
    for i in range(lib.rl_import_finding_count(result)):
        f = lib.rl_import_finding_at(result, i).contents
        findings.append(Finding(f.kind, _text(f.name), SEVERITIES.get(f.severity, f.severity),
                                f.line, f.column, f.character, _text(f.column_name),
                                _text(f.what), _text(f.hint), _text(f.device_gets),
                                f.other_line))
    d = lib.rl_import_detection(result).contents
    names = {value: key for key, value in ENCODINGS.items()}
    ends = {value: key for key, value in LINE_ENDS.items()}
    detection = Detection(names.get(d.encoding), bool(d.encoding_found), d.byte_order_mark,
                          ends.get(d.line_ends), bool(d.line_ends_found), chr(d.separator),
                          bool(d.separator_found), d.quoting == 1, bool(d.quotes_found),
                          d.first_quoted_line, d.sample_lines)
    notes = [_text(lib.rl_import_note_at(result, i))
             for i in range(lib.rl_import_note_count(result))]
    return ImportResult(lib.rl_import_lines(result), lib.rl_import_records(result),
                        lib.rl_import_skipped(result), files, findings,
                        lib.rl_import_refusals(result), lib.rl_import_warnings(result),
                        detection, notes)


def _import(handle, kind, path, header, codes, tag, build_only, progress, options):
    lib = _library()
    request = _ImportRequest()
    text_path = _bytes(path)  # the request points into it: it lives until the call returns
    lib.rl_import_request_init(ctypes.byref(request), _choice(KINDS, "kind", kind), text_path)
    request.header = 1 if header else 0
    _prepare(request, options)
    if codes:
        for i, code in enumerate(codes):
            request.codes[i] = code
        request.code_count = len(codes)
    request.tag = tag
    request.build_only = 1 if build_only else 0
    result = _POINTER()
    callback = _Callback(progress)
    status = lib.rl_import(handle, ctypes.byref(request), callback.pointer(), ctypes.byref(result))
    try:
        made = _result(lib, result) if result else None
    finally:
        lib.rl_import_free(result)
    callback.finish()
    if status != OK:
        error = HostError(status, (lib.rl_error(handle) or b"").decode("utf-8", "replace"), lib)
        error.result = made
        raise error
    return made


def build_files(kind, path, header=False, codes=None, tag=0, progress=None, **options):
    """Writes an import's device files without a device (the import's
    build only): its ImportResult. The options are import_file's."""
    return _import(None, kind, path, header, codes, tag, True, progress, options)


def check_file(kind, path, header=False, codes=None, progress=None, **options):
    """Checks a text file as an import would, and builds and sends nothing:
    its ImportResult, whose findings say what the import would refuse or
    warn of (HostError RL_REFUSED, with the result, when it would refuse).
    The options are import_file's."""
    options["check_only"] = True
    return _import(None, kind, path, header, codes, 0, True, progress, options)


def _decode(name, record, *arguments, head=True):
    lib = _library()
    record = bytes(record)
    text = ctypes.create_string_buffer(TEXT_SIZES[name])
    length = ctypes.c_size_t()
    head_buffer = ctypes.create_string_buffer(4) if head else None
    function = getattr(lib, f"rl_decode_{name}")
    if head:
        status = function(record, len(record), *arguments, head_buffer, text, len(text),
                          ctypes.byref(length))
    else:
        status = function(record, len(record), *arguments, text, len(text), ctypes.byref(length))
    _check(status)
    fields = text.raw[:length.value].split(b"\x01")[:-1]
    return (head_buffer.raw if head else None), fields


def decode_transaction(record, layout=1):
    """A transaction record: (its four head bytes, its fields as bytes)."""
    return _decode("transaction", record, layout)


def decode_k8(record, layout=1):
    return _decode("k8", record, layout)


def decode_525(record, length=None):
    return _decode("525", record, len(record) if length is None else length, head=False)[1]


def decode_query(record):
    lib = _library()
    record = bytes(record)
    text = ctypes.create_string_buffer(TEXT_SIZES["query"])
    head = ctypes.create_string_buffer(4)
    length = ctypes.c_size_t()
    _check(lib.rl_decode_query(record, len(record), head, text, len(text), ctypes.byref(length)))
    return head.raw, text.raw[:length.value].split(b"\x01")[:-1]


def check_frame(frame):
    """The kind of a received frame (CheckData's code) and its meaning."""
    lib = _library()
    frame = bytes(frame)
    kind = ctypes.c_int()
    _check(lib.rl_check_frame(frame, len(frame), ctypes.byref(kind)))
    return kind.value, lib.rl_frame_text(kind.value).decode()
