"""Records decoded into dataclasses (str, Decimal, datetime, the raw bytes
beside them), answers encoded, the frame check and the control codes."""
import datetime
from decimal import Decimal

import pytest

import retaillink


def transaction(kind=0x31, number=1, texts=(b"1001", b"Apple", b"kg", b"L1", b"scale"),
                record_number=7, date=bytes.fromhex("261205103000"), value1=349, value2=436):
    """A transaction record as Listener2 leaves it (layout 1)."""
    body = bytes([number]) + bytes(len(t) for t in texts) + b"\x00" + \
        record_number.to_bytes(2, "big") + date + value1.to_bytes(4, "big", signed=True) + \
        value2.to_bytes(4, "big", signed=True) + b"".join(texts)
    return bytes([1, 0, 0, kind]) + body


def test_a_transaction_becomes_its_fields_with_their_types():
    sale = retaillink.decode_transaction(transaction())
    assert sale == retaillink.Transaction(
        "1001", "Apple", "kg", "L1", "scale", Decimal("4.36"), Decimal("3.49"), 1, 0x31, 7,
        datetime.datetime(2026, 12, 5, 10, 30), "2026-12-05 10:30:00",
        head=bytes([0xFD, 0xFA, 0x31, 1]), fields=sale.fields, record=transaction())
    assert sale.fields[5] == b"        4.36" and len(sale.fields) == 11
    assert sale.head == bytes([0xFD, 0xFA, 0x31, 1])


@pytest.mark.parametrize("change, field, value", [
    (dict(value2=12345), "value2", Decimal("123.45")),
    (dict(value1=-100), "value1", Decimal("-1.00")),
    (dict(value1=-2 ** 31), "value1", Decimal("-21474836.48")),
    (dict(date=bytes.fromhex("170713090500")), "date", datetime.datetime(2017, 7, 13, 9, 5)),
    (dict(date=bytes.fromhex("1a0713090500")), "date", None),  # not BCD: no date
    (dict(date=bytes.fromhex("1a0713090500")), "date_text", "201a-07-13 09:05:00"),
    (dict(texts=(b"", b"", b"", b"", b"")), "text1", ""),  # the decoder's two blanks
    (dict(texts=(b"", b"", b"", b"", b"")), "text3", ""),
    (dict(texts=(b"k", b"", b"a\tb\tc", b"", b"")), "text3", "a\tb\tc"),
    (dict(texts=(b"k", b"", b"", b"", b"x" * 50)), "text5", "x" * 40),
    (dict(texts=(b"k", "苹果".encode("cp936"), b"", b"", b"")), "text2", "苹果"),
    (dict(kind=200), "kind", 200),
    (dict(number=0xA7), "number", 7),
])
def test_transaction_fields(change, field, value):
    assert getattr(retaillink.decode_transaction(transaction(**change)), field) == value


def test_layout_0_puts_the_kind_at_byte_2():
    record = transaction()
    moved = record[:2] + record[3:4] + b"\x00\x00" + record[4:]
    assert retaillink.decode_transaction(moved, layout=0).record_number == 7


def test_a_record_from_a_listener_decodes_as_its_bytes(tmp_path):
    record = transaction()
    listened = retaillink.Record(len(record), record + bytes(119 - len(record)), "2")
    assert retaillink.decode_transaction(listened).text2 == "Apple"


def test_a_k8_transaction_splits_text_7_at_its_tab():
    texts = [b"1001", b"Apple", b"a\tb", b"t4", b"t5", b"t6", b"head\ttail", b"t8"]
    body = bytes([3]) + bytes(len(t) for t in texts) + b"\x00" + (9).to_bytes(2, "big") + \
        bytes.fromhex("260102030405") + b"\x00\x00" + (150).to_bytes(4, "big") + \
        (-250).to_bytes(4, "big", signed=True) + b"".join(texts)
    sale = retaillink.decode_k8(bytes([1, 0, 0, 0x41]) + body)
    assert (sale.text1, sale.text3, sale.text7, sale.text7_tail, sale.text8) == \
        ("1001", "a\tb", "head", "tail", "t8")
    assert (sale.value1, sale.value2, sale.number, sale.kind, sale.record_number) == \
        (Decimal("1.50"), Decimal("-2.50"), 3, 0x41, 9)
    assert sale.date == datetime.datetime(2026, 1, 2, 3, 4, 5) and len(sale.fields) == 15


@pytest.mark.parametrize("flags, value, flag", [(0xA3, Decimal("1.50"), True),
                                                (0x13, Decimal("-1.50"), False)])
def test_a_525_transaction(flags, value, flag):
    area = b"AB\x00CD\x00"
    record = bytes([1, 0, 0, 0x22, 30, flags, len(area)]) + (1500).to_bytes(4, "big") + \
        (12).to_bytes(2, "big") + area + bytes(30 + 6 - 13 - len(area)) + b"TAIL"
    sale = retaillink.decode_525(record, length=len(record) + 2)
    assert (sale.area_text1, sale.area_text2, sale.tail_text) == ("AB", "CD", "TAIL")
    assert (sale.value, sale.number, sale.kind, sale.record_number, sale.flag) == \
        (value, 3, 0x22, 12, flag)


def test_queries_of_each_shape():
    ask = retaillink.decode_query(bytes([1, 7, 5, 0, 9, 1, 3]))
    assert (ask.kind, ask.parameter, ask.byte2, ask.byte6, ask.head) == (1, 1, 5, 3,
                                                                       bytes([1, 7, 5, 9]))
    assert (ask.text1, ask.date1, ask.date1_text) == ("", None, "")
    goods = retaillink.decode_query(bytes([0, 0, 5, 0, 9, 2, 6, 0x21, 4]) + b"1001")
    assert (goods.kind, goods.parameter, goods.text1) == (2, 0x21, "1001")
    dated = retaillink.decode_query(bytes([0, 0, 0, 0, 0, 3, 0]) + bytes.fromhex(
        "170503093000" "170504093000") + bytes([8, 2]) + b"L1")
    assert dated.date1 == datetime.datetime(2017, 5, 3, 9, 30)
    assert dated.date2 == datetime.datetime(2017, 5, 4, 9, 30) and dated.text1 == "L1"


def test_a_query_kind_the_library_does_not_know_is_a_value_error():
    with pytest.raises(ValueError) as failure:
        retaillink.decode_query(bytes([1, 7, 5, 0, 9, 7, 3]))
    assert isinstance(failure.value, retaillink.BadInputError)


def test_answers_are_the_devices_blocks():
    assert retaillink.encode_goods("ABC", None, "XY", "19.99") == bytes.fromhex(
        "0603" "000007cf" "00000000" "00000000" "41424320" "0700" "585900")
    assert retaillink.encode_goods() == bytes(14)
    assert retaillink.encode_lot("L1", "", "X", "1.5") == bytes.fromhex("01000000964c31090958")
    assert retaillink.encode_goods3("N", "", "A", "B", "Q", "1.15", "-2.5", "1e2", "4", 300) == \
        bytes.fromhex("020005022c" "00000073" "ffffff06" "00002710" "00000190"
                      "4e00" "41200742" "00" "5100")
    name = "苹果"
    assert retaillink.encode_lot(name)[5:9] == name.encode("cp936")
    assert retaillink.encode_lot(name.encode("utf-8"))[5:11] == name.encode("utf-8")


@pytest.mark.parametrize("amount, hundredths", [
    ("19.99", 1999), (b"1.999", 199), (12, 1200), (Decimal("2.50"), 250), (19.99, 1999),
    (Decimal("1E+2"), 10000), ("12,80", 1200),
])
def test_amounts_of_answers(amount, hundredths):
    assert int.from_bytes(retaillink.encode_lot(value1=amount)[1:5], "big", signed=True) == \
        hundredths


@pytest.mark.parametrize("call, error", [
    (lambda: retaillink.encode_lot("a\x00b"), ValueError),
    (lambda: retaillink.encode_lot("\U0001f34e"), ValueError),  # no such character in cp936
    (lambda: retaillink.encode_lot(value1=True), TypeError),
    (lambda: retaillink.encode_lot(value1=Decimal("NaN")), ValueError),
    (lambda: retaillink.encode_goods(value2=float("inf")), ValueError),
])
def test_answers_refuse_what_they_cannot_write(call, error):
    with pytest.raises(error):
        call()


@pytest.mark.parametrize("frame, kind, data", [
    ("FDFA0006010000 07", 65, True), ("FDFA0006010000 08", 254, False),
    ("FDFCFF", 255, False), ("010203", 131, False), ("", 245, False),
])
def test_the_frame_check(frame, kind, data):
    found = retaillink.check_frame(bytes.fromhex(frame.replace(" ", "")))
    assert (found.kind, found.is_data) == (kind, data) and found.text


def test_the_control_codes():
    assert retaillink.open_code() == bytes.fromhex("fdfcff")
    assert retaillink.close_code() == bytes.fromhex("fdfc00")
