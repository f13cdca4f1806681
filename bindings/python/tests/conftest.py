"""The package as it is installed (a wheel in a virtual environment, or
cmake --install), or as PYTHONPATH names it, against a build tree's
programs on virtual devices of the test run's own.

Nothing needs setting: the libraries are the ones the package finds (a
wheel carries them; else the build tree's), and the build tree is
build/linux of this repository unless --build names another. The header
line of the run says which copy of the package is tested."""
import os

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(HERE)
REPOSITORY = os.path.normpath(os.path.join(SOURCE_ROOT, "..", ".."))
EXAMPLES = os.path.join(REPOSITORY, "examples")
HEADER = os.path.join(REPOSITORY, "include", "retaillink.h")
HOST_HEADER = os.path.join(REPOSITORY, "include", "retaillink_host.h")
BUILD = os.path.join(REPOSITORY, "build", "linux")

import retaillink  # noqa: E402
from retaillink import _native  # noqa: E402

# The tested copy of the package, and the folder it was imported from.
PACKAGE_DIR = os.path.dirname(os.path.abspath(retaillink.__file__))
PACKAGE_ROOT = os.path.dirname(PACKAGE_DIR)


def pytest_addoption(parser):
    parser.addoption("--build", default=BUILD,
                     help="the build tree whose programs the tests run (default build/linux)")


def _library(name, built):
    """The library file the package loads: its own copy when it carries
    one, else the build tree's (which the package is then pointed at)."""
    beside = os.path.join(PACKAGE_DIR, name)
    return beside if os.path.exists(beside) else built


def pytest_configure(config):
    global BUILD
    BUILD = os.path.abspath(config.getoption("--build"))
    built = {False: os.path.join(BUILD, "src", "exports", "libretaillink.so.0"),
             True: os.path.join(BUILD, "src", "host", "libretaillink_host.so.0")}
    for host, variable in ((False, _native.LIBRARY_VARIABLE),
                           (True, _native.HOST_LIBRARY_VARIABLE)):
        library = _library(_native.library_file_name(host), built[host])
        if library == built[host] and not os.environ.get(variable):
            os.environ[variable] = library
    os.environ.setdefault("RETAILLINK_SESSION_REFERENCE",
                          os.path.join(BUILD, "tests", "examples", "session_reference"))
    # The caller's device, trace and pacing stay out of the tests.
    for name in ("RETAILLINK_DEVICE", "RETAILLINK_TRACE", "RETAILLINK_SLEEP"):
        os.environ.pop(name, None)


def pytest_report_header(config):
    carried = [n for n in os.listdir(PACKAGE_DIR) if ".so" in n or n.endswith(".dll")]
    return [f"retaillink {retaillink.__version__} from {PACKAGE_DIR}",
            "its libraries: " + (", ".join(sorted(carried)) + " (carried)" if carried else
                                 f"{os.environ.get(_native.LIBRARY_VARIABLE)}, "
                                 f"{os.environ.get(_native.HOST_LIBRARY_VARIABLE)}")]


def library_path(host=False):
    """The file of the library the package loads."""
    variable = _native.HOST_LIBRARY_VARIABLE if host else _native.LIBRARY_VARIABLE
    return os.environ.get(variable) or os.path.join(PACKAGE_DIR, _native.library_file_name(host))


def build_path(*parts):
    return os.path.join(BUILD, *parts)


# ---- The 41 functions: one library for the process ---------------------------


@pytest.fixture(scope="session")
def device(tmp_path_factory):
    return retaillink.VirtualDevice(tmp_path_factory.mktemp("device"))


@pytest.fixture(scope="session")
def rl(device):
    # The library reads the device when it loads: once for the whole run.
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


# ---- The host API: a device of each test's own --------------------------------


@pytest.fixture
def virtual(tmp_path):
    """A fresh virtual device folder of the test's own."""
    return retaillink.VirtualDevice(tmp_path / "till")


@pytest.fixture
def till(virtual):
    """The virtual device, opened (its trace starts with count 1, open 0)."""
    with retaillink.Device(virtual) as device:
        yield device

