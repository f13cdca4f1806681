"""The package against the built Linux library on a virtual device of the
test run's own. RETAILLINK_LIBRARY names the library (default: the build
tree's build/linux), RETAILLINK_SESSION_REFERENCE the reference session
program (default: the one in the same build tree)."""
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_ROOT = os.path.dirname(HERE)
REPOSITORY = os.path.normpath(os.path.join(PACKAGE_ROOT, "..", ".."))
BUILD = os.path.join(REPOSITORY, "build", "linux")
EXAMPLES = os.path.join(REPOSITORY, "examples")
HEADER = os.path.join(REPOSITORY, "include", "retaillink.h")

sys.path.insert(0, PACKAGE_ROOT)
sys.path.insert(0, HERE)
os.environ.setdefault("RETAILLINK_LIBRARY",
                      os.path.join(BUILD, "src", "exports", "libretaillink.so.0"))
os.environ.setdefault("RETAILLINK_SESSION_REFERENCE",
                      os.path.join(BUILD, "tests", "examples", "session_reference"))

import retaillink  # noqa: E402


@pytest.fixture(scope="session")
def device(tmp_path_factory):
    return retaillink.VirtualDevice(tmp_path_factory.mktemp("device"))


@pytest.fixture(scope="session")
def rl(device):
    # The library reads the device when it loads: once for the whole run.
    for name in ("RETAILLINK_TRACE", "RETAILLINK_SLEEP"):
        os.environ.pop(name, None)
    return retaillink.load(device=device)


@pytest.fixture(autouse=True)
def fresh_device(request):
    """Every test that uses the library starts closed, on a fresh folder."""
    if "rl" in request.fixturenames:
        rl = request.getfixturevalue("rl")
        device = request.getfixturevalue("device")
        rl.USB_Close()
        device.reset()
    yield


@pytest.fixture
def folder(device):
    """The device folder, where the text files of a test are put: the imports
    write their device files next to them."""
    return device.folder


def report(*head):
    """A 61-byte output report as the trace shows it: the leading bytes, zeros after."""
    return "out " + bytes(head).hex().ljust(122, "0")
