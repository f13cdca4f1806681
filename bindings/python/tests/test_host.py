"""The host API from Python (retaillink.host), against the library the
package loads on virtual devices of each test's own."""
import os
import shutil
import threading

import pytest

from conftest import EXAMPLES

# The library is the one the package carries, or the build tree's, which
# conftest points the package at.
import retaillink  # noqa: E402
from retaillink import host  # noqa: E402


def virtual(folder, serial=None, **files):
    os.makedirs(folder, exist_ok=True)
    if serial is not None:
        files["serial"] = serial
    for name, text in files.items():
        with open(os.path.join(folder, name.replace("_", "-")), "w") as f:
            f.write(text)
    return "virtual:" + str(folder)


def test_the_version_is_the_package_s():
    assert host.version() == retaillink.__version__
    assert host.status_text(0) == "done"
    assert host.status_text(-1000) == "not a status of this library"


def test_devices_of_a_virtual_bus_open_by_serial_number(tmp_path):
    bus = tmp_path / "bus"
    virtual(bus / "a", serial="S-1")
    virtual(bus / "b", serial="S-2", open_status="4")
    devices = host.list_devices(f"virtual:{bus}")
    assert [d.serial for d in devices] == ["S-1", "S-2"]
    assert [d.can_open for d in devices] == [True, False]
    assert "status 4" in devices[1].reason
    with host.open(f"virtual:serial=S-1@{bus}", trace="") as device:
        assert device.name == devices[0].device
        assert device.connected


def test_a_failure_says_why(tmp_path):
    with pytest.raises(host.HostError) as raised:
        host.open(f"virtual:{tmp_path / 'missing'}")
    assert raised.value.name == "RL_NO_DEVICE"
    assert "is not a folder" in raised.value.words
    with pytest.raises(host.HostError) as raised:
        host.open("usb")
    assert raised.value.name == "RL_BAD_INPUT"


def test_an_import_with_its_progress(tmp_path):
    device = virtual(tmp_path / "device")
    goods = tmp_path / "device" / "goods.txt"
    shutil.copy(os.path.join(EXAMPLES, "goods.txt"), goods)
    events = []
    with host.open(device) as till:
        result = till.import_file("goods", goods, header=True, progress=events.append)
    assert result.lines == 11
    assert [f.letter for f in result.files] == ["G", "I", "L"]
    assert all(f.sent and f.transfer.bytes == f.size for f in result.files)
    received = sorted(os.listdir(tmp_path / "device" / "received"))
    assert received == ["0001-c01.bin", "0002-c04.bin", "0003-c05.bin"]
    phases = [e.phase for e in events]
    assert phases[0] == "reading" and "sending" in phases and "pausing" in phases
    assert events[0].pacing_ms is None  # not known while the list is read
    assert events[-1].pacing_ms == 0


def test_two_devices_at_once_from_two_threads(tmp_path):
    data = bytes(range(256)) * 40
    devices, sent = [], {}
    for name in ("one", "two"):
        devices.append(host.open(virtual(tmp_path / name), trace=""))
        (tmp_path / name / "data.bin").write_bytes(data)

    def send(device, name):
        sent[name] = device.send_file(tmp_path / name / "data.bin", 9)

    threads = [threading.Thread(target=send, args=(d, n)) for d, n in zip(devices, ("one", "two"))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for device in devices:
        device.close()
    for name in ("one", "two"):
        assert sent[name].bytes == len(data) and not sent[name].partial
        assert (tmp_path / name / "received" / "0001-c09.bin").read_bytes() == data


def test_a_device_made_before_it_is_attached(tmp_path):
    device = virtual(tmp_path / "device", attached="0")
    with host.create(device) as till:
        assert not till.connected
        with pytest.raises(host.HostError) as raised:
            till.connect()
        assert raised.value.name == "RL_NO_DEVICE"
        (tmp_path / "device" / "attached").write_text("1")
        till.connect()
        assert till.connected


def test_a_callback_s_exception_reaches_the_caller(tmp_path):
    def fail(progress):
        raise RuntimeError("from the callback")

    with host.open(virtual(tmp_path / "device"), trace="") as device:
        with pytest.raises(RuntimeError, match="from the callback"):
            device.upload(3, progress=fail)


def test_a_callback_s_exception_stops_the_call_between_two_reports(tmp_path):
    data = tmp_path / "data.bin"
    data.write_bytes(bytes(range(256)) * 20)
    trace = tmp_path / "trace"

    def interrupt(progress):
        if progress.phase == "sending" and progress.done >= 59 * 3:
            raise KeyboardInterrupt

    with host.open(virtual(tmp_path / "device"), trace=str(trace)) as device:
        trace.write_text("")
        with pytest.raises(KeyboardInterrupt):
            device.transfer_file(data, progress=interrupt)
        assert trace.read_text().count("out 02") == 3
        assert not device.transfer_file(data).partial


def test_files_built_without_a_device(tmp_path):
    goods = tmp_path / "goods.txt"
    shutil.copy(os.path.join(EXAMPLES, "goods.txt"), goods)
    result = host.build_files("goods", goods, header=True)
    assert [os.path.exists(f.name) for f in result.files] == [True, True, True]
    assert not any(f.sent for f in result.files)


def test_a_spreadsheet_s_list_gives_the_device_form_s_files(tmp_path):
    plain = tmp_path / "plain.txt"
    plain.write_bytes(b"key\tgroup\tname\torigin\tunit\tprice\r\n"
                      b"1001\tFruit\tApple\tNZ\tkg\t3.49\r\n1002\tVeg\tLeek\tFR\tkg\t1234.50\r\n")
    sheet = tmp_path / "sheet.csv"
    sheet.write_text("key;group;name;origin;unit;price\n1001;Fruit;Apple;NZ;kg;3,49\n"
                     "1002;Veg;Leek;FR;kg;1.234,50\n", encoding="utf-8-sig")
    expected = host.build_files("goods", plain, header=True)
    made = host.build_files("goods", sheet, header=True, decimal_comma=True)
    assert made.lines == made.records == 2 and made.refusals == 0
    assert [open(f.name, "rb").read() for f in made.files] == [
        open(f.name, "rb").read() for f in expected.files]
    assert made.detection.encoding == "utf-8" and made.detection.byte_order_mark == 3
    assert made.detection.separator == ";" and made.detection.separator_found
    assert made.detection.line_ends == "lf" and made.detection.line_ends_found
    assert any("separator: semicolon" in note for note in made.notes)


def test_a_refused_list_says_where_and_why(tmp_path):
    sheet = tmp_path / "sheet.csv"
    sheet.write_text("key;group;name;origin;unit;price\n1001;Fruit;Apple;NZ;kg;3,49\n")
    with pytest.raises(host.HostError) as raised:
        host.check_file("goods", sheet, header=True)
    assert raised.value.name == "RL_REFUSED"
    assert f"{sheet}, line 2, column 6: " in raised.value.words
    (finding,) = raised.value.result.findings
    assert (finding.name, finding.severity, finding.line, finding.column) == (
        "decimal-comma", "refusal", 2, 6)
    assert finding.device_gets == "0.03"
    assert raised.value.result.files == []
    assert not os.path.exists(f"{sheet}G")
    checked = host.check_file("goods", sheet, header=True, decimal_comma=True)
    assert checked.records == 1 and checked.findings == [] and checked.files == []
    with pytest.raises(ValueError, match="line_ends is one of"):
        host.check_file("goods", sheet, line_ends="dos")
    with pytest.raises(TypeError, match="no import option decimal_point"):
        host.check_file("goods", sheet, decimal_point=True)


def test_the_decoders_are_the_library_s(rl):
    record = bytes.fromhex("0135003101040a020507000007261205103000" "0000015d000001b4"
                           "31303031" "4170706c652047616c61" "6b67" "4c32333031"
                           "7363616c652031")
    head, fields = host.decode_transaction(record)
    decoded = rl.AnalyseData2(record + bytes(288 - len(record)))
    assert head == bytes(decoded.head)
    assert fields[0] == b"1001" and fields[1] == b"Apple Gala"
    assert host.check_frame(bytes.fromhex("fdfa0006010000 07".replace(" ", ""))) == (
        0x41, "data frame of kind 0x01 with a good sum")
