"""The device's side of a whole exchange, scripted by the virtual device's
scenario: an end-of-day upload (the device pushes five sales, each once the
one before is acknowledged), the same from the ready scenario file, and a
goods download the device is unplugged in, with what it received; a goods
query answered with its answer block, and a stall in the middle of a
record that only the POS listener waits out."""
import os
import shutil
from decimal import Decimal

import pytest

import retaillink
from conftest import EXAMPLES
from retaillink import when


def sale(n):
    """Transaction n of goods 4711, layout 1, on 2026-12-31 18:30:0n."""
    return bytes([0x00, 0x35, 0xA7, 5, 4, 3, 2, 4, 0, 0x00, n, 0x26, 0x12, 0x31, 0x18, 0x30, n,
                  0, 0, 4, 0xD2, 0, 0, 0, n]) + b"GOODS4711a\tbKGno e"


def upload_the_day(virtual):
    with retaillink.Device(virtual) as till:
        till.upload(3)
        return list(till.records("2"))


def check_the_day(virtual, sales):
    assert [s.record_number for s in sales] == [1, 2, 3, 4, 5]
    assert {(s.text1, s.text2, s.value1) for s in sales} == {("GOODS", "4711",
                                                               Decimal("12.34"))}
    acks = [line[4:16] for line in virtual.trace() if line.startswith("out 0204")]
    assert acks == [f"0204003500{n:02x}" for n in range(1, 6)]
    assert virtual.pending_input() == [] and virtual.errors() == []


def test_an_end_of_day_upload_plays_against_the_scenario(virtual):
    virtual.set_scenario(when("command 3").queue(sale(1)),
                         *[when(f"ack {n}").queue(sale(n + 1)) for n in range(1, 5)],
                         when("ack 5").end())
    check_the_day(virtual, upload_the_day(virtual))
    # The scenario has ended: a second upload brings nothing.
    assert upload_the_day(virtual) == []
    # From its start again, it plays the day once more.
    virtual.restart_scenario()
    virtual.clear_trace()
    check_the_day(virtual, upload_the_day(virtual))


def test_the_ready_end_of_day_scenario_is_the_same_upload(virtual):
    virtual.play(os.path.join(EXAMPLES, "scenarios", "end-of-day-upload.scenario"))
    check_the_day(virtual, upload_the_day(virtual))


def test_a_goods_download_the_device_is_unplugged_in(virtual, tmp_path):
    virtual.play(os.path.join(EXAMPLES, "scenarios", "goods-download-unplugged.scenario"))
    goods = tmp_path / "goods.txt"
    shutil.copy(os.path.join(EXAMPLES, "goods.txt"), goods)
    with retaillink.Device(virtual) as till:
        with pytest.raises(retaillink.NotTakenError):
            till.import_goods(goods)
        # Unplugged: it is counted 0 until reads have waited out 3 s.
        with pytest.raises(retaillink.NoDeviceError):
            till.connect()
    [received] = virtual.received_files()
    assert received.code == 1
    assert received.data == (tmp_path / "goods.txtG").read_bytes()[:177]


def test_the_ready_goods_query_is_answered_and_the_sale_follows(virtual):
    virtual.play(os.path.join(EXAMPLES, "scenarios", "goods-query.scenario"))
    with retaillink.Device(virtual) as till:
        [query] = list(till.records("2", kind="query", count=1))
        assert (query.text1, query.kind) == ("4711", 2)
        # Until the answer block has come, the device pushes nothing more.
        assert list(till.records("2", count=1)) == []
        till.send_block(retaillink.encode_goods(text1=query.text1, text3="GOODS",
                                                value1=Decimal("12.34")))
        [sold] = list(till.records("2", count=1))
    assert (sold.text1, sold.text2, sold.value1) == ("GOODS", "4711", Decimal("12.34"))
    assert virtual.errors() == []


def test_the_ready_listener_stall_is_waited_out_by_the_pos_listener_only(virtual, tmp_path):
    scenario = os.path.join(EXAMPLES, "scenarios", "listener-stall.scenario")
    virtual.play(scenario)
    with retaillink.Device(virtual) as till:
        record = till.listen("pos", position=10)
    assert record.length == 154
    assert record.buffer[:8] == bytes.fromhex("013b0035a7101112")
    assert sum(1 for line in virtual.trace() if line == "in fail") == 12
    # Listener 2 gives up on the continuations after its ten reads.
    other = retaillink.VirtualDevice(tmp_path / "other")
    other.play(scenario)
    with retaillink.Device(other) as till:
        with pytest.raises(retaillink.RecordTimeoutError):
            till.listen("2")
    assert sum(1 for line in other.trace() if line == "in fail") == 10


def test_a_scenario_that_cannot_be_read_is_an_errors_line_and_no_device(virtual):
    virtual.set_scenario(when("open").end(), "when ack then dance")
    with pytest.raises(retaillink.NoDeviceError):
        retaillink.Device(virtual)
    assert virtual.errors() == ['cannot read scenario: line 2: unknown action "dance" (queue, '
                                'queue-file, input, refuse, stall, detach, open-status or end)']
    with pytest.raises(ValueError):
        virtual.set_scenario("when open then end\nwhen ack then end")
    with pytest.raises(ValueError):
        when("open\nwhen ack")
