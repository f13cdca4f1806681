"""Records the device pushes, decoded into dataclasses; the answers the host
sends back, encoded; the frame check and the control codes.

These need no device and may be called from any thread. Each decoder runs
the library's own (rl_decode_transaction, rl_decode_k8, rl_decode_525,
rl_decode_query) and splits its text into fields: texts become str (from
code page 936, the device's character set), amounts decimal.Decimal, dates
datetime, numbers int; the bytes the decoder wrote for each field stay
beside them in ``fields``, with the record's bytes (``record``) and the
head (``head``).
"""
import ctypes
import datetime as _datetime
from dataclasses import dataclass, field
from decimal import Decimal
from typing import Optional, Tuple, Union

from . import _host, records
from ._loader import check, host, in_buffer

TEXT_ENCODING = "cp936"

RecordLike = Union["Record", bytes, bytearray, memoryview]


@dataclass(frozen=True)
class Record:
    """A record as a listener read it: ``buffer`` is the listener's whole
    buffer (report id at byte 0, the first report's length byte at 1, the
    record's bytes from 2 on, continuations from 60 on), ``length`` the
    record's length as the listener gives it (the markers of continuations
    counted), ``listener`` the listener that read it ("usbcmd", "2", "3t" or
    "pos"; "" when not known)."""

    length: int
    buffer: bytes = field(repr=False)
    listener: str = ""

    def __post_init__(self) -> None:
        object.__setattr__(self, "buffer", bytes(self.buffer))

    def __bytes__(self) -> bytes:
        return self.buffer


def _record_bytes(record: RecordLike) -> bytes:
    return record.buffer if isinstance(record, Record) else bytes(record)


def _text(value: bytes) -> str:
    # A text the device cut inside a double-byte character keeps a
    # replacement character there; its bytes are in fields.
    return value.decode(TEXT_ENCODING, "replace")


def _amount(value: bytes) -> Decimal:
    return Decimal(value.decode("ascii").strip())


def _date(value: bytes) -> Optional[_datetime.datetime]:
    """The decoder's "20yy-mm-dd hh:mm:ss", or None when the device's date
    bytes were no valid date (a byte that is not BCD prints as hex)."""
    try:
        return _datetime.datetime.strptime(value.decode("ascii"), "%Y-%m-%d %H:%M:%S")
    except (UnicodeDecodeError, ValueError):
        return None


def _text1(value: bytes) -> str:
    # The decoder writes two blanks for a text 1 of length 0.
    return "" if value == b"  " else _text(value)


def _text3(value: bytes) -> str:
    # The decoder writes every tab of text 3 as 0x01, and 01 01 when it is
    # empty (so a text 3 of exactly two tabs reads as empty too).
    return "" if value == b"\x01\x01" else _text(value.replace(b"\x01", b"\t"))


@dataclass(frozen=True)
class Transaction:
    """A transaction record (AnalyseData2): five texts, two amounts in
    hundredths, a number 0 to 15, the kind byte, the record number and the
    date. date is None when the device's date bytes are no date; date_text
    is what the decoder wrote for it either way."""

    text1: str
    text2: str
    text3: str
    text4: str
    text5: str
    value2: Decimal
    value1: Decimal
    number: int
    kind: int
    record_number: int
    date: Optional[_datetime.datetime]
    date_text: str
    head: bytes = field(repr=False)
    fields: Tuple[bytes, ...] = field(repr=False)
    record: bytes = field(repr=False)


@dataclass(frozen=True)
class K8Transaction:
    """A K8 or T4 transaction record (AnalyseDataK8): eight texts, text 7
    split at its first tab into text7 (at most 40 bytes) and text7_tail (at
    most 32), two amounts, a number, the kind, the record number, the
    date."""

    text1: str
    text2: str
    text3: str
    text4: str
    text5: str
    text6: str
    text7: str
    text8: str
    value2: Decimal
    value1: Decimal
    number: int
    kind: int
    record_number: int
    date: Optional[_datetime.datetime]
    date_text: str
    text7_tail: str
    head: bytes = field(repr=False)
    fields: Tuple[bytes, ...] = field(repr=False)
    record: bytes = field(repr=False)


@dataclass(frozen=True)
class Transaction525:
    """A 525 transaction record (AnalyseData525): two area texts, the tail
    text, the value (thousandths, given to two decimals), a number, the
    kind, the record number and the flag (Y: True)."""

    area_text1: str
    area_text2: str
    tail_text: str
    value: Decimal
    number: int
    kind: int
    record_number: int
    flag: bool
    fields: Tuple[bytes, ...] = field(repr=False)
    record: bytes = field(repr=False)


@dataclass(frozen=True)
class Query:
    """A query record (AnalyseQueryData): texts 1 to 4 as the kind carries
    them, the kind, the parameter byte, record bytes 2 and 6, and up to two
    dates (None where the kind has none or the bytes are no date;
    date1_text and date2_text are what the decoder wrote, "" where the kind
    has none). head is record bytes 0, 1, 2 and 4."""

    text1: str
    text2: str
    text3: str
    kind: int
    parameter: int
    byte2: int
    byte6: int
    date1: Optional[_datetime.datetime]
    date2: Optional[_datetime.datetime]
    date1_text: str
    date2_text: str
    text4: str
    head: bytes = field(repr=False)
    fields: Tuple[bytes, ...] = field(repr=False)
    record: bytes = field(repr=False)


def _decode_text(function, record: bytes, capacity: int, *args, head: bool = True):
    head_buffer = (ctypes.c_ubyte * _host.HEAD_SIZE)()
    text = (ctypes.c_ubyte * capacity)()
    length = ctypes.c_size_t()
    buffer = in_buffer(record)
    if head:
        status = function(buffer, len(record), *args, head_buffer, text, capacity,
                          ctypes.byref(length))
    else:
        status = function(buffer, len(record), *args, text, capacity, ctypes.byref(length))
    return status, bytes(head_buffer), bytes(text[:length.value])


def decode_transaction(record: RecordLike, layout: int = 1) -> Transaction:
    """A transaction record (a Record from a listener, or its buffer's
    bytes) to its fields. layout 1 (the kind byte at buffer byte 3) is what
    Listener2 reads; 0 puts the kind at byte 2 and the body at 5."""
    data = _record_bytes(record)
    status, head, text = _decode_text(host().rl_decode_transaction, data,
                                      _host.TRANSACTION_TEXT_SIZE, int(layout))
    check(status)
    f = records.split_with_tabs(text, 11)
    return Transaction(_text1(f[0]), _text(f[1]), _text3(f[2]), _text(f[3]), _text(f[4]),
                       _amount(f[5]), _amount(f[6]), int(f[7]), int(f[8]), int(f[9]),
                       _date(f[10]), f[10].decode("ascii", "replace"), head, tuple(f), data)


def decode_k8(record: RecordLike, layout: int = 1) -> K8Transaction:
    """A K8 or T4 transaction record to its fields; layout as for
    decode_transaction."""
    data = _record_bytes(record)
    status, head, text = _decode_text(host().rl_decode_k8, data, _host.K8_TEXT_SIZE, int(layout))
    check(status)
    f = records.split_with_tabs(text, 15)
    return K8Transaction(_text1(f[0]), _text(f[1]), _text3(f[2]), _text(f[3]), _text(f[4]),
                         _text(f[5]), _text(f[6]), _text(f[7]), _amount(f[8]), _amount(f[9]),
                         int(f[10]), int(f[11]), int(f[12]), _date(f[13]),
                         f[13].decode("ascii", "replace"), _text(f[14]), head, tuple(f), data)


def decode_525(record: RecordLike, length: Optional[int] = None) -> Transaction525:
    """A 525 transaction record to its fields. length bounds the tail text:
    by default the Record's length, or the number of bytes given."""
    data = _record_bytes(record)
    if length is None:
        length = record.length if isinstance(record, Record) else len(data)
    status, _, text = _decode_text(host().rl_decode_525, data, _host.TEXT_525_SIZE, int(length),
                                   head=False)
    check(status)
    f = records.split_counted(text, 8)
    return Transaction525(_text(f[0]), _text(f[1]), _text(f[2]), _amount(f[3]), int(f[4]),
                          int(f[5]), int(f[6]), f[7] == b"Y", tuple(f), data)


def decode_query(record: RecordLike) -> Query:
    """A query record to its fields. A kind the library does not know
    raises BadInputError (a ValueError)."""
    data = _record_bytes(record)
    status, head, text = _decode_text(host().rl_decode_query, data, _host.QUERY_TEXT_SIZE)
    check(status)
    f = records.split_counted(text, 10)
    return Query(_text(f[0]), _text(f[1]), _text(f[2]), int(f[3]), int(f[4]), int(f[5]),
                 int(f[6]), _date(f[7]) if f[7] else None, _date(f[8]) if f[8] else None,
                 f[7].decode("ascii", "replace"), f[8].decode("ascii", "replace"),
                 _text(f[9]), head, tuple(f), data)


# ---- Answers ---------------------------------------------------------------------

Text = Union[str, bytes, None]
Amount = Union[str, bytes, int, float, Decimal, None]


def _answer_text(value: Text, what: str) -> Optional[bytes]:
    """A text of an answer as the device gets it: a str in code page 936
    (a character without a form there raises ValueError), bytes as they
    are. It reaches the library zero-terminated, so it holds no zero byte."""
    if value is None:
        return None
    encoded = value.encode(TEXT_ENCODING) if isinstance(value, str) else bytes(value)
    if b"\x00" in encoded:
        raise ValueError(f"{what} holds a zero byte, which would end it")
    return encoded


def _answer_amount(value: Amount, what: str) -> Optional[bytes]:
    """An amount as decimal text with a point: str or bytes as written, int,
    Decimal and float in their plain form (a float as its shortest form,
    repr: 19.99 stays 19.99)."""
    if value is None:
        return None
    if isinstance(value, bool):
        raise TypeError(f"{what}: give an amount as str, int or Decimal, not bool")
    if isinstance(value, (Decimal, float)):
        if not Decimal(value).is_finite():
            raise ValueError(f"{what}: {value} is no amount")
        text = format(value, "f") if isinstance(value, Decimal) else repr(value)
    elif isinstance(value, int):
        text = str(value)
    else:
        return _answer_text(value, what)
    return text.encode("ascii")


def _encode(function, answer) -> bytes:
    end = ctypes.c_size_t()
    # Asked with no room first: the library gives the size the block needs.
    status = function((ctypes.c_ubyte * 1)(), 0, 0, ctypes.byref(answer), ctypes.byref(end))
    if status != _host.BUFFER_TOO_SMALL:
        check(status)
    buffer = (ctypes.c_ubyte * max(end.value, 1))()
    check(function(buffer, end.value, 0, ctypes.byref(answer), ctypes.byref(end)))
    return bytes(buffer[:end.value])


def encode_goods(text1: Text = None, text2: Text = None, text3: Text = None,
                 value1: Amount = None, value2: Amount = None, value3: Amount = None) -> bytes:
    """The answer block to a goods query (ReturnGoodsInfo): the name block
    of text1 and text2, text3, and three amounts in hundredths (decimal text
    as the device's answers read it: 19.99 is 1999, truncated, never
    rounded)."""
    answer = _host.GoodsAnswer(*(_answer_text(t, n) for t, n in
                                 ((text1, "text1"), (text2, "text2"), (text3, "text3"))),
                               *(_answer_amount(v, n) for v, n in
                                 ((value1, "value1"), (value2, "value2"), (value3, "value3"))))
    return _encode(host().rl_encode_goods, answer)


def encode_goods3(text1: Text = None, text2: Text = None, text3: Text = None, text4: Text = None,
                  text5: Text = None, value1: Amount = None, value2: Amount = None,
                  value3: Amount = None, value4: Amount = None, extra: int = 0) -> bytes:
    """The goods answer block of the third layout (ReturnGoodsInfo3): five
    texts, four amounts and the extra byte (its low byte is written)."""
    texts = [_answer_text(t, f"text{i}") for i, t in
             enumerate((text1, text2, text3, text4, text5), 1)]
    amounts = [_answer_amount(v, f"value{i}") for i, v in
               enumerate((value1, value2, value3, value4), 1)]
    answer = _host.GoodsAnswer3(*texts, *amounts, int(extra))
    return _encode(host().rl_encode_goods3, answer)


def encode_lot(text1: Text = None, text2: Text = None, text3: Text = None,
               value1: Amount = None) -> bytes:
    """The answer block to a lot query (ReturnLotInfo2)."""
    texts = [_answer_text(t, f"text{i}") for i, t in enumerate((text1, text2, text3), 1)]
    answer = _host.LotAnswer(*texts, _answer_amount(value1, "value1"))
    return _encode(host().rl_encode_lot, answer)


# ---- Frames and control codes ----------------------------------------------------


@dataclass(frozen=True)
class FrameKind:
    """What the frame check found: kind (CheckData's code) and its meaning."""

    kind: int
    text: str

    @property
    def is_data(self) -> bool:
        """A data frame whose sum is right (65 to 68, 81 to 84)."""
        return 65 <= self.kind <= 68 or 81 <= self.kind <= 84


def check_frame(frame: bytes) -> FrameKind:
    """The kind of a received frame, as CheckData gives it."""
    data = bytes(frame)
    kind = ctypes.c_int()
    check(host().rl_check_frame(in_buffer(data), len(data), ctypes.byref(kind)))
    return FrameKind(kind.value, (host().rl_frame_text(kind.value) or b"").decode("utf-8"))


def _code(function) -> bytes:
    code = (ctypes.c_ubyte * _host.CODE_SIZE)()
    check(function(code, _host.CODE_SIZE))
    return bytes(code)


def open_code() -> bytes:
    """The open code FD FC FF (GetOpenCode)."""
    return _code(host().rl_open_code)


def close_code() -> bytes:
    """The close code FD FC 00 (GetCloseCode)."""
    return _code(host().rl_close_code)
