"""The virtual device's folder, as a host's tests use it: what the device
pushes, how many devices are attached, what it received, the link trace.

The library reads the folder at every event, so these may change between
two calls. The folder is chosen when the library loads:
retaillink.load(device=VirtualDevice(folder)) or RETAILLINK_DEVICE=virtual:DIR.
"""
import os


class VirtualDevice:
    def __init__(self, folder):
        self.folder = os.path.abspath(os.fspath(folder))

    def __fspath__(self):
        return self.folder

    @property
    def device(self):
        """The value of RETAILLINK_DEVICE that selects this folder."""
        return "virtual:" + self.folder

    def _path(self, name):
        return os.path.join(self.folder, name)

    def _write(self, name, text):
        os.makedirs(self.folder, exist_ok=True)
        with open(self._path(name), "w", encoding="ascii") as f:
            f.write(text)

    def push(self, *reports):
        """Queues input reports, each read by one read of the library (the
        library pads each to the input report length)."""
        os.makedirs(self.folder, exist_ok=True)
        with open(self._path("input"), "a", encoding="ascii") as f:
            for report in reports:
                f.write(bytes(report).hex() + "\n")

    def push_failure(self):
        """Makes the read that takes this line fail."""
        os.makedirs(self.folder, exist_ok=True)
        with open(self._path("input"), "a", encoding="ascii") as f:
            f.write("fail\n")

    def set_attached(self, count):
        self._write("attached", f"{int(count)}\n")

    def set_open_status(self, status):
        self._write("open-status", f"{int(status)}\n")

    def set_input_length(self, length):
        self._write("input-length", f"{int(length)}\n")

    def pending_input(self):
        """The lines of input not read yet."""
        try:
            with open(self._path("input"), encoding="ascii") as f:
                return [line.strip() for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def trace(self):
        """The lines of the link trace (the default trace file DIR/trace)."""
        try:
            with open(self._path("trace"), encoding="ascii") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def clear_trace(self):
        """Empties the trace; the library keeps appending to the same file."""
        if os.path.exists(self._path("trace")):
            open(self._path("trace"), "w").close()

    def received(self):
        """What the device received after each command, in order:
        [(file name NNNN-cCC.bin, bytes)]."""
        folder = self._path("received")
        if not os.path.isdir(folder):
            return []
        files = []
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                files.append((name, f.read()))
        return files

    def reset(self):
        """Back to one attached device, opening with status 0, reports of
        61 bytes, no input, nothing received, an empty trace."""
        for name in ("attached", "open-status", "input-length", "input", "errors"):
            try:
                os.remove(self._path(name))
            except FileNotFoundError:
                pass
        folder = self._path("received")
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
        self.clear_trace()
