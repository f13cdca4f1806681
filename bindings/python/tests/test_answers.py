"""The answer encoders: the block each writes, from str or bytes texts and
amounts."""
import decimal

import pytest


def test_return_goods_info_blocks(rl, device):
    assert rl.ReturnGoodsInfo() == bytes(14)
    assert rl.ReturnGoodsInfo("ABC", "", "XY", "", "19.99", "") == bytes.fromhex(
        "0603" "000007cf" "00000000" "00000000" "41424320070058" "5900")
    # value3 comes before value1 and value2, as in the header.
    assert rl.ReturnGoodsInfo(value3="1", value1="2", value2="3")[2:14] == bytes.fromhex(
        "000000c8" "0000012c" "00000064")
    assert device.trace() == []


def test_return_goods_info3_and_return_lot_info2_blocks(rl):
    assert rl.ReturnGoodsInfo3(text4="B") == bytes([0, 0, 4, 0, 0]) + bytes(16) + b" \x07B\x00"
    assert rl.ReturnGoodsInfo3("N", "", "A", "B", "Q", "4", "1.15", "-2.5", "1e2", 300) == \
        bytes.fromhex("020005022c" "00000073" "ffffff06" "00002710" "00000190"
                      "4e00" "41200742" "00" "5100")
    assert rl.ReturnLotInfo2("L1", "", "X", "1.5") == bytes.fromhex("01000000964c31090958")
    assert rl.ReturnLotInfo2() == bytes(5) + b"\t\t"


def test_texts_may_be_str_in_code_page_936_or_bytes(rl):
    name = "苹果"
    assert rl.ReturnLotInfo2(name, "", "") == rl.ReturnLotInfo2(name.encode("cp936"), b"", b"")
    assert rl.ReturnLotInfo2(name)[5:9] == name.encode("cp936")
    assert rl.ReturnLotInfo2(name, text_encoding="utf-8")[5:11] == name.encode("utf-8")
    # The old name of the argument still works, and says it has a new one.
    with pytest.warns(DeprecationWarning, match="text_encoding="):
        assert rl.ReturnLotInfo2(name, encoding="utf-8")[5:11] == name.encode("utf-8")
    with pytest.raises(UnicodeEncodeError):
        rl.ReturnLotInfo2("\u00e9\u0301\U0001f34e")  # no such characters in code page 936


@pytest.mark.parametrize("amount, hundredths", [
    ("19.99", 1999), (b"1.999", 199), ("-1.15", -115), ("1e2", 10000), (" 3.5xyz", 350),
    ("", 0), ("0x10", 0), ("nan", 0), (12, 1200), (decimal.Decimal("2.50"), 250),
    (2 ** 32 / 100, 0),
])
def test_amounts_are_decimal_texts_or_numbers(rl, amount, hundredths):
    block = rl.ReturnLotInfo2(value1=amount)
    assert int.from_bytes(block[1:5], "big", signed=True) == hundredths


@pytest.mark.parametrize("call", [
    lambda rl: rl.ReturnGoodsInfo("A\0B"),
    lambda rl: rl.ReturnGoodsInfo3(text5=b"\0"),
    lambda rl: rl.ReturnLotInfo2(value1="1\0"),
])
def test_a_text_with_a_zero_byte_is_refused(rl, call):
    with pytest.raises(ValueError, match="zero byte"):
        call(rl)


def test_long_texts_get_a_block_of_their_size(rl):
    text = "x" * 300
    block = rl.ReturnGoodsInfo(text, text, text)
    assert len(block) == 14 + 603 + 301
    assert block[0] == 603 % 256 and block[1] == 301 % 256
    assert len(rl.ReturnGoodsInfo3(text, text, text, text, text)) == 21 + 301 * 3 + 603
