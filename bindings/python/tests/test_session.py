"""A host's whole day on the virtual device, and every function against
the C reference session."""
import os
import subprocess

import retaillink
import session
from conftest import EXAMPLES, report


def test_round_trip_import_listen_decode_answer(rl, device, folder):
    """Import a goods list, take a query the device pushes, decode it, answer
    it with the goods it asks for, and send the answer."""
    import shutil
    shutil.copy(os.path.join(EXAMPLES, "goods.txt"), folder)
    rl.AttemptConnection()
    assert rl.ImportText2(os.path.join(folder, "goods.txt"), 1, "\t") == 11
    assert [name[5:] for name, _ in device.received()] == ["c01.bin", "c04.bin", "c05.bin"]

    # A kind 2 query for goods key 1001, in one input report.
    record = bytes([0x00, 0x00, 0x05, 0x00, 0x09, 0x02, 0x06, 0x21, 4]) + b"1001"
    device.push(bytes([0x01, len(record) - 2]) + record[2:])
    device.clear_trace()
    query = rl.Listener2()
    assert query.length == len(record)
    acknowledgement = [line for line in device.trace() if line.startswith("out ")]
    assert acknowledgement == [report(2, 4, 0x05, 0x00, query.buffer[11], query.buffer[12])]
    fields = rl.AnalyseQueryData(query).fields
    assert (fields.kind, fields.text1) == (b"2", b"1001")

    goods = {}
    with open(os.path.join(folder, "goods.txt"), encoding="ascii", newline="") as f:
        for line in f.read().split("\r\n")[1:]:
            columns = line.split("\t")
            goods.setdefault(columns[0], columns)
    key = fields.text().text1
    answer = rl.ReturnGoodsInfo(goods[key][2], goods[key][1], goods[key][4], goods[key][7],
                                goods[key][5], goods[key][6])
    assert answer[14:14 + answer[0]] == b"Apple Gala \x07Fruit\x00"
    assert int.from_bytes(answer[2:6], "big") == 349
    device.clear_trace()
    rl.TransmitToDevice(answer)
    assert device.trace() == [report(2, len(answer), *answer)]
    assert rl.USB_Close() == 0


def test_every_function_agrees_with_the_c_reference(rl, device, tmp_path):
    reference = os.environ["RETAILLINK_SESSION_REFERENCE"]
    folder = tmp_path / "reference"
    folder.mkdir()
    environment = {k: v for k, v in os.environ.items() if not k.startswith("RETAILLINK_")}
    environment["RETAILLINK_DEVICE"] = f"virtual:{folder}"
    c = subprocess.run([reference, EXAMPLES], capture_output=True, text=True, env=environment,
                       check=True).stdout.splitlines()
    python = session.run(rl, device, EXAMPLES)
    assert python == c
    # Every function of the header is in the session.
    called = {line.split(" ")[0] for line in c if not line.startswith(" ")}
    called |= {line.split()[0] for line in c if line.startswith("  Get")}
    assert called == set(retaillink._native.DECLARATIONS)
