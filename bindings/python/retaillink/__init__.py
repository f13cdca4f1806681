"""retaillink for Python: the retail device over USB HID.

The host API (retaillink_host), as Python names it:

    import threading
    import retaillink

    cancel = threading.Event()             # a cancel button sets it
    with retaillink.Device("hid") as till:  # or "hid:serial=A-100", "virtual:DIR"
        result = till.import_goods("goods.txt", progress=print, cancel=cancel)
        for sale in till.records("2", timeout=5.0):
            print(sale.record_number, sale.text2, sale.value1, sale.date)

- retaillink.devices() lists the attached devices; retaillink.Device(name,
  trace=None) opens one (a context manager); its methods connect,
  disconnect, download_data, announce_file, upload, send_block,
  transfer_file, send_file, listen, records, import_goods,
  import_goods_k8, import_base and import_bill (retaillink.device);
- decode_transaction, decode_k8, decode_525 and decode_query turn records
  into dataclasses with str, decimal.Decimal and datetime fields, the raw
  bytes beside them; encode_goods, encode_goods3 and encode_lot make the
  answers; check_frame, open_code and close_code (retaillink.decoded);
- every failure raises a subclass of RetailLinkError, which also derives
  from the built-in exception of its kind (FileNotFoundError,
  PermissionError, ValueError, TimeoutError, ...): retaillink.errors;
- VirtualDevice and VirtualBus make and read virtual device folders for
  tests and for working without hardware (retaillink.virtual); a
  VirtualDevice's scenario (set_scenario, when(...)) plays the device's
  side of a whole exchange.

The 41 functions of retaillink.h stay, for hosts that port code written
for the DLL:

    rl = retaillink.load(device="virtual:/tmp/dev")   # before anything else
    rl.AttemptConnection()
    lines = rl.ImportText2("/tmp/dev/goods.txt", 1, "\\t")
    rl.USB_Close()

Each function of the header is a method of the loaded library under its own
name, with the arguments of the header less the buffers the library fills:

- a negative result of a function that has failure codes raises
  ResultCodeError (a RetailLinkError), which carries the function, the code
  and its meaning from the library's table of codes (retaillink.codes);
  ReportNotTakenError (a NotTakenError too) when the device did not take a
  report, NoRecordError when a listener got no record, QueryKindError when
  AnalyseQueryData does not know the query's kind;
- listeners return a Record (the length and the filled buffer), decoders
  their fields (retaillink.records) as bytes, and as str on request
  (fields.text(), code page 936 by default), the open and close codes their
  three bytes, the answer encoders the block they wrote;
- texts, amounts and separators may be str or bytes; a str is encoded in
  code page 936, unless text_encoding (the answer encoders) or
  separator_encoding (the imports) names another. These only turn a str
  argument into bytes: the imports read their text file's bytes as they
  are, whatever its character set (the host API's imports are the ones that
  read files as people write them). The old name of both, encoding, still
  works and warns (DeprecationWarning);
- paths are str, bytes or path objects.

The library reads RETAILLINK_DEVICE, RETAILLINK_TRACE and RETAILLINK_SLEEP
when it is loaded, once per process: load(device=..., trace=...,
real_sleep=...) sets them before loading it. The raw ctypes functions, typed
as the header declares them, are in Library.raw.
"""
import ctypes
import os
import threading
import warnings

from . import _native, records
from .codes import CODES, COUNTS
from .decoded import (FrameKind, K8Transaction, Query, Record, Transaction, Transaction525,
                      check_frame, close_code, decode_525, decode_k8, decode_query,
                      decode_transaction, encode_goods, encode_goods3, encode_lot, open_code)
from .device import (Detection, Device, DeviceInfo, Finding, ImportFile, ImportResult, Progress,
                     Transfer, devices, version)
from .errors import (BadInputError, BusyError, CancelledError, DecimalCommaError,
                     DevicePermissionError, FileAccessError, FileError, FileMissingError,
                     InternalError, NoDeviceError, NoRecordError, NotTakenError,
                     OpenFailedError, OutOfMemoryError, QueryKindError, RecordTimeoutError,
                     RefusedError, ReportNotTakenError, ResultCodeError, RetailLinkError,
                     SeveralDevicesError, result_code_error)
from .errors import meaning_of as meaning
from .records import K8Fields, Model525Fields, QueryFields, TransactionFields
from .virtual import ReceivedFile, Rule, VirtualBus, VirtualDevice, input_reports, when

__all__ = [
    # The host API.
    "Device", "devices", "version", "DeviceInfo", "Progress", "Transfer", "ImportFile",
    "ImportResult", "Finding", "Detection", "Record", "Transaction", "K8Transaction",
    "Transaction525", "Query",
    "FrameKind", "decode_transaction", "decode_k8", "decode_525", "decode_query", "encode_goods",
    "encode_goods3", "encode_lot", "check_frame", "open_code", "close_code",
    # Exceptions.
    "RetailLinkError", "NoDeviceError", "SeveralDevicesError", "OpenFailedError",
    "DevicePermissionError", "NotTakenError", "CancelledError", "BadInputError", "FileError",
    "FileMissingError", "FileAccessError", "OutOfMemoryError", "RecordTimeoutError",
    "BusyError", "RefusedError", "DecimalCommaError", "InternalError", "ResultCodeError",
    "ReportNotTakenError", "NoRecordError", "QueryKindError",
    # Virtual devices.
    "VirtualDevice", "VirtualBus", "ReceivedFile", "input_reports", "Rule", "when",
    # The 41 functions of retaillink.h.
    "load", "library", "Library", "Decoded", "meaning", "CODES", "COUNTS", "TransactionFields",
    "K8Fields", "Model525Fields", "QueryFields",
]
__version__ = "0.1.0"

# Buffer sizes of retaillink.h.
LISTENER_BUFFER_SIZE = 119
LISTENER_POS_BUFFER_SIZE = 1801
HEAD_SIZE = 4
CODE_SIZE = 3
TRANSACTION_RECORD_SIZE = 288
TRANSACTION_TEXT_SIZE = 324
K8_RECORD_SIZE = 729
K8_TEXT_SIZE = 581
MODEL_525_RECORD_SIZE = 324
MODEL_525_TEXT_SIZE = 220
QUERY_RECORD_SIZE = 559
QUERY_TEXT_SIZE = 204

TEXT_ENCODING = records.TEXT_ENCODING

# The family of result codes of each function that has one (retaillink.h).
FAMILIES = _native.FAMILIES


class Decoded:
    """A decoder's result: its fields and, for the decoders that write one,
    the four head bytes (None for AnalyseData525)."""

    __slots__ = ("fields", "head")

    def __init__(self, fields, head):
        self.fields = fields
        self.head = head

    def text(self, encoding=TEXT_ENCODING, errors="replace"):
        """The fields as str (see the fields' own text())."""
        return self.fields.text(encoding, errors)

    def __repr__(self):
        return f"Decoded(fields={self.fields!r}, head={self.head!r})"


def _renamed(old, new, name):
    """The value of an argument that was called encoding: given under that
    name it still counts, with a DeprecationWarning."""
    if old is None:
        return new
    warnings.warn(f"encoding= is now {name}=: it only turns str arguments into bytes; the text "
                  "file is read as it is", DeprecationWarning, stacklevel=3)
    return old


def _no_zero(value, what):
    if b"\x00" in value:
        raise ValueError(f"{what} holds a zero byte, which would end it for the library")
    return value


def _path(path):
    if isinstance(path, str) and _native.is_windows():
        # The DLL converts paths with the ANSI code page.
        path = path.encode("mbcs")
    return _no_zero(os.fsencode(path), "the path")


def _text(text, encoding, what="a text"):
    if text is None:
        return None
    if isinstance(text, str):
        text = text.encode(encoding)
    return _no_zero(bytes(text), what)


def _amount(value):
    if value is None:
        return None
    if isinstance(value, (str, bytes, bytearray)):
        return _text(value, "ascii", "an amount")
    return str(value).encode("ascii")


def _separator(separator, encoding):
    value = _text(separator, encoding, "the separator")
    if value is None or len(value) != 1:
        raise ValueError(f"the separator must be one byte, not {separator!r}")
    return value


def _in_buffer(data, size=0):
    """A ctypes copy of data, zero-padded to size bytes."""
    data = bytes(data)
    buffer = (ctypes.c_ubyte * max(len(data), size, 1))()
    ctypes.memmove(buffer, data, len(data))
    return buffer


def _record_bytes(record):
    return record.buffer if isinstance(record, Record) else bytes(record)


class Library:
    """The loaded library. Create it with retaillink.load()."""

    def __init__(self, lib, path, environment):
        self.path = path
        self.environment = environment
        self.raw = type("Raw", (), {})()
        for name, function in _native.declare(lib).items():
            setattr(self.raw, name, function)

    def _call(self, name, *args):
        result = getattr(self.raw, name)(*args)
        if result < 0:
            raise result_code_error(name, result)
        return result

    # ---- Connection and command reports

    def test(self):
        """The library's constant text, as bytes in code page 936
        (test().decode("cp936"))."""
        return ctypes.string_at(self.raw.test())

    def AttemptConnection(self):
        """Closes the device if it is open and opens it again: 0 when it is open.
        ResultCodeError -2 when not exactly one device is attached, -1 when the open fails."""
        return self._call("AttemptConnection")

    def USB_Close(self):
        """The close status byte: 0 when the device was open."""
        return self.raw.USB_Close()

    def DownloadDATA(self, length, code):
        """Announces length bytes of data with code: one command report, then 200 ms.
        ResultCodeError -2 for length 0 (nothing is sent); ReportNotTakenError -3 when the
        device did not take the report."""
        return self._call("DownloadDATA", length, code)

    def DownloadDATA2(self, length, code):
        """A second name of DownloadDATA."""
        return self._call("DownloadDATA2", length, code)

    def DownloadDATABILL(self, length):
        """DownloadDATA with code 6."""
        return self._call("DownloadDATABILL", length)

    def DownloadDATAMACHINE(self, length):
        """DownloadDATA with code 7."""
        return self._call("DownloadDATAMACHINE", length)

    def DownloadDATACOMPANY(self, length):
        """DownloadDATA with code 8."""
        return self._call("DownloadDATACOMPANY", length)

    def DownloadCMD(self, path, code):
        """Announces the file at path by its length with code: the command report three times,
        200 ms after each; the file is not read. ResultCodeError -1 when it cannot be opened, -2
        when it is empty; ReportNotTakenError -3 when the device did not take a report (no
        further one is sent)."""
        return self._call("DownloadCMD", _path(path), code)

    def ItemDownloadCMD(self, path):
        """DownloadCMD with code 1."""
        return self._call("ItemDownloadCMD", _path(path))

    def FIREDownloadCMD(self, path):
        """DownloadCMD with code 2."""
        return self._call("FIREDownloadCMD", _path(path))

    def IndexDownloadCMD(self, path):
        """DownloadCMD with code 4."""
        return self._call("IndexDownloadCMD", _path(path))

    def LotDownloadCMD(self, path):
        """DownloadCMD with code 5."""
        return self._call("LotDownloadCMD", _path(path))

    def BillDataDownloadCMD(self, path):
        """DownloadCMD with code 9."""
        return self._call("BillDataDownloadCMD", _path(path))

    def UploadCMD(self, code):
        """Asks the device to upload the data of code: the command report (length 0) three
        times, 200 ms after each. Gives 0; ReportNotTakenError -1 when the device did not take
        a report (no further one is sent)."""
        return self._call("UploadCMD", code)

    def ItemUploadCMD(self):
        """UploadCMD(3) (the 32-bit DLL exports it as _ItemUploadCMD@0)."""
        return self._call("ItemUploadCMD")

    # ---- Transfer

    def _transmit(self, name, data):
        data = bytes(data)
        if len(data) > 0xFFFFFFFF:
            raise ValueError("a block of 4 GiB or more cannot be sent")
        return self._call(name, _in_buffer(data), len(data))

    def TransmitToDevice(self, data):
        """Sends the bytes of data as data reports: 0. ReportNotTakenError when
        the device did not take one (the rest of the block is not sent)."""
        return self._transmit("TransmitToDevice", data)

    def TransmitToDevice2(self, data):
        """A second name of TransmitToDevice."""
        return self._transmit("TransmitToDevice2", data)

    def Transferfile(self, path):
        """Sends the whole file at path as data reports, 4096 bytes at a time with 100 ms after
        each. ResultCodeError with the code of the step that failed (ReportNotTakenError -4 when
        the device did not take a report: the rest of the file is not sent)."""
        return self._call("Transferfile", _path(path))

    # ---- Listeners

    def _listen(self, name, size, *args):
        buffer = (ctypes.c_ubyte * size)()
        length = getattr(self.raw, name)(buffer, *args)
        if length < 0:
            raise NoRecordError(name, length, bytes(buffer))
        return Record(length, buffer)

    def ListenerUSBCMD(self):
        """Reads one record with at most one continuation and acknowledges nothing: a Record
        (length, buffer). NoRecordError when none came."""
        return self._listen("ListenerUSBCMD", LISTENER_BUFFER_SIZE)

    def Listener2(self):
        """Reads one record with at most one continuation, then acknowledges it with buffer
        bytes 2, 3, 11 and 12: a Record. NoRecordError when none came (nothing is acknowledged)."""
        return self._listen("Listener2", LISTENER_BUFFER_SIZE)

    def Listener3t(self):
        """As Listener2, acknowledging with buffer bytes 2, 3, 30 and 31."""
        return self._listen("Listener3t", LISTENER_BUFFER_SIZE)

    def ListenerPOS(self, position):
        """position and position + 1 name the buffer bytes sent back in the
        acknowledgement; both must lie in the 1801-byte buffer."""
        if not 0 <= position <= LISTENER_POS_BUFFER_SIZE - 2:
            raise ValueError(f"position {position} is outside the listener's buffer "
                             f"(0 to {LISTENER_POS_BUFFER_SIZE - 2})")
        return self._listen("ListenerPOS", LISTENER_POS_BUFFER_SIZE, position)

    # ---- Frame checks and control codes

    def CheckData(self, frame):
        """The kind of the frame, a CheckData code (meaning("CheckData", kind))."""
        frame = bytes(frame)
        if len(frame) > 0x7FFFFFFF:
            raise ValueError("the frame is too long")
        return self.raw.CheckData(_in_buffer(frame), len(frame))

    def _code(self, name):
        buffer = (ctypes.c_ubyte * CODE_SIZE)()
        getattr(self.raw, name)(buffer)
        return bytes(buffer)

    def GetOpenCode(self):
        """The open code, the three bytes FD FC FF."""
        return self._code("GetOpenCode")

    def GetCloseCode(self):
        """The close code, the three bytes FD FC 00."""
        return self._code("GetCloseCode")

    # ---- Record decoders

    def _transaction(self, name, record, length, layout, record_size, text_size, fields_type):
        head = (ctypes.c_ubyte * HEAD_SIZE)()
        text = (ctypes.c_ubyte * (text_size + 1))()  # zero-filled: the text ends at a zero
        getattr(self.raw, name)(_in_buffer(_record_bytes(record), record_size),
                                length, layout, head, text)
        fields = records.split_with_tabs(bytes(text), len(fields_type._fields))
        return Decoded(fields_type._make(fields), bytes(head))

    def AnalyseData2(self, record, length=0, layout=1):
        """A transaction record (a Record or its bytes) to its eleven fields.
        layout 1 (kind at byte 3) is what Listener2 reads; 0 puts the kind
        at byte 2 and the body at 5. length is not used."""
        return self._transaction("AnalyseData2", record, length, layout,
                                 TRANSACTION_RECORD_SIZE, TRANSACTION_TEXT_SIZE,
                                 TransactionFields)

    def AnalyseDataK8(self, record, length=0, layout=1):
        """A K8 transaction record to its fifteen fields."""
        return self._transaction("AnalyseDataK8", record, length, layout, K8_RECORD_SIZE,
                                 K8_TEXT_SIZE, K8Fields)

    def AnalyseDataT4(self, record, length=0, layout=1):
        """A second name of AnalyseDataK8."""
        return self._transaction("AnalyseDataT4", record, length, layout, K8_RECORD_SIZE,
                                 K8_TEXT_SIZE, K8Fields)

    def AnalyseData525(self, record, length=None, spare=0):
        """A 525 transaction record to its eight fields. length bounds the
        tail text: by default the Record's length, or the length of the
        bytes given."""
        if length is None:
            length = record.length if isinstance(record, Record) else len(bytes(record))
        text = (ctypes.c_ubyte * (MODEL_525_TEXT_SIZE + 1))()
        self.raw.AnalyseData525(_in_buffer(_record_bytes(record), MODEL_525_RECORD_SIZE),
                                length, spare, text)
        fields = records.split_counted(bytes(text), len(Model525Fields._fields))
        return Decoded(Model525Fields._make(fields), None)

    def AnalyseQueryData(self, record, length=0):
        """A query record to its ten fields; raises QueryKindError for a kind
        the library does not know."""
        head = (ctypes.c_ubyte * HEAD_SIZE)()
        text = (ctypes.c_ubyte * QUERY_TEXT_SIZE)()
        result = self.raw.AnalyseQueryData(
            _in_buffer(_record_bytes(record), QUERY_RECORD_SIZE), length, head, text)
        if result < 0:
            raise QueryKindError("AnalyseQueryData", result, bytes(head))
        fields = records.split_counted(bytes(text), len(QueryFields._fields))
        return Decoded(QueryFields._make(fields), bytes(head))

    # ---- Answer encoders

    def _encode(self, name, size, *args):
        buffer = (ctypes.c_ubyte * size)()
        end = getattr(self.raw, name)(buffer, 0, *args)
        if not 0 <= end <= size:
            raise RuntimeError(f"{name} wrote {end} bytes into a block of {size}")
        return bytes(buffer[:end])

    def ReturnGoodsInfo(self, text1="", text2="", text3="", value3="", value1="", value2="",
                        text_encoding=TEXT_ENCODING, *, encoding=None):
        """The goods answer block, as bytes. Note the order: value3 comes
        before value1 and value2, as in the header. text_encoding turns str
        texts into the bytes the device gets (code page 936)."""
        encoding = _renamed(encoding, text_encoding, "text_encoding")
        t1, t2, t3 = (_text(t, encoding) for t in (text1, text2, text3))
        size = 14 + len(t1 or b"") + len(t2 or b"") + 3 + len(t3 or b"") + 1
        return self._encode("ReturnGoodsInfo", size, t1, t2, t3, _amount(value3),
                            _amount(value1), _amount(value2))

    def ReturnGoodsInfo3(self, text1="", text2="", text3="", text4="", text5="", value4="",
                         value1="", value2="", value3="", extra=0, text_encoding=TEXT_ENCODING,
                         *, encoding=None):
        """The goods answer block of the third layout. Note the order: value4
        comes before value1 to value3. text_encoding as for ReturnGoodsInfo."""
        encoding = _renamed(encoding, text_encoding, "text_encoding")
        texts = [_text(t, encoding) for t in (text1, text2, text3, text4, text5)]
        size = 21 + sum(len(t or b"") for t in texts) + 1 + 1 + 3 + 1
        return self._encode("ReturnGoodsInfo3", size, *texts, _amount(value4), _amount(value1),
                            _amount(value2), _amount(value3), extra)

    def ReturnLotInfo2(self, text1="", text2="", text3="", value1="", text_encoding=TEXT_ENCODING,
                       *, encoding=None):
        """The lot answer block. text_encoding as for ReturnGoodsInfo."""
        encoding = _renamed(encoding, text_encoding, "text_encoding")
        texts = [_text(t, encoding) for t in (text1, text2, text3)]
        size = 7 + sum(len(t or b"") for t in texts)
        return self._encode("ReturnLotInfo2", size, *texts, _amount(value1))

    # ---- Imports: the number of lines read
    #
    # These read the text file's bytes as they are, as the DLL does:
    # separator_encoding only turns a str separator into its byte. The host
    # API's imports (Device.import_goods, ...) read files as people write them.

    def ImportTextBase(self, path, header, separator, code, separator_encoding=TEXT_ENCODING, *,
                       encoding=None):
        """Imports base data: the base data file (D) next to path, downloaded with code; the
        number of lines read. The file is read as the DLL reads it (CR or CR LF line ends, one
        separator byte, its bytes as they are)."""
        encoding = _renamed(encoding, separator_encoding, "separator_encoding")
        return self._call("ImportTextBase", _path(path), int(header),
                          _separator(separator, encoding), code)

    def ImportTextBill(self, path, header, separator, code, tag,
                       separator_encoding=TEXT_ENCODING, *, encoding=None):
        """Imports bill data: the bill file (B), its blocks carrying tag, downloaded with code;
        the number of lines read. Read as ImportTextBase reads."""
        encoding = _renamed(encoding, separator_encoding, "separator_encoding")
        return self._call("ImportTextBill", _path(path), int(header),
                          _separator(separator, encoding), code, tag)

    def ImportTextCMD(self, path, header, separator, code, indexCode, lotCode,
                      separator_encoding=TEXT_ENCODING, *, encoding=None):
        """Imports a goods list: the goods, index and lot files (G, I, L), downloaded with code,
        indexCode and lotCode; the number of lines read. Read as ImportTextBase reads."""
        encoding = _renamed(encoding, separator_encoding, "separator_encoding")
        return self._call("ImportTextCMD", _path(path), int(header),
                          _separator(separator, encoding), code, indexCode, lotCode)

    def ImportTextCMDi(self, path, header, separator, code, indexCode, lotCode,
                       separator_encoding=TEXT_ENCODING, *, encoding=None):
        """A second name of ImportTextCMD."""
        encoding = _renamed(encoding, separator_encoding, "separator_encoding")
        return self._call("ImportTextCMDi", _path(path), int(header),
                          _separator(separator, encoding), code, indexCode, lotCode)

    def ImportText2(self, path, header, separator, separator_encoding=TEXT_ENCODING, *,
                    encoding=None):
        """ImportTextCMD with the codes 1, 4 and 5."""
        encoding = _renamed(encoding, separator_encoding, "separator_encoding")
        return self._call("ImportText2", _path(path), int(header),
                          _separator(separator, encoding))

    def ImportTextCMDK8(self, path, header, separator, code, indexCode,
                        separator_encoding=TEXT_ENCODING, *, encoding=None):
        """Imports a goods list of the K8 and T4 models: the goods and index files (G, I),
        downloaded with code and indexCode; the number of lines read."""
        encoding = _renamed(encoding, separator_encoding, "separator_encoding")
        return self._call("ImportTextCMDK8", _path(path), int(header),
                          _separator(separator, encoding), code, indexCode)

    def ImportTextCMDT4(self, path, header, separator, code, indexCode,
                        separator_encoding=TEXT_ENCODING, *, encoding=None):
        """A second name of ImportTextCMDK8."""
        encoding = _renamed(encoding, separator_encoding, "separator_encoding")
        return self._call("ImportTextCMDT4", _path(path), int(header),
                          _separator(separator, encoding), code, indexCode)


_ENVIRONMENT = ("RETAILLINK_DEVICE", "RETAILLINK_TRACE", "RETAILLINK_SLEEP")
_lock = threading.Lock()
_loaded = None


def load(path=None, *, device=None, trace=None, real_sleep=None):
    """Loads the library once for the process and returns it.

    device: "hid", "virtual:DIR" or a VirtualDevice; trace: a file for the
    link trace; real_sleep: True makes the virtual device wait out the
    pacing sleeps. Each sets its variable before the library is loaded (the
    library reads them then, and only then); None leaves the environment as
    it is. path: the library file; by default RETAILLINK_LIBRARY, the library
    beside this package or installed with it, then the loader's search.
    Loading again with other settings raises RuntimeError."""
    global _loaded
    settings = {}
    if device is not None:
        settings["RETAILLINK_DEVICE"] = device.device if isinstance(device, VirtualDevice) \
            else os.fspath(device)
    if trace is not None:
        settings["RETAILLINK_TRACE"] = os.path.abspath(os.fspath(trace))
    if real_sleep is not None:
        settings["RETAILLINK_SLEEP"] = "real" if real_sleep else ""
    with _lock:
        if _loaded is not None:
            differing = {k: v for k, v in settings.items() if _loaded.environment.get(k) != v}
            if differing or (path and os.path.abspath(path) != os.path.abspath(_loaded.path)):
                raise RuntimeError(
                    "the library is already loaded (with " +
                    ", ".join(f"{k}={_loaded.environment.get(k)!r}" for k in _ENVIRONMENT) +
                    "); the device and the trace are chosen when it loads, once per process")
            return _loaded
        os.environ.update(settings)
        tried = []
        for candidate in _native.candidates(path):
            try:
                lib = _native.open_library(candidate)
            except OSError as e:
                tried.append(f"{candidate}: {e}")
                continue
            environment = {k: os.environ.get(k) for k in _ENVIRONMENT}
            _loaded = Library(lib, candidate, environment)
            return _loaded
        raise OSError("cannot load the retaillink library (set RETAILLINK_LIBRARY to its "
                      "file): " + "; ".join(tried))


def library():
    """The loaded library, loaded now with the environment as it is if no
    load() came first."""
    return _loaded if _loaded is not None else load()
