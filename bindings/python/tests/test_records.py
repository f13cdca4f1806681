"""Decoders, frame checks and control codes. The decoders give their
fields: counted by separators, field 3 of the transaction texts taking the
tabs of text 3, the query's texts 1 to 3 with every byte."""
import pytest

import retaillink

TRANSACTION_HEAD = bytes([
    0x01, 0x2A, 0x00, 0x35,                          # report id, length byte, -, kind
    0xA7, 0x05, 0x04, 0x03, 0x02, 0x04, 0x00,        # number, lengths 5 4 3 2 4, -
    0x12, 0x34, 0x17, 0x07, 0x13, 0x09, 0x05, 0x00,  # record number, date
    0xFF, 0xFF, 0xFF, 0x9C, 0x00, 0x00, 0x30, 0x39])  # value 1, value 2


def transaction(texts, lengths=None):
    """A layout 1 transaction record with the given texts 1 to 5."""
    head = bytearray(TRANSACTION_HEAD)
    head[5:10] = bytes(lengths or [len(t) for t in texts])
    return bytes(head) + b"".join(texts)


def test_analyse_data2_gives_eleven_named_fields_and_the_head(rl, device):
    decoded = rl.AnalyseData2(transaction([b"GOODS", b"4711", b"a\tb", b"KG", b"no\x01e"]), 0, 1)
    assert decoded.head == bytes([0xFD, 0xFA, 0x35, 0x01])
    assert decoded.fields == retaillink.TransactionFields(
        b"GOODS", b"4711", b"a\x01b", b"KG", b"no e", b"      123.45", b"       -1.00", b"7",
        b"53", b"4660", b"2017-07-13 09:05:00")
    assert decoded.fields.record_number == b"4660"
    assert device.trace() == []


@pytest.mark.parametrize("text3, field3", [
    (b"", b"\x01\x01"),              # an empty text 3 is written 0x01 0x01
    (b"x", b"x"),
    (b"\t", b"\x01"),
    (b"a\tb\tc", b"a\x01b\x01c"),    # every tab a separator more
    (b"\x00b", b""),                 # a text ends at its zero byte
])
def test_field_3_takes_every_separator_its_tabs_made(rl, text3, field3):
    fields = rl.AnalyseData2(transaction([b"T1", b"T2", text3, b"T4", b"T5"])).fields
    assert fields.text3 == field3
    assert (fields.text1, fields.text2, fields.text4, fields.text5) == (b"T1", b"T2", b"T4", b"T5")
    assert fields.date == b"2017-07-13 09:05:00"


def test_analyse_data2_layout_0_and_empty_texts(rl):
    record = bytes([0x01, 0x2A, 0x22, 0x00, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0x00, 0x05,
                    0x21, 0x01, 0x02, 0x03, 0x04, 0x05, 0, 0, 0, 0x64, 0xFF, 0xFF, 0xFF, 0xFF])
    decoded = rl.AnalyseData2(record, layout=0)
    assert decoded.head == bytes([0xFD, 0xFA, 0x22, 0x01])
    assert decoded.fields[:5] == (b"  ", b"", b"\x01\x01", b"", b"")
    assert decoded.fields[5:] == (b"       -0.01", b"        1.00", b"3", b"34", b"5",
                                  b"2021-01-02 03:04:05")


def test_the_longest_transaction_texts_are_split_whole(rl):
    record = bytearray(288)
    record[3] = 255
    record[4:10] = bytes([0xFF] * 6)
    record[11:13] = b"\xff\xff"  # record number 65535
    for i in range(27, 288):
        record[i] = ord("a") + i % 26
    fields = rl.AnalyseData2(bytes(record)).fields
    assert [len(f) for f in fields[:5]] == [63, 63, 63, 31, 40]
    assert len(fields.raw()) == 324


def test_k8_and_t4_are_one_decoder_of_fifteen_fields(rl):
    record = bytes([0x01, 0x2A, 0x00, 0x42, 0x03, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x09,
                    0x01, 0x00, 0x00, 0x07, 0x21, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x96, 0xFF, 0xFF, 0xFF, 0x38]) + b"T1T2HEAD\tTAILE"
    expected = retaillink.K8Fields(b"T1", b"T2", b"\x01\x01", b"", b"", b"", b"HEAD", b"E",
                                   b"       -2.00", b"        1.50", b"3", b"66", b"7",
                                   b"2021-01-02 03:04:05", b"TAIL")
    for name in ("AnalyseDataK8", "AnalyseDataT4"):
        decoded = getattr(rl, name)(record)
        assert decoded.fields == expected
        assert decoded.head == bytes([0xFD, 0xFA, 0x42, 0x01])


def test_analyse_data_525_bounds_the_tail_by_the_records_length(rl):
    record = bytes([0x01, 0x20, 0x00, 0x10, 20, 0xA3, 20, 0x00, 0x00, 0x05, 0xDC, 0x01, 0x02]) \
        + b"AB\x00CD\x00E" + bytes(6) + b"TAIL\x55\x66"
    expected = retaillink.Model525Fields(b"AB", b"CD", b"TAIL", b"        1.50", b"3", b"16",
                                         b"258", b"Y")
    decoded = rl.AnalyseData525(record)  # the length of the bytes given: 32
    assert decoded.head is None
    assert decoded.fields == expected
    assert rl.AnalyseData525(record, 30).fields.tail_text == b"TA"
    assert rl.AnalyseData525(record, 28).fields.tail_text == b""
    assert rl.AnalyseData525(retaillink.Record(32, record)).fields == expected


QUERY = bytes([0x01, 0x07, 0x05, 0x00, 0x09])


@pytest.mark.parametrize("record, fields", [
    (QUERY + bytes([1, 3]), (b"", b"", b"", b"1", b"1", b"5", b"3", b"", b"", b"")),
    # Texts 1 to 3 keep every byte, zero bytes included.
    (QUERY + bytes([2, 6, 0x21, 3]) + b"A\x00B",
     (b"A\x00B", b"", b"", b"2", b"33", b"5", b"6", b"", b"", b"")),
    (QUERY + bytes([16, 3, 0x2A, 3, 2, 2]) + b"\x00\x00\x00" + b"\x00X" + b"Y\x00",
     (b"\x00\x00\x00", b"\x00X", b"Y\x00", b"16", b"42", b"5", b"3", b"", b"", b"")),
    (QUERY + bytes([16, 3, 0x2A, 50, 2, 1]) + b"x" * 50 + b"BC" + b"D",
     (b"x" * 40, b"BC", b"D", b"16", b"42", b"5", b"3", b"", b"", b"")),
    (QUERY + bytes([3, 0]) + bytes([0x17, 0x05, 0x03, 0x09, 0x30, 0x00]) + bytes(6)
     + bytes([8, 2]) + b"ab",
     (b"ab", b"", b"", b"3", b"8", b"5", b"0", b"2017-05-03 09:30:00", b"2000-00-00 00:00:00",
      b"")),
    # Kind 19: text 4 first, cut at its zero byte; text 1 over 64 counts as 0
    # and takes no byte.
    (QUERY + bytes([19, 0, 7, 4, 70, 1]) + b"K\x00EY" + b"Z",
     (b"", b"Z", b"", b"19", b"7", b"5", b"0", b"", b"", b"K")),
])
def test_analyse_query_data_gives_ten_fields(rl, record, fields):
    decoded = rl.AnalyseQueryData(record)
    assert decoded.fields == retaillink.QueryFields(*fields)
    assert decoded.head == bytes([0x01, 0x07, 0x05, 0x09])


def test_an_unknown_query_kind_raises_with_the_head(rl):
    with pytest.raises(retaillink.QueryKindError) as failure:
        rl.AnalyseQueryData(QUERY + bytes([7]))
    assert failure.value.code == -2
    assert failure.value.meaning.startswith("the query kind is not recognised")
    assert failure.value.head == bytes([0x01, 0x07, 0x05, 0x09])


def test_fields_as_text_in_code_page_936(rl):
    name = "苹果".encode("cp936")
    fields = rl.AnalyseData2(transaction([name, b"", b"", b"", b""])).fields
    assert fields.text1 == name
    assert fields.text().text1 == "苹果"
    assert fields.text().value1 == "       -1.00"
    # A text cut inside a double-byte character.
    cut = rl.AnalyseData2(transaction([name[:3], b"", b"", b"", b""])).fields
    assert cut.text().text1 == "苹\ufffd"
    with pytest.raises(UnicodeDecodeError):
        cut.text(errors="strict")
    assert rl.AnalyseData525(bytes([0, 0, 0, 0, 20, 0, 20]) + bytes(6) + name + b"\x00AB")\
        .text().area_text2 == "AB"  # bytes that are not printable ASCII are dropped


def test_decoders_read_short_records_as_zero_padded(rl):
    for name in ("AnalyseData2", "AnalyseDataK8"):
        fields = getattr(rl, name)(b"\x01").fields
        assert fields.text1 == b"  " and fields.date == b"2000-00-00 00:00:00"
    assert rl.AnalyseData525(b"").fields.flag == b"N"
    with pytest.raises(retaillink.QueryKindError):
        rl.AnalyseQueryData(b"")


def test_decoders_take_a_record_as_a_listener_left_it(rl, device):
    from session import SAMPLE
    rl.AttemptConnection()
    device.push(SAMPLE)
    decoded = rl.AnalyseData2(rl.Listener2())
    assert decoded.text()[:5] == ("1001", "Apple Gala", "kg", "L2301", "scale 1")


@pytest.mark.parametrize("frame, kind", [
    (b"", 245), (b"\xfd\xfa", 245), (b"\x01\x00\x03", 131), (b"\x00\x00\x93", 19),
    (b"\xfd\x00\x93", 19), (b"\xfd\xfc\xff", 255), (b"\xfd\xfc\x00", 0), (b"\xfd\xfc\x04", 4),
    (bytes.fromhex("fdfa000601000007"), 65), (bytes.fromhex("fdfa00061400001a"), 84),
    (bytes.fromhex("fdfa000601000008"), 254), (bytes.fromhex("fdfa00200100000000"), 254),
    (bytes.fromhex("fdfa00060100"), 245),
])
def test_check_data_gives_the_frames_kind(rl, frame, kind):
    assert rl.CheckData(frame) == kind
    assert rl.CheckData(bytearray(frame)) == kind
    assert retaillink.meaning("CheckData", kind) == retaillink.CODES["CheckData"][kind]


def test_the_open_and_close_codes(rl, device):
    assert rl.GetOpenCode() == b"\xfd\xfc\xff"
    assert rl.GetCloseCode() == b"\xfd\xfc\x00"
    assert rl.CheckData(rl.GetOpenCode()) == 255
    assert device.trace() == []
