"""The reference session of tests/examples/session_reference.c through the
package: the same steps, the same transcript. Failure codes come back as
exceptions here and are printed as the codes they carry."""
import os
import shutil

import retaillink

TAB = "\t"
TAB_BYTES = b"\t"
SAMPLE = bytes.fromhex(
    "0135003101040a0205070000072612051030000000015d000001b4"
    "31303031" "4170706c652047616c61" "6b67" "4c32333031" "7363616c652031")


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


class Transcript:
    def __init__(self, device):
        self.device = device
        self.lines = []
        self.seen = set()

    def line(self, text):
        self.lines.append(text)

    def hex(self, label, data):
        self.lines.append(f"  {label} {bytes(data).hex()}")

    def end_step(self):
        for line in self.device.trace():
            self.lines.append(f"  trace {line}")
        self.device.clear_trace()
        for name, data in self.device.received():
            if name not in self.seen:
                self.seen.add(name)
                self.lines.append(f"  received {name} {len(data)} {fnv1a(data):08x}")


def code_of(call, *args):
    """The function's result, or the code of the failure it raised."""
    try:
        return call(*args)
    except retaillink.RetailLinkError as e:
        return e.code


def run(rl, device, examples):
    """The session on the loaded library rl, whose virtual device folder is
    device (a retaillink.VirtualDevice): the transcript's lines."""
    folder = device.folder
    for name in ("goods.txt", "goods-k8.txt", "base.txt", "bill.txt"):
        shutil.copy(os.path.join(examples, name), folder)
    with open(os.path.join(folder, "file.bin"), "wb") as f:
        f.write(bytes(range(130)))
    open(os.path.join(folder, "empty.bin"), "wb").close()
    path = lambda name: os.path.join(folder, name)  # noqa: E731
    t = Transcript(device)
    step = lambda text: (t.line(text), t.end_step())  # noqa: E731
    t.end_step()

    # Connection and command reports.
    step(f"test = {rl.test().hex()}")
    step(f"AttemptConnection = {code_of(rl.AttemptConnection)}")
    step(f"DownloadDATA 1000 6 = {code_of(rl.DownloadDATA, 1000, 6)}")
    step(f"DownloadDATA2 0 7 = {code_of(rl.DownloadDATA2, 0, 7)}")
    step(f"DownloadDATABILL 5 = {code_of(rl.DownloadDATABILL, 5)}")
    step(f"DownloadDATAMACHINE 6 = {code_of(rl.DownloadDATAMACHINE, 6)}")
    step(f"DownloadDATACOMPANY 7 = {code_of(rl.DownloadDATACOMPANY, 7)}")
    step(f"DownloadCMD file.bin 9 = {code_of(rl.DownloadCMD, path('file.bin'), 9)}")
    step(f"ItemDownloadCMD file.bin = {code_of(rl.ItemDownloadCMD, path('file.bin'))}")
    step(f"FIREDownloadCMD missing.bin = {code_of(rl.FIREDownloadCMD, path('missing.bin'))}")
    step(f"IndexDownloadCMD empty.bin = {code_of(rl.IndexDownloadCMD, path('empty.bin'))}")
    step(f"LotDownloadCMD file.bin = {code_of(rl.LotDownloadCMD, path('file.bin'))}")
    step(f"BillDataDownloadCMD file.bin = {code_of(rl.BillDataDownloadCMD, path('file.bin'))}")
    step(f"UploadCMD 3 = {code_of(rl.UploadCMD, 3)}")
    step(f"ItemUploadCMD = {code_of(rl.ItemUploadCMD)}")

    # Transfer.
    step(f"DownloadCMD file.bin 9 = {code_of(rl.DownloadCMD, path('file.bin'), 9)}")
    step(f"Transferfile file.bin = {code_of(rl.Transferfile, path('file.bin'))}")
    step(f"Transferfile (empty path) = {code_of(rl.Transferfile, '')}")
    step(f"Transferfile missing.bin = {code_of(rl.Transferfile, path('missing.bin'))}")
    block = bytes(i * 3 & 0xFF for i in range(70))
    step(f"TransmitToDevice 70 = {code_of(rl.TransmitToDevice, block)}")
    step(f"TransmitToDevice2 3 = {code_of(rl.TransmitToDevice2, block[1:4])}")

    # Listeners.
    def listened(label, call, *args):
        try:
            record = call(*args)
        except retaillink.NoRecordError as e:
            t.line(f"{label} = {e.code}")
            t.end_step()
            return None
        t.line(f"{label} = {record.length}")
        t.hex("buffer", record.buffer.rstrip(b"\x00"))
        t.end_step()
        return record

    device.push(SAMPLE)
    listened("ListenerUSBCMD", rl.ListenerUSBCMD)
    device.push(SAMPLE)
    listened("Listener3t", rl.Listener3t)
    device.push(bytes([0x01, 59]) + bytes(range(0x10, 0x10 + 58)) + b"\xf0",
                bytes([0x01, 59]) + bytes(range(0x60, 0x60 + 58)) + b"\xf0",
                bytes([0x01, 10]) + bytes(range(0xA0, 0xAA)))
    listened("ListenerPOS 40", rl.ListenerPOS, 40)
    listened("Listener2", rl.Listener2)
    device.push(SAMPLE)
    record = listened("Listener2", rl.Listener2)

    # Decoders: first the record Listener2 read.
    def transaction(name, record, layout):
        decoded = getattr(rl, name)(record, 0, layout)
        t.line(f"{name} layout {layout} = 0")
        t.hex("head", decoded.head)
        t.hex("text", decoded.fields.raw())
        t.end_step()

    transaction("AnalyseData2", record, 1)
    transaction("AnalyseData2", bytes([
        0x01, 0x2A, 0x00, 0x35, 0xA7, 0x05, 0x04, 0x03, 0x02, 0x04, 0x00, 0x12, 0x34, 0x17,
        0x07, 0x13, 0x09, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0x9C, 0x00, 0x00, 0x30, 0x39,
    ]) + b"GOODS4711a\tbKGno\x01e", 1)
    transaction("AnalyseData2", bytes([
        0x01, 0x2A, 0x22, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05,
        0x21, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x64, 0xFF, 0xFF, 0xFF, 0xFF,
    ]) + b"ABZ", 0)
    k8 = bytes([
        0x01, 0x2A, 0x00, 0x42, 0x03, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x09, 0x01, 0x00,
        0x00, 0x07, 0x21, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x96,
        0xFF, 0xFF, 0xFF, 0x38]) + b"T1T2HEAD\tTAILE"
    transaction("AnalyseDataK8", k8, 1)
    transaction("AnalyseDataT4", k8, 1)
    r525 = bytes([0x01, 0x20, 0x00, 0x10, 20, 0xA3, 20, 0x00, 0x00, 0x05, 0xDC, 0x01, 0x02]) \
        + b"AB\x00CD\x00E" + bytes(6) + b"TAIL\x55\x66"
    decoded = rl.AnalyseData525(r525, 32, 0)
    t.line("AnalyseData525 32 = 0")
    t.hex("text", decoded.fields.raw())
    t.end_step()

    def query(record):
        t.line(f"AnalyseQueryData kind {record[5]} = " + "{}")
        try:
            decoded = rl.AnalyseQueryData(record)
        except retaillink.QueryKindError as e:
            t.lines[-1] = t.lines[-1].format(e.code)
            t.hex("head", e.head)
        else:
            t.lines[-1] = t.lines[-1].format(4)
            t.hex("head", decoded.head)
            t.hex("text", decoded.fields.raw())
        t.end_step()

    query(bytes([0x01, 0x07, 0x05, 0x00, 0x09, 0x01, 0x03]))
    query(bytes([0x01, 0x07, 0x05, 0x00, 0x09, 16, 0x03, 0x2A, 50, 2, 1])
          + bytes(ord("A") + i % 26 for i in range(50)) + b"BCD")
    query(bytes([0x01, 0x07, 0x05, 0x00, 0x09, 0x02, 0x06, 0x21, 3, 0x41, 0x00, 0x42]))
    query(bytes([0x01, 0x07, 0x05, 0x00, 0x09, 0x07]))

    # Answers, then one sent.
    goods = rl.ReturnGoodsInfo("ABC", "", "XY", "", "19.99", "")
    step(f"ReturnGoodsInfo 4 = {4 + len(goods)}\n  block {goods.hex()}")
    goods3 = rl.ReturnGoodsInfo3("N", "", "A", "B", "Q", "4", "1.15", "-2.5", "1e2", 300)
    step(f"ReturnGoodsInfo3 0 = {len(goods3)}\n  block {goods3.hex()}")
    lot = rl.ReturnLotInfo2("L1", "", "X", "1.5")
    step(f"ReturnLotInfo2 0 = {len(lot)}\n  block {lot.hex()}")
    step(f"TransmitToDevice {len(lot)} = {code_of(rl.TransmitToDevice, lot)}")

    # Frames and codes.
    frames = [b"\x01\x00\x03", b"\x00\x00\x93", b"\xfd\xfc\xff", b"\xfd\xfc\x02",
              bytes.fromhex("fdfa000601000007"), bytes.fromhex("fdfa000601000008"), b"\xfd\xfa"]
    for i, frame in enumerate(frames):
        t.line(f"CheckData {i} = {rl.CheckData(frame)}")
    t.hex("GetOpenCode", rl.GetOpenCode())
    t.hex("GetCloseCode", rl.GetCloseCode())
    t.end_step()

    # Imports.
    step(f"ImportText2 goods.txt = {code_of(rl.ImportText2, path('goods.txt'), 1, TAB)}")
    step("ImportTextCMD goods.txt 1 4 5 = "
         f"{code_of(rl.ImportTextCMD, path('goods.txt'), 1, TAB, 1, 4, 5)}")
    step("ImportTextCMDi goods.txt 1 4 5 = "
         f"{code_of(rl.ImportTextCMDi, path('goods.txt'), 0, TAB_BYTES, 1, 4, 5)}")
    step("ImportTextCMDK8 goods-k8.txt 1 4 = "
         f"{code_of(rl.ImportTextCMDK8, path('goods-k8.txt'), 1, TAB, 1, 4)}")
    step("ImportTextCMDT4 goods-k8.txt 1 4 = "
         f"{code_of(rl.ImportTextCMDT4, path('goods-k8.txt'), True, TAB, 1, 4)}")
    step(f"ImportTextBase base.txt 7 = {code_of(rl.ImportTextBase, path('base.txt'), 1, ',', 7)}")
    step("ImportTextBill bill.txt 6 3 = "
         f"{code_of(rl.ImportTextBill, path('bill.txt'), 1, ',', 6, 3)}")
    step(f"ImportText2 missing.bin = {code_of(rl.ImportText2, path('missing.bin'), 1, TAB)}")

    # No device attached, then one that does not open.
    device.set_attached(0)
    step("ImportText2 goods.txt (no device) = "
         f"{code_of(rl.ImportText2, path('goods.txt'), 1, TAB)}")
    step(f"AttemptConnection (no device) = {code_of(rl.AttemptConnection)}")
    os.remove(path("attached"))
    device.set_open_status(1)
    step(f"AttemptConnection (open fails) = {code_of(rl.AttemptConnection)}")
    os.remove(path("open-status"))
    step(f"AttemptConnection = {code_of(rl.AttemptConnection)}")
    step(f"USB_Close = {rl.USB_Close()}")
    step(f"USB_Close = {rl.USB_Close()}")
    return "\n".join(t.lines).splitlines()
