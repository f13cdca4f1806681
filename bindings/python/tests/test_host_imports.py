"""Imports on a Device: the result (lines, each device file with its size,
code and fate), the device files the device received byte for byte, what
the 41 functions' imports make of the same file, progress through the
reading, the building and the download, and the failures."""
import os
import shutil
import subprocess
import sys
import threading

import pytest

import retaillink
from conftest import EXAMPLES, library_path


def example(folder, name):
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(EXAMPLES, name), folder)
    return os.path.join(str(folder), name)


@pytest.mark.parametrize("text, call, lines, files", [
    ("goods.txt", lambda d, p: d.import_goods(p), 11, [("G", 1), ("I", 4), ("L", 5)]),
    ("goods.txt", lambda d, p: d.import_goods(p, codes=[11, 14, 15]), 11,
     [("G", 11), ("I", 14), ("L", 15)]),
    ("goods-k8.txt", lambda d, p: d.import_goods_k8(p), 5, [("G", 1), ("I", 4)]),
    ("base.txt", lambda d, p: d.import_base(p, 7, separator=","), 3, [("D", 7)]),
    ("bill.txt", lambda d, p: d.import_bill(p, 6, tag=3, separator=b","), 5, [("B", 6)]),
])
def test_an_import_gives_its_files_and_the_device_gets_them(till, virtual, tmp_path, text, call,
                                                            lines, files):
    path = example(tmp_path / "lists", text)
    result = call(till, path)
    assert result.lines == lines and result.sent
    assert [(f.letter, f.code, f.name) for f in result.files] == \
        [(letter, code, path + letter) for letter, code in files]
    received = virtual.received_files()
    assert [r.code for r in received] == [code for _, code in files]
    for f, r in zip(result.files, received):
        with open(f.name, "rb") as device_file:
            assert device_file.read() == r.data
        assert f.size == len(r.data) and f.transfer.complete and f.transfer.bytes == f.size


def test_the_device_files_are_the_41_functions_own(till, tmp_path):
    """The same list imported by ImportText2 in a process of its own gives
    the same device files."""
    ours = example(tmp_path / "host", "goods.txt")
    till.import_goods(ours)
    theirs = example(tmp_path / "legacy", "goods.txt")
    code = ("import retaillink, sys; rl = retaillink.load(sys.argv[1]); rl.AttemptConnection(); "
            "print(rl.ImportText2(sys.argv[2], 1, '\\t'))")
    environment = dict(os.environ, RETAILLINK_DEVICE=f"virtual:{tmp_path / 'legacy'}")
    result = subprocess.run([sys.executable, "-c", code, library_path(), theirs],
                            capture_output=True, text=True, env=environment)
    assert result.stdout == "11\n", result.stderr
    for letter in "GIL":
        with open(ours + letter, "rb") as a, open(theirs + letter, "rb") as b:
            assert a.read() == b.read()


def test_build_only_writes_the_files_and_sends_nothing(till, virtual, tmp_path):
    path = example(tmp_path, "goods.txt")
    virtual.clear_trace()
    result = till.import_goods(path, build_only=True)
    assert result.lines == 11 and not result.sent
    assert [f.sent for f in result.files] == [False] * 3
    assert all(os.path.getsize(f.name) == f.size > 0 for f in result.files)
    # It pumps as it builds, and touches the device not at all.
    assert set(virtual.trace()) <= {"pump"} and virtual.received() == []


def test_progress_reads_builds_then_downloads(till, tmp_path):
    path = example(tmp_path, "goods.txt")
    steps = []
    till.import_goods(path, progress=steps.append)
    phases = []
    for s in steps:
        if not phases or phases[-1] != s.phase:
            phases.append(s.phase)
    assert phases[0] == "reading" and "building" in phases and phases[-1] == "pausing"
    reading = [s for s in steps if s.phase == "reading"]
    # The reading counts the bytes of the form the import reads.
    assert reading[-1].done == reading[-1].total >= os.path.getsize(path)
    assert reading[-1].lines == 12 and reading[-1].file == path
    # The pacing is known once the device files are built.
    first_pause = next(i for i, s in enumerate(steps) if s.phase == "pausing")
    assert all(s.pacing_ms is None for s in steps[:first_pause] if s.phase == "reading")
    assert steps[first_pause].pacing_ms > 0 and steps[-1].pacing_ms == 0


@pytest.mark.parametrize("call, error, builtin", [
    (lambda d, p: d.import_goods(os.path.dirname(p) + "/none.txt"), retaillink.FileMissingError,
     FileNotFoundError),
    (lambda d, p: d.import_goods(p, codes=[1, 4]), retaillink.BadInputError, ValueError),
    (lambda d, p: d.import_goods(p, codes=[1, 2, 3, 4]), ValueError, ValueError),
    (lambda d, p: d.import_goods(p, separator=""), ValueError, ValueError),
    (lambda d, p: d.import_goods(p, separator=0), ValueError, ValueError),
    (lambda d, p: d.import_goods(p, separator="\r"), retaillink.BadInputError, ValueError),
    (lambda d, p: d.import_goods(p, encoding="latin-1"), ValueError, ValueError),
    (lambda d, p: d.import_goods(p, thousands="."), ValueError, ValueError),
    (lambda d, p: d.import_base(p, 7, separator="苹"), ValueError, ValueError),
])
def test_a_request_that_is_wrong_or_a_file_that_is_not_there_is_refused(till, virtual, tmp_path,
                                                                       call, error, builtin):
    path = example(tmp_path, "goods.txt")
    virtual.clear_trace()
    with pytest.raises(builtin) as failure:
        call(till, path)
    assert type(failure.value) is error
    assert virtual.trace() == [] and not os.path.exists(path + "G")


def test_a_device_that_cannot_be_opened_for_the_download_keeps_the_files(till, virtual,
                                                                        tmp_path):
    path = example(tmp_path, "goods.txt")
    virtual.set_attached(0)
    with pytest.raises(retaillink.NoDeviceError) as failure:
        till.import_goods(path)
    result = failure.value.result
    assert result.lines == 11 and [f.sent for f in result.files] == [False] * 3
    assert all(os.path.getsize(f.name) == f.size for f in result.files)


def test_a_cancel_set_before_the_import_builds_nothing(till, tmp_path):
    path = example(tmp_path, "goods.txt")
    stop = threading.Event()
    stop.set()
    with pytest.raises(retaillink.CancelledError):
        till.import_goods(path, cancel=stop)
    assert not os.path.exists(path + "G")


# ---- Lists as spreadsheets save them ---------------------------------------------

HEAD = "key;group;name;origin;unit;price;member;cost\n"


def write(folder, name, text, encoding="utf-8"):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(str(folder), name)
    with open(path, "w", encoding=encoding, newline="") as f:
        f.write(text)
    return path


@pytest.mark.parametrize("rows, options, error, line, column, kind", [
    ("4711;Fruit;Apples;DE;kg;12,80;3,49;2,10\n", {}, retaillink.DecimalCommaError, 2, 6,
     "decimal-comma"),
    ("4711;Fruit;Apples;DE;kg;1.234,50;3.49;2.10\n", {}, retaillink.DecimalCommaError, 2, 6,
     "decimal-comma"),
    ("4711;Fruit;Apples;DE;kg;12.345;3.49;2.10\n", {}, retaillink.RefusedError, 2, 6,
     "too-many-decimals"),
    ("4711;Fruit;Apples;DE;kg;twelve;3.49;2.10\n", {"decimal_comma": True},
     retaillink.RefusedError, 2, 6, "not-an-amount"),
    ("K" * 40 + ";Fruit;Apples;DE;kg;1;1;1\n", {}, retaillink.RefusedError, 2, 1, "too-long"),
    ("4711;Fruit;Apples;DE;kg;1;1;1\n;;;;;;;\n", {}, retaillink.RefusedError, 3, 0, "blank-row"),
    ("", {}, retaillink.RefusedError, 0, 0, "no-record"),
])
def test_a_list_the_check_refuses_is_a_value_error_naming_line_and_column(
        till, virtual, tmp_path, rows, options, error, line, column, kind):
    path = write(tmp_path, "list.csv", HEAD + rows)
    virtual.clear_trace()
    with pytest.raises(ValueError) as failure:
        till.import_goods(path, **options)
    e = failure.value
    assert type(e) is error and isinstance(e, retaillink.RefusedError)
    assert (e.line, e.column, e.finding.kind, e.status) == (line, column, kind, -12)
    assert e.path == path and e.finding.refusal
    if line:
        assert f"line {line}" in str(e)
    if column:
        assert f"column {column}" in str(e)
    # Nothing is built or sent.
    assert not any(os.path.exists(path + letter) for letter in "GIL")
    assert set(virtual.trace()) <= {"pump"}


def test_the_way_out_is_named_as_the_keyword_argument(till, tmp_path):
    path = write(tmp_path, "list.csv", HEAD + "4711;Fruit;Apples;DE;kg;12,80;3,49;2,10\n")
    with pytest.raises(retaillink.DecimalCommaError) as failure:
        till.import_goods(path)
    assert "decimal_comma=True" in failure.value.finding.hint
    assert "--" not in failure.value.finding.hint
    assert [f.column_name for f in failure.value.findings] == ["amount6", "amount7", "amount8"]


def test_a_european_spreadsheet_list_reaches_the_device_as_meant(till, virtual, tmp_path):
    """Semicolons, decimal commas with thousands dots, LF line ends and
    UTF-8 give the device files of the same list in the device's own form."""
    european = write(tmp_path / "eu", "list.csv", HEAD +
                     "4711;Fruit;Pommes Gala;NZ;kg;1.234,80;3,49;2,10\n"
                     "4712;Fruit;苹果;CN;kg;0,99;0,89;0,50\n")
    own = write(tmp_path / "own", "list.txt",
                HEAD.replace(";", "\t").replace("\n", "\r\n") +
                "4711\tFruit\tPommes Gala\tNZ\tkg\t1234.80\t3.49\t2.10\r\n"
                "4712\tFruit\t苹果\tCN\tkg\t0.99\t0.89\t0.50\r\n", encoding="cp936")
    steps = []
    result = till.import_goods(european, decimal_comma=True, progress=steps.append)
    assert result.lines == 2 and result.records == 2 and result.sent
    assert (result.detection.separator, result.detection.encoding) == (";", "utf-8")
    assert result.detection.separator_found and result.detection.line_ends == "lf"
    assert any("semicolon" in note for note in result.notes)
    assert "checking" in {s.phase for s in steps}
    with retaillink.Device(retaillink.VirtualDevice(tmp_path / "other")) as other:
        other.import_goods(own, separator="\t")
    for letter in "GIL":
        with open(european + letter, "rb") as a, open(own + letter, "rb") as b:
            assert a.read() == b.read(), letter


def test_check_only_finds_and_builds_nothing(till, virtual, tmp_path):
    path = write(tmp_path, "list.csv", HEAD + "4711;Fruit;" + "N" * 80 + ";DE;kg;1;1;1\n")
    virtual.clear_trace()
    with pytest.raises(retaillink.RefusedError) as failure:
        till.import_goods(path, check_only=True)
    assert failure.value.finding.kind == "too-long"
    checked = till.import_goods(path, check_only=True, cut=True)
    assert checked.files == () and checked.records == 1 and checked.refusals == 0
    assert [f.kind for f in checked.findings] == ["cut"] and checked.warnings == 1
    assert not os.path.exists(path + "G") and set(virtual.trace()) <= {"pump"}
    # With cut the list imports, the text cut to what the device keeps.
    assert till.import_goods(path, cut=True).sent


def test_a_cancel_set_while_the_list_is_checked_stops_the_import(till, virtual, tmp_path):
    path = write(tmp_path, "list.csv", HEAD + "4711;Fruit;Apples;DE;kg;12,80;3,49;2,10\n" * 3000)
    stop = threading.Event()
    seen = []

    def press_cancel(step):
        seen.append(step.phase)
        if step.phase == "checking":
            stop.set()

    virtual.clear_trace()
    with pytest.raises(retaillink.CancelledError) as failure:
        till.import_goods(path, decimal_comma=True, progress=press_cancel, cancel=stop)
    assert failure.value.status == -5 and "checked" in str(failure.value)
    # Stopped at once: one step seen, nothing built or sent.
    assert seen == ["checking"]
    assert not os.path.exists(path + "G") and set(virtual.trace()) <= {"pump"}


def test_a_report_the_device_does_not_take_stops_the_download_there(till, virtual, tmp_path):
    path = example(tmp_path, "goods.txt")
    # The goods file's three command reports and two of its ten data reports.
    virtual.set_takes(5)
    with pytest.raises(retaillink.NotTakenError) as failure:
        till.import_goods(path)
    e = failure.value
    assert "the files after it are not sent" in e.reason
    goods, index, lots = e.result.files
    assert (goods.sent, goods.transfer) == (False, retaillink.Transfer(5, 13, 118, 575, True))
    assert [(f.sent, f.transfer.reports, f.transfer.partial) for f in (index, lots)] == \
        [(False, 0, False)] * 2
    # Built whole, so that a second download may send them.
    assert all(os.path.getsize(f.name) == f.size for f in e.result.files)
    assert virtual.trace()[-1].startswith("out fail ")
