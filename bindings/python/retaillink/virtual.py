"""The virtual device's folder, as a host's tests use it: how many devices
are attached, how opening goes, what the device pushes and how many reports
it takes, what it received, and the link trace.

    dev = retaillink.VirtualDevice(tmp_path / "till")     # the folder is made
    dev.feed(record_bytes)                                # the device pushes a record
    with retaillink.Device(dev) as till:                  # virtual:DIR
        sale = retaillink.decode_transaction(till.listen())
    dev.received_files()                                  # [ReceivedFile(name, number, code, data)]
    dev.trace()                                           # the link trace's lines

The device's side of a whole exchange is a scenario:

    dev.set_scenario(when("command 3").queue(sale),       # upload asked: a record
                     when("ack 1").end())                 # acknowledged: nothing more

The library reads the folder at every event, so every setting may change
between two calls. With the 41 functions (retaillink.load()) the folder is
chosen when the library loads: retaillink.load(device=VirtualDevice(...)).

A VirtualBus is a folder of virtual device folders: Device("virtual:BUS/NAME")
or Device("virtual:serial=S@BUS") opens one, devices("virtual:BUS") lists
them.
"""
import os
import re
from dataclasses import dataclass, field
from typing import Iterable, List, Optional, Tuple, Union

# Input reports: report id 1, byte 1 the bytes the report carries from
# byte 2 on. A report that another follows carries 58 record bytes, byte 1
# is 59 and byte 60 the marker 0xF0; the last carries at most 59.
INPUT_REPORT_ID = 1
CONTINUATION_MARKER = 0xF0
FOLLOWED_PAYLOAD = 58
LAST_PAYLOAD = 59
MARKER_INDEX = 60
MAX_CONTINUATIONS = 30  # what ListenerPOS reads; the other listeners read one
LONGEST_RECORD = FOLLOWED_PAYLOAD * MAX_CONTINUATIONS + LAST_PAYLOAD
REPORT_SIZE = 61

_RECEIVED = re.compile(r"^(\d{4})-c([0-9a-f]{2})\.bin$")


def input_reports(record: bytes, length: int = REPORT_SIZE) -> List[bytes]:
    """The input reports that carry record (its bytes from the listener's
    buffer byte 2 on), each length bytes, zero-padded, as the device sends
    them. ValueError for an empty record or one longer than any listener
    reads (1799 bytes)."""
    record = bytes(record)
    if not record:
        raise ValueError("an empty record is no record")
    if len(record) > LONGEST_RECORD:
        raise ValueError(f"a record of {len(record)} bytes is longer than any listener reads "
                         f"({LONGEST_RECORD})")
    if not REPORT_SIZE <= length <= 100:
        raise ValueError(f"input report length {length}: 61 to 100")
    reports = []
    rest = record
    while rest:
        # A last report of 59 bytes ending in 0xF0 would read as a marker:
        # it goes on in one more report.
        last = len(rest) < LAST_PAYLOAD or (len(rest) == LAST_PAYLOAD and
                                            rest[-1] != CONTINUATION_MARKER)
        n = len(rest) if last else FOLLOWED_PAYLOAD
        report = bytearray(length)
        report[0] = INPUT_REPORT_ID
        report[2:2 + n] = rest[:n]
        if last:
            report[1] = n
        else:
            report[1] = FOLLOWED_PAYLOAD + 1
            report[MARKER_INDEX] = CONTINUATION_MARKER
        reports.append(bytes(report))
        rest = rest[n:]
    return reports


@dataclass(frozen=True)
class ReceivedFile:
    """A file the virtual device received: what followed one command
    report, in DIR/received/NNNN-cCC.bin (number NNNN, code CC)."""

    name: str
    number: int
    code: int
    data: bytes = field(repr=False)


class VirtualDevice:
    """The virtual device whose state lives in folder (made if it is not
    there, unless make is False)."""

    # The folder's files reset() removes: what the device is set to do, its
    # pending input and its errors (not its serial number).
    SETTINGS = ("attached", "open-status", "input-length", "input", "takes", "errors",
                "scenario", "scenario-state")

    def __init__(self, folder: Union[str, "os.PathLike[str]"], make: bool = True):
        self.folder = os.path.abspath(os.fspath(folder))
        if make:
            os.makedirs(self.folder, exist_ok=True)

    def __fspath__(self) -> str:
        return self.folder

    def __repr__(self) -> str:
        return f"VirtualDevice({self.folder!r})"

    @property
    def device(self) -> str:
        """The device string that opens it (Device(...), RETAILLINK_DEVICE)."""
        return "virtual:" + self.folder

    def path(self, name: str) -> str:
        """The path of one of its files."""
        return os.path.join(self.folder, name)

    def _write(self, name: str, text: str) -> None:
        os.makedirs(self.folder, exist_ok=True)
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)

    def _read(self, name: str) -> Optional[str]:
        try:
            with open(self.path(name), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return None

    # ---- Settings ----------------------------------------------------------------

    def set_attached(self, count: int) -> None:
        """How many devices the device count says are attached (0: none, as
        if it were unplugged; 2 or more: opening "hid" would not know
        which)."""
        self._write("attached", f"{int(count)}\n")

    def set_open_status(self, status: int) -> None:
        """The status byte opening returns: 0 opens, anything else fails."""
        self._write("open-status", f"{int(status)}\n")

    def set_input_length(self, length: int) -> None:
        """The length of an input report, 61 to 100."""
        self._write("input-length", f"{int(length)}\n")

    def set_takes(self, count: Optional[int]) -> None:
        """How many more output reports the device takes (each one taken
        lowers it; at 0 every report is refused, as by a device that was
        unplugged or stopped reading); None: no limit."""
        if count is None:
            self._remove("takes")
        else:
            self._write("takes", f"{int(count)}\n")

    def takes(self) -> Optional[int]:
        """How many more output reports it takes; None when there is no
        limit."""
        text = self._read("takes")
        return None if text is None else int(text.strip())

    def set_serial(self, serial: Optional[str]) -> None:
        """Its serial number (None: it has none)."""
        if serial is None:
            self._remove("serial")
        else:
            if "@" in serial or "\n" in serial:
                raise ValueError(f"serial number {serial!r}: one line without '@'")
            self._write("serial", serial + "\n")

    def input_length(self) -> int:
        """The length of an input report as the folder says (61 when it
        does not)."""
        text = self._read("input-length")
        return REPORT_SIZE if text is None else int(text.strip())

    # ---- What the device pushes --------------------------------------------------

    def push(self, *reports: bytes) -> None:
        """Queues input reports as they are, each read by one read of the
        library (which pads each to the input report length)."""
        self._append("\n".join(bytes(r).hex() for r in reports))

    def push_failure(self, count: int = 1) -> None:
        """Makes the next count reads that reach this point fail."""
        self._append("\n".join(["fail"] * count))

    def feed(self, *records: bytes) -> None:
        """Queues records as the device sends them, each cut into its input
        reports at the folder's input report length (input_reports())."""
        length = self.input_length()
        reports = [r for record in records for r in input_reports(record, length)]
        self.push(*reports)

    def _append(self, lines: str) -> None:
        if not lines:
            return
        os.makedirs(self.folder, exist_ok=True)
        with open(self.path("input"), "a", encoding="ascii") as f:
            f.write(lines + "\n")

    def pending_input(self) -> List[str]:
        """The lines of input not read yet."""
        text = self._read("input") or ""
        return [line.strip() for line in text.splitlines() if line.strip()]

    # ---- Its part of a whole exchange: the scenario ------------------------------

    def set_scenario(self, *rules: str) -> None:
        """Makes the rules the device's part of the exchange (DIR/scenario),
        played from their start: each "when TRIGGER then ACTION", as when()
        builds them. The device plays them by the library's clock, so a
        test never waits; errors() says why a scenario cannot be read."""
        for rule in rules:
            if "\n" in rule or "\r" in rule:
                raise ValueError(f"{rule!r}: a rule is one line")
        self._remove("scenario-state")
        self._write("scenario", "".join(rule + "\n" for rule in rules))

    def play(self, scenario: Union[str, "os.PathLike[str]"]) -> None:
        """Makes a scenario file (examples/scenarios/ holds ready ones) the
        device's part, played from its start."""
        with open(scenario, encoding="utf-8") as f:
            text = f.read()
        self._remove("scenario-state")
        self._write("scenario", text)

    def clear_scenario(self) -> None:
        """The device no longer plays a scenario."""
        self._remove("scenario")
        self._remove("scenario-state")

    def restart_scenario(self) -> None:
        """Plays the scenario from its start again."""
        self._remove("scenario-state")

    # ---- What it got -------------------------------------------------------------

    def received(self) -> List[Tuple[str, bytes]]:
        """What the device received after each command report, in order:
        [(file name NNNN-cCC.bin, bytes)]."""
        return [(f.name, f.data) for f in self.received_files()]

    def received_files(self) -> List["ReceivedFile"]:
        """What the device received after each command report, in order,
        with each file's running number and command code."""
        folder = self.path("received")
        if not os.path.isdir(folder):
            return []
        files = []
        for name in sorted(os.listdir(folder)):
            m = _RECEIVED.match(name)
            if not m:
                continue
            with open(os.path.join(folder, name), "rb") as f:
                files.append(ReceivedFile(name, int(m.group(1)), int(m.group(2), 16), f.read()))
        return files

    def trace(self) -> List[str]:
        """The lines of the link trace (the default trace file DIR/trace)."""
        text = self._read("trace")
        return [] if text is None else text.splitlines()

    def clear_trace(self) -> None:
        """Empties the trace; the library keeps appending to the same file."""
        if os.path.exists(self.path("trace")):
            open(self.path("trace"), "w").close()

    def errors(self) -> List[str]:
        """What the virtual device could not write (a received file, a
        folder that is not writable), one line each with the reason."""
        text = self._read("errors")
        return [] if text is None else text.splitlines()

    def _remove(self, name: str) -> None:
        try:
            os.remove(self.path(name))
        except FileNotFoundError:
            pass

    def reset(self) -> None:
        """Back to one attached device, opening with status 0, reports of
        61 bytes taken without limit, no input, nothing received, an empty
        trace (the serial number stays)."""
        for name in self.SETTINGS:
            self._remove(name)
        folder = self.path("received")
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
        self.clear_trace()


class Rule:
    """The trigger of a scenario rule, waiting for its action: when("ack 2")
    .queue(record) is "when ack 2 then queue ...". Triggers: "open [N]",
    "command CODE|any [N]", "data [N]", "ack [N]", "output N"."""

    def __init__(self, trigger: str):
        if "\n" in trigger or "\r" in trigger:
            raise ValueError(f"{trigger!r}: a trigger is one line")
        self.trigger = trigger

    def _then(self, action: str) -> str:
        return f"when {self.trigger} then {action}"

    def queue(self, record: bytes) -> str:
        """The device pushes the record, cut into input reports."""
        return self._then("queue " + bytes(record).hex())

    def queue_file(self, name: str) -> str:
        """The same with the bytes of a file in the device's folder."""
        return self._then("queue-file " + name)

    def input(self, report: bytes) -> str:
        """One input report as it stands."""
        return self._then("input " + bytes(report).hex())

    def input_failure(self) -> str:
        """A read that fails."""
        return self._then("input fail")

    def refuse(self, count: int) -> str:
        """The next count output reports are refused."""
        return self._then(f"refuse {int(count)}")

    def stall(self, milliseconds: int, after: int = 0) -> str:
        """No read is answered for that long, at once or after more reads."""
        return self._then(f"stall {int(milliseconds)}" + (f" after {int(after)}" if after else ""))

    def detach(self, milliseconds: int) -> str:
        """The device is unplugged, and back after that long."""
        return self._then(f"detach {int(milliseconds)}")

    def open_status(self, status: int) -> str:
        """Every open returns status from then on."""
        return self._then(f"open-status {int(status)}")

    def end(self) -> str:
        """No rule fires any more."""
        return self._then("end")


def when(trigger: str) -> Rule:
    """A scenario rule's trigger; its action makes the rule's line."""
    return Rule(trigger)


class VirtualBus:
    """A folder of virtual device folders (made if it is not there)."""

    def __init__(self, folder: Union[str, "os.PathLike[str]"]):
        self.folder = os.path.abspath(os.fspath(folder))
        os.makedirs(self.folder, exist_ok=True)

    @property
    def bus(self) -> str:
        """The bus string that devices() lists it by."""
        return "virtual:" + self.folder

    def add(self, name: str, serial: Optional[str] = None) -> VirtualDevice:
        """A device in the subfolder name, with its serial number."""
        if not name or os.sep in name or name in (".", ".."):
            raise ValueError(f"{name!r} is no folder name")
        device = VirtualDevice(os.path.join(self.folder, name))
        device.set_serial(serial)
        return device

    def by_serial(self, serial: str) -> str:
        """The device string that opens the device with this serial number."""
        return f"virtual:serial={serial}@{self.folder}"

    def devices(self) -> Iterable[VirtualDevice]:
        """Its device folders, by name."""
        return [VirtualDevice(os.path.join(self.folder, n), make=False)
                for n in sorted(os.listdir(self.folder))
                if os.path.isdir(os.path.join(self.folder, n))]
