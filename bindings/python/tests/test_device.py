"""Devices on the host API: listing them, opening one by each of its names,
what opening and closing do, and the exceptions of each failure."""
import gc
import os
import threading

import pytest

import retaillink


def test_a_device_opens_as_a_context_manager_and_closes_once(virtual):
    with retaillink.Device(virtual.device) as till:
        assert till.name == virtual.device
        assert till.connected and not till.closed
        assert repr(till) == f"<retaillink.Device {virtual.device!r}>"
    assert till.closed and not till.connected
    till.close()  # again: nothing
    assert virtual.trace() == ["count 1", "open 0", "close 0"]
    with pytest.raises(ValueError, match="closed"):
        till.connect()


def test_a_device_nobody_closes_is_closed_when_it_is_collected(virtual):
    till = retaillink.Device(virtual)
    del till
    gc.collect()
    assert virtual.trace() == ["count 1", "open 0", "close 0"]


def test_a_device_made_without_connecting_opens_when_asked(virtual):
    virtual.set_attached(0)  # not plugged in yet
    with retaillink.Device(virtual, connect=False) as till:
        assert not till.connected and virtual.trace() == []
        with pytest.raises(retaillink.NoDeviceError):
            till.connect()
        virtual.set_attached(1)
        till.connect()
        assert till.connected
    assert virtual.trace()[-3:] == ["count 1", "open 0", "close 0"]


def test_connect_reopens_and_disconnect_closes(till, virtual):
    till.disconnect()
    assert not till.connected
    till.disconnect()  # not open: still fine (the device answers status 1)
    till.connect()
    assert till.connected
    assert virtual.trace() == ["count 1", "open 0", "close 0", "close 1", "count 1", "open 0"]


def test_the_trace_is_the_one_named_or_none(virtual, tmp_path):
    elsewhere = tmp_path / "link.trace"
    with retaillink.Device(virtual, trace=elsewhere):
        pass
    assert elsewhere.read_text().splitlines() == ["count 1", "open 0", "close 0"]
    with retaillink.Device(virtual, trace=""):
        pass
    assert virtual.trace() == []


@pytest.mark.parametrize("setup, error, builtin, words", [
    (lambda v: v.set_attached(0), retaillink.NoDeviceError, None, "no device"),
    (lambda v: v.set_attached(2), retaillink.SeveralDevicesError, None, "2"),
    (lambda v: v.set_open_status(5), retaillink.OpenFailedError, None, "status 5"),
])
def test_a_device_that_cannot_be_opened_says_why(virtual, setup, error, builtin, words):
    setup(virtual)
    with pytest.raises(error) as failure:
        retaillink.Device(virtual)
    e = failure.value
    assert isinstance(e, retaillink.RetailLinkError)
    assert e.status < 0 and e.status_text and words in e.reason and str(e) == e.reason
    assert virtual.device[len("virtual:"):] in e.reason


def test_a_name_the_library_does_not_know_is_a_value_error():
    with pytest.raises(ValueError) as failure:
        retaillink.Device("serial:42")
    assert isinstance(failure.value, retaillink.BadInputError)
    assert "serial:42" in str(failure.value)


def test_without_a_name_the_environment_names_the_device(virtual, monkeypatch):
    monkeypatch.setenv("RETAILLINK_DEVICE", virtual.device)
    with retaillink.Device() as till:
        assert till.name == virtual.device


def test_a_virtual_bus_lists_its_devices_and_opens_one_by_path_or_serial(tmp_path):
    bus = retaillink.VirtualBus(tmp_path / "bus")
    first = bus.add("till-1", serial="A-100")
    second = bus.add("till-2", serial="A-200")
    unplugged = bus.add("till-3", serial="A-300")
    unplugged.set_attached(0)
    second.set_open_status(1)
    listed = retaillink.devices(bus.bus)
    assert [(d.device, d.serial, d.can_open) for d in listed] == [
        (first.device, "A-100", True), (second.device, "A-200", False)]
    assert listed[0].path == first.folder and listed[0].interface_number is None
    assert (listed[0].vendor_id, listed[0].product_id) == (0x10C4, 0x8258)
    with retaillink.Device(bus.by_serial("A-100")) as till:
        assert till.name == first.device
    with pytest.raises(retaillink.NoDeviceError):
        retaillink.Device(bus.by_serial("B-1"))
    second.set_serial("A-100")
    with pytest.raises(retaillink.SeveralDevicesError):
        retaillink.Device(bus.by_serial("A-100"))


def test_listing_a_bus_the_library_does_not_know_is_a_value_error():
    with pytest.raises(ValueError):
        retaillink.devices("usb")


def test_the_system_hid_bus_lists_what_is_attached():
    # Whatever the machine has: a list of devices with the library's ids.
    for info in retaillink.devices():
        assert (info.vendor_id, info.product_id) == (0x10C4, 0x8258)
        assert info.device.startswith("hid:")


def test_the_version_is_the_packages():
    assert retaillink.version() == retaillink.__version__


def test_one_device_serves_one_call_at_a_time(till, virtual, tmp_path):
    """A call back into the device from its own progress callable finds it
    busy: BusyError, a RuntimeError; the outer call goes on."""
    seen = []

    def progress(step):
        if not seen:
            try:
                till.upload(3)
            except RuntimeError as e:
                seen.append(e)

    till.upload(3, progress=progress)
    assert isinstance(seen[0], retaillink.BusyError)
    assert seen[0].status == -11


def test_a_device_in_use_is_not_closed_under_its_call(till, virtual):
    refused = []

    def progress(step):
        if not refused:
            try:
                till.close()
            except retaillink.BusyError as e:
                refused.append(e)

    till.upload(3, progress=progress)
    assert refused and not till.closed and till.connected
    till.close()
    assert till.closed and virtual.trace()[-1] == "close 0"


def test_two_devices_work_at_once_from_two_threads(tmp_path):
    block = bytes(range(256)) * 8
    devices = [retaillink.VirtualDevice(tmp_path / f"till-{i}") for i in range(2)]
    results = {}

    def send(i):
        with retaillink.Device(devices[i]) as till:
            results[i] = [till.send_block(block) for _ in range(5)]

    threads = [threading.Thread(target=send, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, device in enumerate(devices):
        assert all(r.complete and r.bytes == len(block) for r in results[i])
        assert len([line for line in device.trace() if line.startswith("out ")]) == \
            5 * ((len(block) + 58) // 59)


def test_reset_gives_back_a_device_that_does_what_a_fresh_one_does(virtual, tmp_path):
    virtual.set_serial("A-100")
    (tmp_path / "data.bin").write_bytes(b"x" * 70)
    with retaillink.Device(virtual) as till:
        till.send_file(tmp_path / "data.bin", 9)
    virtual.set_attached(0)
    virtual.set_open_status(5)
    virtual.set_input_length(70)
    virtual.set_takes(0)
    virtual.feed(b"\x00\x31" * 10)
    virtual.push_failure()
    assert virtual.received_files() and virtual.pending_input()
    virtual.reset()
    assert (virtual.trace(), virtual.received_files(), virtual.pending_input()) == ([], [], [])
    assert (virtual.input_length(), virtual.takes()) == (61, None)
    assert [name for name in virtual.SETTINGS if os.path.exists(virtual.path(name))] == []
    with retaillink.Device(f"virtual:serial=A-100@{tmp_path}") as till:  # the serial stays
        assert till.send_block(bytes(70)).complete
        with pytest.raises(retaillink.RecordTimeoutError):
            till.listen("2", timeout=0)
    assert virtual.trace()[:2] == ["count 1", "open 0"]
