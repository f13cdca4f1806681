"""The exceptions: one hierarchy, each status of the host API its class,
each class the built-in kind it is too, the system's reason choosing
between a missing file, a refused one and any other."""
import errno
import os

import pytest

import retaillink
from retaillink import _host, errors


@pytest.mark.parametrize("status, cls, builtin", [
    (_host.NO_DEVICE, retaillink.NoDeviceError, None),
    (_host.SEVERAL_DEVICES, retaillink.SeveralDevicesError, None),
    (_host.OPEN_FAILED, retaillink.OpenFailedError, None),
    (_host.NOT_TAKEN, retaillink.NotTakenError, ConnectionError),
    (_host.CANCELLED, retaillink.CancelledError, None),
    (_host.BAD_INPUT, retaillink.BadInputError, ValueError),
    (_host.FILE_ERROR, retaillink.FileError, OSError),
    (_host.OUT_OF_MEMORY, retaillink.OutOfMemoryError, MemoryError),
    (_host.NO_RECORD, retaillink.RecordTimeoutError, TimeoutError),
    (_host.BUFFER_TOO_SMALL, retaillink.InternalError, RuntimeError),
    (_host.BUSY, retaillink.BusyError, RuntimeError),
    (_host.REFUSED, retaillink.RefusedError, ValueError),
    (_host.INTERNAL_ERROR, retaillink.InternalError, RuntimeError),
    (-99, retaillink.InternalError, RuntimeError),
])
def test_each_status_has_its_exception(status, cls, builtin):
    status_text = retaillink._loader.host().rl_status_text(status).decode()
    error = errors.host_error(status, status_text, "what went wrong, and where")
    assert type(error) is cls and isinstance(error, retaillink.RetailLinkError)
    assert builtin is None or isinstance(error, builtin)
    assert (error.status, error.status_text, str(error)) == \
        (status, status_text, "what went wrong, and where")
    # Without words of its own, the status's meaning is the message.
    assert str(errors.host_error(status, status_text, "")) == status_text


@pytest.mark.parametrize("status, reason, cls, builtin", [
    (_host.OPEN_FAILED, "the open failed: /dev/hidraw3: " + os.strerror(errno.EACCES),
     retaillink.DevicePermissionError, PermissionError),
    (_host.OPEN_FAILED, "the open failed: status 5", retaillink.OpenFailedError, None),
    (_host.FILE_ERROR, "goods.txt: " + os.strerror(errno.ENOENT), retaillink.FileMissingError,
     FileNotFoundError),
    (_host.FILE_ERROR, "goods.txtG: " + os.strerror(errno.EACCES), retaillink.FileAccessError,
     PermissionError),
    (_host.FILE_ERROR, "goods.txtG: " + os.strerror(errno.ENOSPC), retaillink.FileError, OSError),
])
def test_the_systems_reason_chooses_the_kind(status, reason, cls, builtin):
    error = errors.host_error(status, "", reason)
    assert type(error) is cls
    assert builtin is None or isinstance(error, builtin)


def test_a_file_the_call_reads_is_looked_at_for_why(tmp_path):
    missing = errors.host_error(_host.FILE_ERROR, "", "x cannot be opened",
                                str(tmp_path / "x"))
    assert isinstance(missing, FileNotFoundError)
    assert (missing.errno, missing.filename) == (errno.ENOENT, str(tmp_path / "x"))
    assert str(missing) == "x cannot be opened: " + os.strerror(errno.ENOENT)
    folder = errors.host_error(_host.FILE_ERROR, "", "it cannot be opened", str(tmp_path))
    assert type(folder) is retaillink.FileError and folder.errno == errno.EISDIR


def test_the_result_codes_of_the_41_functions_are_in_the_hierarchy():
    no_record = retaillink.NoRecordError("Listener2", -1, b"")
    assert isinstance(no_record, retaillink.ResultCodeError)
    assert isinstance(no_record, retaillink.RetailLinkError) and isinstance(no_record, TimeoutError)
    assert no_record.code == -1 and no_record.meaning.startswith("no record")
    kind = retaillink.QueryKindError("AnalyseQueryData", -2, b"\x01\x02\x03\x04")
    assert isinstance(kind, ValueError) and kind.head == b"\x01\x02\x03\x04"
