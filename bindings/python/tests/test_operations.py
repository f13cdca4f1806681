"""Command reports and transfers on a Device: the reports and pauses the
device gets, what the device took (Transfer), their failures as
exceptions, and progress and cancel."""
import threading

import pytest

import retaillink
from conftest import report


def sent(virtual):
    """The trace since the device was opened."""
    return virtual.trace()[2:]


def data_reports(data):
    """The data reports of a block: report id 2, the count, at most 59 bytes."""
    return [report(2, len(data[i:i + 59]), *data[i:i + 59]) for i in range(0, len(data), 59)]


@pytest.fixture
def blob(tmp_path):
    path = tmp_path / "blob.bin"
    path.write_bytes(bytes(i * 7 % 251 for i in range(5000)))
    return path


def test_download_data_announces_a_length_once(till, virtual):
    assert till.download_data(1000, 6) == retaillink.Transfer(1, 1, 0, 0, False)
    assert sent(virtual) == [report(4, 6, 0, 0, 3, 0xE8), "sleep 200"]


def test_announce_file_and_upload_send_their_command_three_times(till, virtual, blob):
    assert till.announce_file(blob, 9).reports == 3
    assert till.upload(3) == retaillink.Transfer(3, 3, 0, 0, False)
    assert sent(virtual) == [report(4, 9, 0, 0, 0x13, 0x88), "sleep 200"] * 3 + \
        [report(4, 3, 0, 0, 0, 0), "sleep 200"] * 3


def test_send_block_and_transfer_file_send_data_reports(till, virtual, blob):
    block = b"answer\x00block" * 10
    assert till.send_block(block) == retaillink.Transfer(3, 3, len(block), len(block), False)
    assert sent(virtual) == data_reports(block)
    virtual.clear_trace()
    data = blob.read_bytes()
    result = till.transfer_file(str(blob))
    assert (result.bytes, result.bytes_total, result.complete) == (5000, 5000, True)
    # Each 4096-byte chunk is a block of its own, 100 ms after each.
    assert virtual.trace() == data_reports(data[:4096]) + ["sleep 100"] + \
        data_reports(data[4096:]) + ["sleep 100"]


def test_send_file_announces_pauses_and_sends_as_an_import_does(till, virtual, blob):
    result = till.send_file(blob, 9)
    assert result.complete and result.reports == 3 + 70 + 16
    assert [name for name, _ in virtual.received()] == ["0001-c09.bin"]
    assert virtual.received_files()[0].data == blob.read_bytes()
    assert virtual.received_files()[0].code == 9
    assert sent(virtual)[:7] == [report(4, 9, 0, 0, 0x13, 0x88), "sleep 200"] * 3 + ["sleep 500"]


@pytest.mark.parametrize("call, error, builtin", [
    (lambda d, f: d.download_data(0, 6), retaillink.BadInputError, ValueError),
    (lambda d, f: d.announce_file(f / "none.bin", 9), retaillink.FileMissingError,
     FileNotFoundError),
    (lambda d, f: d.announce_file(f / "empty.bin", 9), retaillink.BadInputError, ValueError),
    (lambda d, f: d.transfer_file(f / "none.bin"), retaillink.FileMissingError,
     FileNotFoundError),
    (lambda d, f: d.send_file(f / "none.bin", 9), retaillink.FileMissingError,
     FileNotFoundError),
    (lambda d, f: d.send_file(f, 9), retaillink.FileError, OSError),  # a folder
])
def test_a_failure_raises_its_kind_and_sends_nothing(till, virtual, tmp_path, call, error,
                                                     builtin):
    (tmp_path / "empty.bin").write_bytes(b"")
    with pytest.raises(builtin) as failure:
        call(till, tmp_path)
    e = failure.value
    assert type(e) is error and e.status < 0 and e.reason and str(e) == e.reason
    assert sent(virtual) == []
    if isinstance(e, OSError):
        assert e.errno and e.filename.startswith(str(tmp_path))
        assert e.reason.startswith(e.filename)


def test_arguments_python_cannot_pass_are_value_errors(till):
    with pytest.raises(ValueError):
        till.download_data(2 ** 32, 6)
    with pytest.raises(ValueError, match="zero byte"):
        till.send_file("blob\x00.bin", 9)


def test_progress_follows_every_step_with_the_pacing_ahead(till, blob):
    steps = []
    till.send_file(blob, 9, progress=steps.append)
    phases = [s.phase for s in steps]
    assert phases[0] == "announcing" and phases[-1] == "pausing"
    assert set(phases) == {"announcing", "pausing", "sending"}
    sending = [s for s in steps if s.phase == "sending"]
    assert sending[-1].done == sending[-1].total == 5000
    assert all(s.file == str(blob) for s in sending)
    assert [s.done for s in sending] == sorted(s.done for s in sending)
    # The pauses still ahead: 3 x 200 + 500 + 2 x 100 ms at the start, none
    # at the end, never growing.
    assert steps[0].pacing_ms == 1300 and steps[-1].pacing_ms == 0
    assert all(a.pacing_ms >= b.pacing_ms for a, b in zip(steps, steps[1:]))
    assert sending[-1].fraction == 1.0


def test_a_cancel_set_before_the_call_stops_it_before_anything_is_sent(till, virtual, blob):
    stop = threading.Event()
    stop.set()
    with pytest.raises(retaillink.CancelledError) as failure:
        till.send_file(blob, 9, cancel=stop)
    assert failure.value.status == -5
    assert sent(virtual) == []


@pytest.mark.parametrize("raised", [KeyError("the window is gone"), KeyboardInterrupt()])
def test_an_exception_of_progress_stops_the_call_and_is_raised_once_it_returns(till, virtual,
                                                                            blob, raised):
    calls = []

    def progress(step):
        calls.append(step)
        raise raised

    with pytest.raises(type(raised)) as failure:
        till.send_file(blob, 9, progress=progress)
    assert failure.value is raised
    # After the first, progress is not called again, and the call stopped at
    # the stop point after the first report, not at its end.
    assert len(calls) == 1
    assert [line for line in sent(virtual) if line.startswith("out")] == \
        [report(4, 9, 0, 0, 0x13, 0x88)]


@pytest.mark.parametrize("takes, call, taken, refused", [
    # A block of 200 bytes is four data reports; the third is not taken.
    (2, lambda d, f: d.send_block(b"x" * 200), retaillink.Transfer(2, 4, 118, 200, True), 3),
    (1, lambda d, f: d.upload(3), retaillink.Transfer(1, 3, 0, 0, False), 2),
    (0, lambda d, f: d.download_data(10, 6), retaillink.Transfer(0, 1, 0, 0, False), 1),
    # Three command reports, then the eleventh of the file's 86 data reports.
    (13, lambda d, f: d.send_file(f, 9), retaillink.Transfer(13, 89, 590, 5000, True), 11),
    (40, lambda d, f: d.transfer_file(f), retaillink.Transfer(40, 86, 2360, 5000, True), 41),
])
def test_a_report_the_device_does_not_take_ends_the_call_there(till, virtual, blob, takes,
                                                               call, taken, refused):
    virtual.set_takes(takes)
    with pytest.raises(ConnectionError) as failure:
        call(till, blob)
    e = failure.value
    assert type(e) is retaillink.NotTakenError and e.status == -4
    assert e.transfer == taken
    assert f"did not take {'data' if taken.bytes_total else 'command'} report {refused} of" \
        in e.reason
    # The refused report is the last thing: no pause after it, nothing more sent.
    assert virtual.trace()[-1].startswith("out fail ")
    out = [line for line in virtual.trace() if line.startswith("out ")]
    assert len(out) == takes + 1 and not any(line.startswith("out fail") for line in out[:-1])


def test_a_cancel_set_while_sending_stops_before_the_next_report(till, virtual, blob):
    stop = threading.Event()
    steps = []

    def press_cancel(step):
        if step.phase == "sending":
            steps.append(step)
            if len(steps) == 5:
                stop.set()

    with pytest.raises(retaillink.CancelledError) as failure:
        till.send_file(blob, 9, progress=press_cancel, cancel=stop)
    e = failure.value
    # The three command reports and five data reports, and not the pause ahead.
    assert e.transfer == retaillink.Transfer(8, 89, 295, 5000, True)
    assert steps[-1].done == 295 and "cancelled while sending" in e.reason
    assert sent(virtual)[-6:] == ["sleep 500"] + data_reports(blob.read_bytes()[:5 * 59])
