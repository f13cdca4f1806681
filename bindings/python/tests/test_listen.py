"""Listening on a Device: the four listeners, records with continuations
fed through the VirtualDevice, their acknowledgements, the time-out as a
TimeoutError, and the records() iterator."""
import threading

import pytest

import retaillink
from conftest import report

SALE = bytes.fromhex("003101040a0205070000072612051030000000015d000001b4313030314170706c652047"
                     "616c616b674c323330317363616c652031")


def acknowledgements(virtual):
    return [line for line in virtual.trace() if line.startswith("out ")]


@pytest.mark.parametrize("listener, acknowledged", [
    ("usbcmd", None),
    ("2", (2, 3, 11, 12)),
    ("3t", (2, 3, 30, 31)),
    ("pos", (2, 3, 40, 41)),
])
def test_each_listener_reads_a_record_and_acknowledges_it_with_its_bytes(till, virtual,
                                                                         listener, acknowledged):
    virtual.feed(SALE)
    record = till.listen(listener, position=40)
    assert (record.listener, record.length) == (listener, 2 + len(SALE))
    assert record.buffer[:2] == bytes([1, len(SALE)]) and record.buffer[2:2 + len(SALE)] == SALE
    expected = [] if acknowledged is None else \
        [report(2, 4, *(record.buffer[i] for i in acknowledged))]
    assert acknowledgements(virtual) == expected


def test_a_long_record_arrives_in_continuations(till, virtual):
    record = bytes(range(100))
    virtual.feed(record)
    assert len(virtual.pending_input()) == 2
    got = till.listen("2")
    # 58 bytes and the marker, then 42: the marker counts in the length.
    assert got.length == 2 + 59 + 42
    assert got.buffer[2:102] == record


def test_no_record_within_the_time_is_a_timeout_error(till, virtual):
    with pytest.raises(TimeoutError) as failure:
        till.listen("2", timeout=3)
    assert isinstance(failure.value, retaillink.RecordTimeoutError)
    assert failure.value.status == -9 and "3 s" in str(failure.value)
    # A read a second: three reads, nothing acknowledged.
    assert virtual.trace()[2:] == ["in fail"] * 3
    virtual.clear_trace()
    with pytest.raises(TimeoutError):
        till.listen("2", timeout=0)
    assert virtual.trace() == ["in fail"]


def test_a_record_after_failed_reads_is_read_within_the_time(till, virtual):
    virtual.push_failure(2)
    virtual.feed(SALE)
    assert till.listen("2", timeout=3).length == 2 + len(SALE)


@pytest.mark.parametrize("listener, position, timeout", [
    ("4", 0, 1.0), ("pos", -1, 1.0), ("pos", 1800, 1.0), ("2", 0, -1.0), ("2", 0, float("nan")),
])
def test_arguments_out_of_their_range_are_value_errors(till, virtual, listener, position,
                                                       timeout):
    with pytest.raises(ValueError):
        till.listen(listener, timeout, position=position)
    assert virtual.trace()[2:] == []


@pytest.mark.parametrize("cancel_at, reads", [(1, 0), (2, 1), (4, 3)])
def test_listening_progress_and_cancel(till, virtual, cancel_at, reads):
    steps = []
    virtual.feed(SALE)
    till.listen("2", progress=steps.append)
    assert steps[0].phase == "listening" and steps[0].unit == "tries"
    stop = threading.Event()
    announced = []

    def press_cancel(step):
        announced.append(step)
        if step.phase == "listening" and len(announced) == cancel_at:
            stop.set()

    virtual.clear_trace()
    with pytest.raises(retaillink.CancelledError):
        till.listen("2", timeout=5, progress=press_cancel, cancel=stop)
    # Cancelled at the announcement of a read: that one and none after it
    # is made.
    assert virtual.trace() == ["in fail"] * reads


def test_records_iterates_decoded_records_until_none_comes(till, virtual):
    second = bytearray(SALE)
    second[10] = 8  # record number 8
    virtual.feed(SALE, bytes(second), SALE)
    sales = list(till.records("2", count=2))
    assert [type(s) for s in sales] == [retaillink.Transaction] * 2
    assert [s.record_number for s in sales] == [7, 8]
    rest = list(till.records("2", kind="raw"))
    assert len(rest) == 1 and isinstance(rest[0], retaillink.Record)
    assert list(till.records("2")) == []
    with pytest.raises(ValueError):
        list(till.records("2", kind="sale"))


def test_records_stops_once_cancel_is_set(till, virtual):
    virtual.feed(SALE, SALE, SALE)
    stop = threading.Event()
    taken = []
    for sale in till.records("2", cancel=stop):
        taken.append(sale)
        stop.set()
    assert len(taken) == 1
    assert len(virtual.pending_input()) == 2


@pytest.mark.parametrize("record, length, counts", [
    (b"\x01" * 58, 61, [58]),
    (b"\x01" * 59, 61, [59]),
    (b"\x01" * 58 + b"\xf0", 61, [59, 1]),  # a last byte 0xF0 would read as a marker
    (b"\x01" * 117, 64, [59, 59]),
    (b"\x01" * 1799, 61, [59] * 31),
])
def test_input_reports_cut_a_record_as_the_device_sends_it(record, length, counts):
    cut = retaillink.input_reports(record, length)
    assert [r[1] for r in cut] == counts
    assert all(len(r) == length and r[0] == 1 for r in cut)
    # Every report another follows carries 58 bytes and the marker.
    assert all(r[60] == 0xF0 for r in cut[:-1])
    assert b"".join(r[2:60] for r in cut[:-1]) + cut[-1][2:2 + cut[-1][1]] == record


@pytest.mark.parametrize("record, length", [(b"", 61), (b"\x01" * 1800, 61), (b"\x01", 101)])
def test_input_reports_refuse_what_no_listener_reads(record, length):
    with pytest.raises(ValueError):
        retaillink.input_reports(record, length)


def test_records_are_fed_at_the_devices_input_report_length(till, virtual):
    virtual.set_input_length(64)
    record = bytes(range(117))
    virtual.feed(record)
    assert [len(line) for line in virtual.pending_input()] == [128, 128]
    got = till.listen("2")
    assert got.buffer[2:119] == record and got.length == 2 + 59 + 59


def test_what_the_virtual_device_cannot_write_is_in_its_errors(till, virtual, tmp_path):
    # A file where the folder of received files should be.
    with open(virtual.path("received"), "w") as f:
        f.write("in the way")
    blob = tmp_path / "blob.bin"
    blob.write_bytes(b"x" * 100)
    assert till.send_file(blob, 9).complete  # the device cannot tell the library
    assert len(virtual.errors()) == 1 and "received" in virtual.errors()[0]
    assert virtual.received_files() == []
