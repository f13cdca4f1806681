"""The listeners: the record and its length, the acknowledgement, and
NoRecordError when no record came."""
import pytest

import retaillink
from conftest import report
from session import SAMPLE


@pytest.mark.parametrize("name, args, acknowledged", [
    ("ListenerUSBCMD", (), None),
    ("Listener2", (), (11, 12)),
    ("Listener3t", (), (30, 31)),
    ("ListenerPOS", (5,), (5, 6)),
])
def test_a_listener_returns_the_record_and_acknowledges_it(rl, device, name, args,
                                                            acknowledged):
    rl.AttemptConnection()
    device.push(SAMPLE)
    device.clear_trace()
    record = getattr(rl, name)(*args)
    assert isinstance(record, retaillink.Record)
    assert record.length == 55
    size = 1801 if name == "ListenerPOS" else 119
    assert record.buffer == SAMPLE + bytes(size - len(SAMPLE))
    sent = [line for line in device.trace() if line.startswith("out ")]
    if acknowledged is None:
        assert sent == []
    else:
        buffer = record.buffer
        assert sent == [report(2, 4, buffer[2], buffer[3], *(buffer[i] for i in acknowledged))]


def test_listener_pos_joins_every_continuation(rl, device):
    rl.AttemptConnection()
    device.push(bytes([1, 59]) + bytes(range(58)) + b"\xf0",
                bytes([1, 59]) + bytes(range(100, 158)) + b"\xf0",
                bytes([1, 3]) + b"xyz")
    record = rl.ListenerPOS(40)
    assert record.length == 2 + 59 + 59 + 3
    assert record.buffer[:60 + 58 + 3] == \
        bytes([1, 59]) + bytes(range(58)) + bytes(range(100, 158)) + b"xyz"


@pytest.mark.parametrize("name, args", [
    ("ListenerUSBCMD", ()), ("Listener2", ()), ("Listener3t", ()), ("ListenerPOS", (0,)),
])
def test_no_record_raises_and_nothing_is_acknowledged(rl, device, name, args):
    rl.AttemptConnection()
    device.push_failure()
    device.push(bytes([2, 5]) + b"hello")  # report id 2: no first report
    for _ in range(2):
        device.clear_trace()
        with pytest.raises(retaillink.NoRecordError) as failure:
            getattr(rl, name)(*args)
        assert failure.value.code == -1
        assert failure.value.family == "Listener..."
        assert failure.value.meaning.startswith("no record")
        assert not any(line.startswith("out ") for line in device.trace())
    assert failure.value.buffer[:7] == bytes([2, 5]) + b"hello"


@pytest.mark.parametrize("position", [-1, 1800, 5000])
def test_listener_pos_refuses_a_position_outside_its_buffer(rl, device, position):
    rl.AttemptConnection()
    device.push(SAMPLE)
    with pytest.raises(ValueError, match="outside the listener's buffer"):
        rl.ListenerPOS(position)
    assert device.pending_input() == [SAMPLE.hex()]
    assert rl.ListenerPOS(1799).length == 55
