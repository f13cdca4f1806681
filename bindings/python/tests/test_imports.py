"""The imports: the lines read, the device files written next to the text
file and received by the device byte for byte, and the failure codes."""
import os
import shutil

import pytest

import retaillink
from conftest import EXAMPLES


def example(folder, name):
    shutil.copy(os.path.join(EXAMPLES, name), folder)
    return os.path.join(folder, name)


def device_file(path, letter):
    with open(path + letter, "rb") as f:
        return f.read()


@pytest.mark.parametrize("text, call, lines, files", [
    ("goods.txt", lambda rl, p: rl.ImportText2(p, 1, "\t"), 11, [("G", 1), ("I", 4), ("L", 5)]),
    ("goods.txt", lambda rl, p: rl.ImportTextCMD(p, True, b"\t", 11, 14, 15), 11,
     [("G", 11), ("I", 14), ("L", 15)]),
    ("goods.txt", lambda rl, p: rl.ImportTextCMDi(p, 0, "\t", 1, 4, 5), 12,
     [("G", 1), ("I", 4), ("L", 5)]),
    ("goods-k8.txt", lambda rl, p: rl.ImportTextCMDK8(p, 1, "\t", 1, 4), 5, [("G", 1), ("I", 4)]),
    ("goods-k8.txt", lambda rl, p: rl.ImportTextCMDT4(p, 1, "\t", 2, 3), 5, [("G", 2), ("I", 3)]),
    ("base.txt", lambda rl, p: rl.ImportTextBase(p, 1, ",", 7), 3, [("D", 7)]),
    ("bill.txt", lambda rl, p: rl.ImportTextBill(p, 1, ",", 6, 3), 5, [("B", 6)]),
])
def test_an_import_downloads_its_device_files(rl, device, folder, text, call, lines, files):
    path = example(folder, text)
    assert call(rl, path) == lines
    received = device.received()
    assert [name[5:] for name, _ in received] == [f"c{code:02x}.bin" for _, code in files]
    assert [data for _, data in received] == [device_file(path, letter) for letter, _ in files]


@pytest.mark.parametrize("name, args", [
    ("ImportTextBase", (1, ",", 7)), ("ImportTextBill", (1, ",", 6, 3)),
    ("ImportTextCMD", (1, "\t", 1, 4, 5)), ("ImportTextCMDi", (1, "\t", 1, 4, 5)),
    ("ImportText2", (1, "\t")), ("ImportTextCMDK8", (1, "\t", 1, 4)),
    ("ImportTextCMDT4", (1, "\t", 1, 4)),
])
def test_an_import_raises_its_failure_with_the_meaning(rl, device, folder, name, args):
    with pytest.raises(retaillink.RetailLinkError) as failure:
        getattr(rl, name)(os.path.join(folder, "missing.txt"), *args)
    assert (failure.value.function, failure.value.code) == (name, -1)
    assert failure.value.meaning.startswith("the path is empty, or the text file cannot be")
    path = example(folder, "goods.txt")
    device.set_attached(0)
    with pytest.raises(retaillink.RetailLinkError) as failure:
        getattr(rl, name)(path, *args)
    assert failure.value.code == -4
    assert failure.value.meaning.startswith("the device cannot be opened")
    assert device.received() == []


@pytest.mark.parametrize("separator", ["", "\t\t", b",;", None, "苹"])
def test_the_separator_is_one_byte(rl, device, folder, separator):
    path = example(folder, "goods.txt")
    with pytest.raises(ValueError, match="one byte"):
        rl.ImportText2(path, 1, separator)
    assert device.trace() == []
