"""Connection, command reports and transfer: the functions' results, the
exceptions of their failure codes, and the reports the device was sent."""
import os

import pytest

import retaillink
from conftest import report


def commands(trace):
    return [line for line in trace if line.startswith("out ")]


def test_attempt_connection_opens_or_raises_with_the_code_and_its_meaning(rl, device):
    assert rl.AttemptConnection() == 0
    assert device.trace()[-2:] == ["count 1", "open 0"]
    for setup, code, words in [
        (lambda: device.set_attached(0), -2, "not exactly one device is attached"),
        (lambda: device.set_attached(2), -2, "not exactly one device is attached"),
        (lambda: device.set_open_status(3), -1, "the open failed"),
    ]:
        device.reset()
        setup()
        with pytest.raises(retaillink.RetailLinkError) as failure:
            rl.AttemptConnection()
        assert (failure.value.function, failure.value.code) == ("AttemptConnection", code)
        assert failure.value.meaning.startswith(words)
        assert str(failure.value).startswith(f"AttemptConnection: {code}: {words}")


def test_usb_close_gives_the_close_status(rl, device):
    rl.AttemptConnection()
    assert rl.USB_Close() == 0
    assert rl.USB_Close() == 1


@pytest.mark.parametrize("call, sent", [
    (lambda rl: rl.DownloadDATA(1000, 6), (4, 6, 0, 0, 3, 0xE8)),
    (lambda rl: rl.DownloadDATA2(1, 300), (4, 300 & 0xFF, 0, 0, 0, 1)),
    (lambda rl: rl.DownloadDATABILL(5), (4, 6, 0, 0, 0, 5)),
    (lambda rl: rl.DownloadDATAMACHINE(-1), (4, 7, 0xFF, 0xFF, 0xFF, 0xFF)),
    (lambda rl: rl.DownloadDATACOMPANY(0x01020304), (4, 8, 1, 2, 3, 4)),
])
def test_download_data_sends_one_command_report(rl, device, call, sent):
    rl.AttemptConnection()
    device.clear_trace()
    assert call(rl) == 0
    assert device.trace() == [report(*sent), "sleep 200"]


@pytest.mark.parametrize("name, args", [
    ("DownloadDATA", (0, 6)), ("DownloadDATA2", (0, 6)), ("DownloadDATABILL", (0,)),
    ("DownloadDATAMACHINE", (0,)), ("DownloadDATACOMPANY", (0,)),
])
def test_download_data_of_length_zero_raises_and_sends_nothing(rl, device, name, args):
    with pytest.raises(retaillink.RetailLinkError) as failure:
        getattr(rl, name)(*args)
    assert (failure.value.code, failure.value.meaning) == (-2, "the length is 0: nothing sent")
    assert device.trace() == []


@pytest.mark.parametrize("name, args, code", [
    ("DownloadCMD", (9,), 9), ("ItemDownloadCMD", (), 1), ("FIREDownloadCMD", (), 2),
    ("IndexDownloadCMD", (), 4), ("LotDownloadCMD", (), 5), ("BillDataDownloadCMD", (), 9),
])
def test_download_cmd_announces_the_file_three_times(rl, device, folder, name, args, code):
    rl.AttemptConnection()
    device.clear_trace()
    path = os.path.join(folder, "data.bin")
    with open(path, "wb") as f:
        f.write(bytes(300))
    assert getattr(rl, name)(path, *args) == 0
    assert device.trace() == [report(4, code, 0, 0, 1, 0x2C), "sleep 200"] * 3
    # The failures: a missing file, an empty file.
    open(path, "wb").close()
    for target, failure_code in [(os.path.join(folder, "missing"), -1), (path, -2)]:
        with pytest.raises(retaillink.RetailLinkError) as failure:
            getattr(rl, name)(target, *args)
        assert failure.value.code == failure_code
        assert failure.value.family == "DownloadCMD..."


def test_paths_may_be_str_bytes_or_path_objects(rl, device, folder, tmp_path):
    rl.AttemptConnection()
    path = os.path.join(folder, "data.bin")
    with open(path, "wb") as f:
        f.write(b"x")
    for form in (path, os.fsencode(path), type(tmp_path)(path)):
        device.clear_trace()
        assert rl.ItemDownloadCMD(form) == 0
        assert len(commands(device.trace())) == 3


def test_a_path_with_a_zero_byte_is_refused_before_the_library_sees_it(rl, device, folder):
    with open(os.path.join(folder, "a"), "wb") as f:
        f.write(b"x")
    with pytest.raises(ValueError, match="zero byte"):
        rl.ItemDownloadCMD(os.path.join(folder, "a") + "\0.txt")
    assert device.trace() == []


def test_upload_cmd_sends_the_upload_command_three_times(rl, device):
    rl.AttemptConnection()
    device.clear_trace()
    assert rl.UploadCMD(7) == 0
    assert device.trace() == [report(4, 7), "sleep 200"] * 3
    device.clear_trace()
    assert rl.ItemUploadCMD() == 0
    assert device.trace() == [report(4, 3), "sleep 200"] * 3


@pytest.mark.parametrize("call, family, code", [
    (lambda rl: rl.DownloadDATA(1000, 6), "DownloadDATA...", -3),
    (lambda rl: rl.UploadCMD(7), "UploadCMD...", -1),
    (lambda rl: rl.TransmitToDevice(b"\x01\x02"), "TransmitToDevice...", -1),
])
def test_a_closed_device_takes_no_report(rl, device, call, family, code):
    with pytest.raises(retaillink.ReportNotTakenError) as failure:
        call(rl)
    assert (failure.value.code, failure.value.family) == (code, family)
    assert failure.value.meaning.startswith("the device did not take")
    assert isinstance(failure.value, (retaillink.NotTakenError, ConnectionError))
    assert device.trace()[0].startswith("out fail ")


@pytest.mark.parametrize("takes, call, code, sent", [
    # Announcing: the second of the three command reports is not taken.
    (1, lambda rl, path: rl.DownloadCMD(path, 9), -3, 1),
    (2, lambda rl, path: rl.ItemUploadCMD(), -1, 2),
    # 300 bytes are six data reports: the fourth is not taken.
    (3, lambda rl, path: rl.Transferfile(path), -4, 3),
    (0, lambda rl, path: rl.TransmitToDevice2(bytes(300)), -1, 0),
])
def test_a_device_that_stops_taking_reports_ends_the_call_there(rl, device, folder, takes, call,
                                                               code, sent):
    path = os.path.join(folder, "data.bin")
    with open(path, "wb") as f:
        f.write(bytes(300))
    rl.AttemptConnection()
    device.clear_trace()
    device.set_takes(takes)
    with pytest.raises(retaillink.NotTakenError) as failure:
        call(rl, path)
    assert type(failure.value) is retaillink.ReportNotTakenError and failure.value.code == code
    out = [line for line in device.trace() if line.startswith("out")]
    assert len(out) == sent + 1 and out[-1].startswith("out fail ")
    assert device.trace()[-1] == out[-1]  # no pause after it, nothing more sent


def test_every_code_that_says_a_report_was_not_taken_raises_report_not_taken_error():
    from retaillink import errors
    said = {(family, code) for family, table in retaillink.CODES.items()
            for code, meaning in table.items() if meaning.startswith("the device did not take")}
    assert said == errors.NOT_TAKEN_CODES
    for function, family in retaillink._native.FAMILIES.items():
        for code in retaillink.CODES[family]:
            if code < 0:
                error = errors.result_code_error(function, code)
                assert isinstance(error, retaillink.NotTakenError) == ((family, code) in said)


def test_transmit_to_device_sends_data_reports(rl, device):
    rl.AttemptConnection()
    block = bytes(range(70))
    for name in ("TransmitToDevice", "TransmitToDevice2"):
        device.clear_trace()
        assert getattr(rl, name)(block) == 0
        assert device.trace() == [report(2, 59, *block[:59]), report(2, 11, *block[59:])]
    device.clear_trace()
    rl.TransmitToDevice(bytearray(b"\x01\x02"))
    rl.TransmitToDevice(b"")
    assert device.trace() == [report(2, 2, 1, 2)]


def test_transferfile_sends_the_file_and_raises_its_failures(rl, device, folder):
    rl.AttemptConnection()
    path = os.path.join(folder, "data.bin")
    with open(path, "wb") as f:
        f.write(bytes(range(100)))
    rl.DownloadCMD(path, 9)
    assert rl.Transferfile(path) == 0
    assert device.received() == [("0001-c09.bin", bytes(range(100)))]
    for target, code, words in [("", -2, "the path is empty"),
                                (os.path.join(folder, "missing"), -3, "the file cannot be opened")]:
        with pytest.raises(retaillink.RetailLinkError) as failure:
            rl.Transferfile(target)
        assert (failure.value.code, failure.value.meaning) == (code, words)


def test_test_gives_its_text_in_code_page_936(rl):
    assert rl.test() == "测试成功".encode("cp936")
    assert rl.test().decode("cp936") == "测试成功"
