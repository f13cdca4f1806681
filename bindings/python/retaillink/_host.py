"""The ctypes declaration of every function and structure of
retaillink_host.h, the host API (libretaillink_host.so.0,
retaillink_host.dll).

The functions have the platform's C convention (cdecl in the 32-bit DLL),
so the library is a ctypes.CDLL everywhere. The test test_host_layout holds
the structures to the header's, field by field, offset by offset."""
import ctypes

_u64 = ctypes.c_uint64
_size = ctypes.c_size_t
_text = ctypes.c_char_p
_bytes = ctypes.POINTER(ctypes.c_ubyte)
_status = ctypes.c_int
_handle = ctypes.c_void_p

# rl_status
OK = 0
NO_DEVICE = -1
SEVERAL_DEVICES = -2
OPEN_FAILED = -3
NOT_TAKEN = -4
CANCELLED = -5
BAD_INPUT = -6
FILE_ERROR = -7
OUT_OF_MEMORY = -8
NO_RECORD = -9
BUFFER_TOO_SMALL = -10
BUSY = -11
REFUSED = -12
INTERNAL_ERROR = -13

# rl_listener
LISTENERS = {"usbcmd": 0, "2": 1, "3t": 2, "pos": 3}
LISTENER_BUFFER_SIZE = 119
LISTENER_POS_BUFFER_SIZE = 1801

# rl_import_kind
IMPORT_GOODS = 1
IMPORT_GOODS_K8 = 2
IMPORT_BASE = 3
IMPORT_BILL = 4

# rl_phase and rl_unit
PHASES = {1: "reading", 2: "building", 3: "announcing", 4: "pausing", 5: "sending",
          6: "listening", 7: "checking"}
UNITS = {1: "bytes", 2: "reports", 3: "milliseconds", 4: "tries"}
PACING_UNKNOWN = 0xFFFFFFFFFFFFFFFF

HEAD_SIZE = 4
TRANSACTION_TEXT_SIZE = 324
K8_TEXT_SIZE = 581
TEXT_525_SIZE = 220
QUERY_TEXT_SIZE = 204
CODE_SIZE = 3


class DeviceInfo(ctypes.Structure):
    _fields_ = [("device", _text), ("path", _text), ("serial", _text), ("manufacturer", _text),
                ("product", _text), ("vendor_id", ctypes.c_uint), ("product_id", ctypes.c_uint),
                ("interface_number", ctypes.c_int), ("can_open", ctypes.c_int),
                ("error_code", ctypes.c_int), ("reason", _text)]


class Progress(ctypes.Structure):
    _fields_ = [("phase", ctypes.c_int), ("unit", ctypes.c_int), ("file", _text), ("done", _u64),
                ("total", _u64), ("lines", _u64), ("pacing_ms", _u64)]


PROGRESS_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(Progress), ctypes.c_void_p)


class Events(ctypes.Structure):
    _fields_ = [("progress", PROGRESS_FN), ("context", ctypes.c_void_p)]


class Transfer(ctypes.Structure):
    _fields_ = [("reports", _u64), ("reports_total", _u64), ("bytes", _u64),
                ("bytes_total", _u64), ("partial", ctypes.c_int)]


# rl_line_ends, rl_encoding, rl_quoting, rl_decimals: the Python words for
# each value (None: found from the file).
LINE_ENDS = {None: 0, "device": 1, "any": 2, "lf": 3, "crlf": 4, "cr": 5}
ENCODINGS = {None: 0, "cp936": 1, "utf-8": 2, "utf-16-le": 3, "utf-16-be": 4}
QUOTING = {None: 0, True: 1, False: 2}
DECIMALS = {"refuse": 0, "round": 1, "cut": 2}
REFUSAL = 1
WARNING = 2
FINDING_DECIMAL_COMMA = 19


class ImportRequest(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("path", _text), ("header", ctypes.c_int),
                ("separator", ctypes.c_int), ("codes", ctypes.c_int * 3), ("code_count", _size),
                ("tag", ctypes.c_int), ("build_only", ctypes.c_int),
                ("line_ends", ctypes.c_int), ("encoding", ctypes.c_int),
                ("quoting", ctypes.c_int), ("decimal_comma", ctypes.c_int),
                ("thousands", ctypes.c_int), ("decimals", ctypes.c_int), ("cut", ctypes.c_int),
                ("skip_blank", ctypes.c_int), ("allow_empty", ctypes.c_int),
                ("check_only", ctypes.c_int), ("codes_only", ctypes.c_int)]


class Finding(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("name", _text), ("severity", ctypes.c_int),
                ("line", _u64), ("column", ctypes.c_uint32), ("character", _u64),
                ("column_name", _text), ("what", _text), ("hint", _text),
                ("device_gets", _text), ("other_line", _u64)]


class Detection(ctypes.Structure):
    _fields_ = [("encoding", ctypes.c_int), ("encoding_found", ctypes.c_int),
                ("byte_order_mark", ctypes.c_uint32), ("line_ends", ctypes.c_int),
                ("line_ends_found", ctypes.c_int), ("separator", ctypes.c_int),
                ("separator_found", ctypes.c_int), ("quoting", ctypes.c_int),
                ("quotes_found", ctypes.c_int), ("first_quoted_line", _u64),
                ("sample_lines", _u64)]


class ImportFile(ctypes.Structure):
    _fields_ = [("name", _text), ("letter", ctypes.c_char), ("code", ctypes.c_int),
                ("size", _u64), ("sent", ctypes.c_int), ("transfer", Transfer)]


class GoodsAnswer(ctypes.Structure):
    _fields_ = [(name, _text) for name in ("text1", "text2", "text3", "value1", "value2",
                                           "value3")]


class GoodsAnswer3(ctypes.Structure):
    _fields_ = [(name, _text) for name in ("text1", "text2", "text3", "text4", "text5",
                                           "value1", "value2", "value3", "value4")] + \
               [("extra", ctypes.c_int)]


class LotAnswer(ctypes.Structure):
    _fields_ = [(name, _text) for name in ("text1", "text2", "text3", "value1")]


_events = ctypes.POINTER(Events)
_transfer = ctypes.POINTER(Transfer)
_size_out = ctypes.POINTER(_size)

# Result type and argument types of each function, in the header's order.
DECLARATIONS = {
    "rl_version": (_text, []),
    "rl_status_text": (_text, [_status]),
    "rl_error": (_text, [_handle]),
    "rl_list": (_status, [_text, ctypes.POINTER(_handle)]),
    "rl_list_count": (_size, [_handle]),
    "rl_list_item": (ctypes.POINTER(DeviceInfo), [_handle, _size]),
    "rl_list_free": (None, [_handle]),
    "rl_open": (_status, [_text, _text, ctypes.POINTER(_handle)]),
    "rl_create": (_status, [_text, _text, ctypes.POINTER(_handle)]),
    "rl_close": (_status, [_handle]),
    "rl_device_name": (_text, [_handle]),
    "rl_connect": (_status, [_handle]),
    "rl_disconnect": (_status, [_handle]),
    "rl_is_connected": (ctypes.c_int, [_handle]),
    "rl_download_data": (_status, [_handle, ctypes.c_uint32, ctypes.c_int, _events, _transfer]),
    "rl_announce_file": (_status, [_handle, _text, ctypes.c_int, _events, _transfer]),
    "rl_upload": (_status, [_handle, ctypes.c_int, _events, _transfer]),
    "rl_send_block": (_status, [_handle, _bytes, _size, _events, _transfer]),
    "rl_transfer_file": (_status, [_handle, _text, _events, _transfer]),
    "rl_send_file": (_status, [_handle, _text, ctypes.c_int, _events, _transfer]),
    "rl_listen": (_status, [_handle, ctypes.c_int, _bytes, _size, ctypes.c_int, ctypes.c_uint,
                            _events, _size_out]),
    "rl_import_request_init": (None, [ctypes.POINTER(ImportRequest), ctypes.c_int, _text]),
    "rl_import": (_status, [_handle, ctypes.POINTER(ImportRequest), _events,
                            ctypes.POINTER(_handle)]),
    "rl_import_lines": (_u64, [_handle]),
    "rl_import_records": (_u64, [_handle]),
    "rl_import_skipped": (_u64, [_handle]),
    "rl_import_file_count": (_size, [_handle]),
    "rl_import_file_at": (ctypes.POINTER(ImportFile), [_handle, _size]),
    "rl_import_finding_count": (_size, [_handle]),
    "rl_import_finding_at": (ctypes.POINTER(Finding), [_handle, _size]),
    "rl_import_count_of": (_u64, [_handle, ctypes.c_int]),
    "rl_import_refusals": (_u64, [_handle]),
    "rl_import_warnings": (_u64, [_handle]),
    "rl_import_first_refusal": (ctypes.POINTER(Finding), [_handle]),
    "rl_import_detection": (ctypes.POINTER(Detection), [_handle]),
    "rl_import_note_count": (_size, [_handle]),
    "rl_import_note_at": (_text, [_handle, _size]),
    "rl_import_free": (None, [_handle]),
    "rl_decode_transaction": (_status, [_bytes, _size, ctypes.c_int, _bytes, _bytes, _size,
                                        _size_out]),
    "rl_decode_k8": (_status, [_bytes, _size, ctypes.c_int, _bytes, _bytes, _size, _size_out]),
    "rl_decode_525": (_status, [_bytes, _size, ctypes.c_int, _bytes, _size, _size_out]),
    "rl_decode_query": (_status, [_bytes, _size, _bytes, _bytes, _size, _size_out]),
    "rl_encode_goods": (_status, [_bytes, _size, _size, ctypes.POINTER(GoodsAnswer), _size_out]),
    "rl_encode_goods3": (_status, [_bytes, _size, _size, ctypes.POINTER(GoodsAnswer3),
                                   _size_out]),
    "rl_encode_lot": (_status, [_bytes, _size, _size, ctypes.POINTER(LotAnswer), _size_out]),
    "rl_check_frame": (_status, [_bytes, _size, ctypes.POINTER(ctypes.c_int)]),
    "rl_frame_text": (_text, [ctypes.c_int]),
    "rl_open_code": (_status, [_bytes, _size]),
    "rl_close_code": (_status, [_bytes, _size]),
}

# The structures, by the header's names, for the layout test.
STRUCTURES = {
    "rl_device_info": DeviceInfo, "rl_progress": Progress, "rl_events": Events,
    "rl_transfer": Transfer, "rl_import_request": ImportRequest, "rl_import_file": ImportFile,
    "rl_finding": Finding, "rl_detection": Detection,
    "rl_goods_answer": GoodsAnswer, "rl_goods_answer3": GoodsAnswer3, "rl_lot_answer": LotAnswer,
}


def declare(lib):
    """The functions of lib by their names, each typed as the header
    declares it."""
    functions = {}
    for name, (restype, argtypes) in DECLARATIONS.items():
        function = lib[name]
        function.restype = restype
        function.argtypes = argtypes
        functions[name] = function
    return functions
