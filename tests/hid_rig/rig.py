#!/usr/bin/env python3
"""The real-HID rig: both HID backends against a kernel HID device.

Boots Debian's kernel in qemu (TCG) with a small initramfs of busybox. The
guest runs in the host's root, shared read-only over virtio-9p, and creates
the device with the kernel's uhid driver (rig_device). Every case of
cases.txt runs there on the Linux tool (`--device hid`, hidapi on hidraw)
and on the DLL under Wine (rig_host.exe, the Windows HID API), and here on
the virtual device; the rig compares the two runs direction by direction.
Its host cases run the host API's program (rig_host_api) with two devices
opened by path at once, on Linux and under Wine, and here on a virtual bus.

    rig.py [--linux-build DIR] [--windows-build DIR]

Prints one line per case and backend, then `hid rig: N passed, M failed`,
or `hid rig: K skipped (reason)` when it cannot run here (no qemu, no
kernel, no static busybox); exits non-zero when a case failed.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
BUSYBOX = Path("/bin/busybox")
GUEST_TIMEOUT_S = 900


# ---- The case table -------------------------------------------------------

def parse_bytes(words):
    """Hex bytes; XX*N repeats a byte, XX+N counts up from it."""
    out = bytearray()
    for w in words:
        if "*" in w:
            byte, n = w.split("*")
            out += bytes([int(byte, 16)]) * int(n)
        elif "+" in w:
            byte, n = w.split("+")
            out += bytes((int(byte, 16) + i) & 0xFF for i in range(int(n)))
        else:
            out.append(int(w, 16))
    return bytes(out)


class Case:
    def __init__(self, name, devices, length, inputs, tool, dll, takes=None, no_input_1=False):
        self.name = name
        self.devices = devices
        self.length = length
        self.inputs = inputs  # hex lines and "fail"
        self.tool = tool      # lists of arguments
        self.dll = dll        # call lines
        # The device takes this many output reports: the emulator removes
        # it then, the virtual device's takes file refuses the rest.
        self.takes = takes
        # The device's descriptor gives no input report 1: the backends
        # refuse the open with status 2, which the virtual device's
        # open-status gives.
        self.no_input_1 = no_input_1

    @property
    def group(self):
        """A device that is removed, or has a descriptor of its own, gets an
        emulator (and a Wine server) of its own."""
        group = f"d{self.devices}-l{self.length}"
        if self.takes is not None:
            group += f"-t{self.takes}"
        if self.no_input_1:
            group += "-i3"
        return group

    def emulator_options(self):
        """rig_device's options for the case's device, one word, commas
        between them: "-" for none."""
        options = []
        if self.takes is not None:
            options.append(f"--remove-after={self.takes}")
        if self.no_input_1:
            options.append("--input-id=3")
        return ",".join(options) or "-"


class HostCase:
    """A case of the host API's program: devices attached and the input
    report length; the program has one scenario."""
    def __init__(self, name, devices, length):
        self.name = name
        self.devices = devices
        self.length = length

    @property
    def group(self):
        return f"d{self.devices}-l{self.length}"


def read_cases(path):
    reports = {}
    cases = []
    host_cases = []
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        word, _, rest = line.partition(" ")
        try:
            if word == "report":
                name, *hex_words = rest.split()
                reports[name] = parse_bytes(hex_words)
            elif word == "case":
                columns = [c.strip() for c in rest.split("|")]
                name, devices, length, queue, tool, dll = columns[:6]
                options = columns[6].split() if len(columns) > 6 else []
                inputs = []
                for item in ([] if queue == "-" else queue.split()):
                    inputs.append("fail" if item == "fail" else reports[item].hex())
                takes = None
                no_input_1 = False
                while options:
                    option = options.pop(0)
                    if option == "takes" and options:
                        takes = int(options.pop(0))
                    elif option == "no-input-report-1":
                        no_input_1 = True
                    else:
                        raise ValueError(f"unknown option {option}")
                cases.append(Case(name, int(devices), int(length), inputs,
                                  [c.split() for c in tool.split(";")],
                                  [c.strip() for c in dll.split(";")], takes, no_input_1))
            elif word == "hostcase":
                name, devices, length = (c.strip() for c in rest.split("|"))
                host_cases.append(HostCase(name, int(devices), int(length)))
            else:
                raise ValueError(f"unknown word {word}")
        except (ValueError, KeyError) as e:
            raise SystemExit(f"{path}:{number}: {e}")
    return cases, host_cases


def groups(cases):
    """Cases by device configuration, in table order."""
    seen = {}
    for c in cases:
        seen.setdefault(c.group, []).append(c)
    return list(seen.values())


def file_pattern():
    return bytes((i * 7 + i // 251) & 0xFF for i in range(5000))


def fill_case_folder(folder, case, virtual):
    """The case's folder: its input queue, its files, and for the virtual
    device the device's folder."""
    folder.mkdir(parents=True)
    (folder / "file.bin").write_bytes(file_pattern())
    shutil.copyfile(ROOT / "examples" / "goods.txt", folder / "goods.txt")
    queue = "".join(line + "\n" for line in case.inputs)
    (folder / "input").write_text(queue)
    if virtual:
        device = folder / "virtual"
        device.mkdir()
        (device / "input").write_text(queue)
        (device / "input-length").write_text(f"{case.length}\n")
        (device / "attached").write_text(f"{case.devices}\n")
        if case.takes is not None:
            (device / "takes").write_text(f"{case.takes}\n")
        if case.no_input_1:
            (device / "open-status").write_text("2\n")


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


# The host cases' two backends: the Linux library on hidapi, the DLL under
# Wine on the Windows HID API.
HOST_BACKENDS = ("host", "hostwine")


def fill_host_folder(folder, virtual):
    """A host case's folder: the file it sends and, for the virtual run,
    the bus of its two devices."""
    folder.mkdir(parents=True)
    (folder / "file.bin").write_bytes(file_pattern())
    if virtual:
        for n in range(2):
            device = folder / "bus" / f"dev-{n}"
            device.mkdir(parents=True)
            (device / "serial").write_text(f"ref-{n}\n")


def rig_host_plan(cases, dll, device, case_folder, control=None, tag=None):
    lines = [f"dll {dll}", f"device {device}"]
    if control:
        lines.append(f"control {control}")
    if tag is not None:
        lines.append(f"devices {cases[0].devices} {tag}")
    for c in cases:
        lines.append(f"case {c.name} {case_folder(c)}")
        lines += c.dll
        lines.append("end")
    return "\n".join(lines) + "\n"


# ---- Prerequisites --------------------------------------------------------

def is_static(path):
    """An ELF file without a program interpreter."""
    try:
        data = path.read_bytes()
    except OSError:
        return False
    if data[:4] != b"\x7fELF" or data[4] != 2:
        return False
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for i in range(phnum):
        kind, = struct.unpack_from("<I", data, phoff + i * phentsize)
        if kind == 3:  # PT_INTERP
            return False
    return True


def find_kernel(cache):
    kernels = sorted(cache.glob("*/vmlinuz"))
    return kernels[-1].parent if kernels else None


def skip_reason(kernel):
    if not shutil.which("qemu-system-x86_64"):
        return "qemu-system-x86_64 is not installed, Debian package qemu-system-x86"
    if kernel is None:
        return "no kernel in build/rig/kernel, which scripts/setup fills"
    if not is_static(BUSYBOX):
        return f"no static busybox at {BUSYBOX}, Debian package busybox-static"
    for tool in ("wine", "wineserver", "wineboot"):
        if not shutil.which(tool):
            return f"{tool} is not installed"
    return None


# ---- The machine ----------------------------------------------------------

def build_initramfs(kernel, out):
    """busybox, the modules and guest_init; remade when one of them changes."""
    inputs = [BUSYBOX, HERE / "guest_init", *sorted(kernel.glob("lib/modules/*/kernel/**/*.ko"))]
    if out.exists() and all(p.stat().st_mtime <= out.stat().st_mtime for p in inputs):
        return
    tree = out.with_suffix(".tree")
    shutil.rmtree(tree, ignore_errors=True)
    for d in ("bin", "proc", "sys", "dev", "root"):
        (tree / d).mkdir(parents=True)
    shutil.copy2(BUSYBOX, tree / "bin" / "busybox")
    shutil.copy2(HERE / "guest_init", tree / "init")
    (tree / "init").chmod(0o755)
    shutil.copytree(kernel / "lib", tree / "lib")
    version = next((kernel / "lib" / "modules").iterdir()).name
    subprocess.run([str(BUSYBOX), "depmod", "-b", str(tree), version], check=True)
    names = subprocess.run(["find", "."], cwd=tree, check=True, capture_output=True).stdout
    archive = subprocess.run([str(BUSYBOX), "cpio", "-o", "-H", "newc"], cwd=tree, input=names,
                             check=True, capture_output=True).stdout
    compressed = subprocess.run(["gzip", "-1"], input=archive, check=True,
                                capture_output=True).stdout
    out.write_bytes(compressed)
    shutil.rmtree(tree)


def clean_environment():
    """This environment less the library's variables and the display."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "RETAILLINK_DEVICE", "RETAILLINK_TRACE",
                 "RETAILLINK_SLEEP"):
        env.pop(name, None)
    return env


def wine_environment(prefix):
    env = clean_environment()
    env.update(WINEPREFIX=str(prefix), WINEARCH="win32", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
    return env


def make_prefix(prefix):
    """A Wine prefix whose HID bus serves hidraw devices: winebus starts its
    hidraw bus only when its SDL bus is off."""
    if (prefix / "system.reg").exists() and (prefix / ".rig-ready").exists():
        return
    shutil.rmtree(prefix, ignore_errors=True)
    env = wine_environment(prefix)
    subprocess.run(["wineboot", "-i"], env=env, check=True, capture_output=True, timeout=600)
    subprocess.run(["wine", "reg", "add", r"HKLM\System\CurrentControlSet\Services\winebus",
                    "/v", "Enable SDL", "/t", "REG_DWORD", "/d", "0", "/f"],
                   env=env, check=True, capture_output=True, timeout=300)
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=120)
    (prefix / ".rig-ready").write_text("")


def kept_under_tmp(folders):
    """The folders the guest must see that lie in this machine's /tmp, which
    the guest covers with a tmpfs of its own: guest_init binds them back."""
    tmp = Path("/tmp").resolve()
    kept = []
    for folder in sorted({Path(f).resolve() for f in folders}):
        if folder.is_relative_to(tmp) and not any(folder.is_relative_to(k) for k in kept):
            kept.append(folder)
    return ",".join(str(k) for k in kept)


def boot(kernel, initramfs, work, console, keep=""):
    vmlinuz = kernel / "vmlinuz"
    command = [
        "qemu-system-x86_64",
        # The machines' /dev/kvm does not run this kernel; with SMAP on,
        # every 32-bit Wine process crashes the guest kernel.
        "-accel", "tcg,thread=multi", "-cpu", "max,-smap", "-smp", "2", "-m", "2048",
        "-M", "pc", "-nodefaults", "-nographic", "-serial", "stdio", "-no-reboot",
        "-kernel", str(vmlinuz), "-initrd", str(initramfs),
        "-append", f"console=ttyS0 quiet panic=-1 rig.work={work} "
                   f"rig.script={HERE / 'guest_run.sh'}" + (f" rig.keep={keep}" if keep else ""),
        "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,"
                   "multidevs=remap",
        "-virtfs", f"local,path={work},mount_tag=work,security_model=none",
    ]
    with open(console, "wb") as out:
        try:
            subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                           timeout=GUEST_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            return False
    return True


# ---- Runs -----------------------------------------------------------------

def run_reference(cases, run, tool, dll, host_exe, prefix):
    """Every case on the virtual device, on this machine."""
    for c in cases:
        folder = run / "reference" / "tool" / c.name
        fill_case_folder(folder, c, virtual=True)
        with open(folder / "calls", "wb") as calls:
            for args in c.tool:
                calls.write(f"$ retaillink {' '.join(args)}\n".encode())
                calls.flush()
                rc = subprocess.run([str(tool), "--device", f"virtual:{folder / 'virtual'}",
                                     "--trace", str(folder / "trace"), *args], cwd=folder,
                                    stdin=subprocess.DEVNULL, stdout=calls,
                                    stderr=subprocess.STDOUT, env=clean_environment(),
                                    timeout=300).returncode
                calls.write(f"exit {rc}\n".encode())
        fill_case_folder(run / "reference" / "dll" / c.name, c, virtual=True)
    plan = run / "reference" / "dll.plan"
    plan.write_text(rig_host_plan(cases, windows_path(dll), "virtual",
                                  lambda c: windows_path(run / "reference" / "dll" / c.name)))
    with open(run / "reference" / "rig_host.log", "wb") as log:
        subprocess.run(["wine", str(host_exe), windows_path(plan)], env=wine_environment(prefix),
                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                       check=True, timeout=600)
        subprocess.run(["wineserver", "-w"], env=wine_environment(prefix), timeout=120)


def run_host_reference(host_cases, run, host_api, host_api_exe, prefix):
    """Every host case on a virtual bus, on this machine: the Linux program
    and the Windows one under Wine."""
    for c in host_cases:
        folder = run / "reference" / "host" / c.name
        fill_host_folder(folder, virtual=True)
        subprocess.run([str(host_api), f"virtual:{folder / 'bus'}", str(folder / "file.bin"),
                        str(folder)], env=clean_environment(), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=300)
        folder = run / "reference" / "hostwine" / c.name
        fill_host_folder(folder, virtual=True)
        subprocess.run(["wine", str(host_api_exe), "virtual:" + windows_path(folder / "bus"),
                        windows_path(folder / "file.bin"), windows_path(folder)],
                       env=wine_environment(prefix), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=300)
    subprocess.run(["wineserver", "-w"], env=wine_environment(prefix), timeout=120)


def prepare_guest(cases, host_cases, work, tool, emulator, dll, host_exe, host_api,
                  host_api_exe, host_dll, prefix):
    rig = Path("/tmp/rig")  # in the guest: its tmpfs
    (work / "env").write_text(
        f"TOOL={tool}\nEMULATOR={emulator}\nDLL={dll}\nHOST_EXE={host_exe}\nPREFIX={prefix}\n"
        f"HOST_API={host_api}\nHOST_API_EXE={host_api_exe}\nHOST_DLL={host_dll}\n")
    plan = []
    for backend in ("tool", "dll"):
        for group in groups(cases):
            first = group[0]
            tag = f"{backend}-{first.group}"
            for c in group:
                fill_case_folder(work / "in" / backend / c.name, c, virtual=False)
            options = first.emulator_options()
            if backend == "tool":
                plan.append(f"group tool {tag} {first.length} {first.devices} - {options}")
                for c in group:
                    plan.append(f"case {c.name}")
                    plan += ["run " + " ".join(args) for args in c.tool]
                    plan.append("end")
            else:
                name = f"dll-{first.group}.plan"
                control = windows_path(rig / "dll" / "control") if first.devices else None
                (work / name).write_text(rig_host_plan(
                    group, windows_path(rig / "bin" / "retaillink.dll"), "hid",
                    lambda c: windows_path(rig / "dll" / "cases" / c.name), control, tag))
                plan.append(f"group dll {tag} {first.length} {first.devices} {name} {options}")
    for backend in HOST_BACKENDS:
        for group in groups(host_cases):
            first = group[0]
            plan.append(f"group {backend} {backend}-{first.group} {first.length} "
                        f"{first.devices} - -")
            for c in group:
                fill_host_folder(work / "in" / backend / c.name, virtual=False)
                plan.append(f"hostcase {c.name}")
    (work / "plan").write_text("\n".join(plan) + "\n")


# ---- Comparing ------------------------------------------------------------

def lines_of(path):
    try:
        return path.read_text().splitlines()
    except FileNotFoundError:
        return []


def received(folder):
    if not folder.is_dir():
        return {}
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())}


def first_difference(what, want, got):
    for i, (a, b) in enumerate(zip(want, got)):
        if a != b:
            # From a little before the first character that differs.
            at = next((j for j, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            start = max(0, at - 24)
            cut = "..." if start else ""
            return (f"{what}: line {i + 1} is\n      {cut}{b[start:start + 140]}\n"
                    f"    not\n      {cut}{a[start:start + 140]}")
    if len(want) != len(got):
        return f"{what}: {len(got)} lines, not {len(want)}"
    return None


def results(path):
    """The results of a case's calls or commands. Where the tool cannot
    count or open a device it says where it looked (the hidraw nodes, or the
    virtual device's files) and hints what to do: that differs between the
    backends by design, so only its words before the closing parenthesis
    are compared, and the hint is left out."""
    kept = []
    for line in lines_of(path):
        if line.startswith("hint: "):
            continue
        if line.startswith("retaillink: ") and line.endswith(")"):
            depth = 0
            for i in range(len(line) - 1, -1, -1):
                depth += {")": 1, "(": -1}.get(line[i], 0)
                if depth == 0:
                    line = line[:i] + "(...)"
                    break
        kept.append(line)
    return kept


def compare(reference, got):
    """The problems of one case: what differs between the run on the real
    HID stack (got) and the run on the virtual device (reference)."""
    problems = []
    want_trace = lines_of(reference / "trace")
    got_trace = lines_of(got / "trace")

    def part(lines, prefix):
        return [line for line in lines if line.startswith(prefix)]

    # The device got those the library traced as taken, not those it
    # refused (out fail).
    want_out = part(want_trace, "out ")
    want_taken = [line for line in want_out if not line.startswith("out fail ")]
    checks = [
        ("output reports the device got", want_taken, lines_of(got / "device" / "out")),
        ("output reports the library traced", want_out, part(got_trace, "out ")),
        ("input reports the library read", part(want_trace, "in "), part(got_trace, "in ")),
        ("the rest of the trace",
         [x for x in want_trace if not x.startswith(("in ", "out "))],
         [x for x in got_trace if not x.startswith(("in ", "out "))]),
        ("results", results(reference / "calls"), results(got / "calls")),
    ]
    for what, want, have in checks:
        problem = first_difference(what, want, have)
        if problem:
            problems.append(problem)
    want_files = received(reference / "virtual" / "received")
    got_files = received(got / "device" / "received")
    if want_files.keys() != got_files.keys():
        problems.append(f"received files: {sorted(got_files)}, not {sorted(want_files)}")
    else:
        for name, data in want_files.items():
            if got_files[name] != data:
                problems.append(f"received file {name} differs ({len(got_files[name])} bytes, "
                                f"{len(data)} expected)")
    if not want_trace:
        problems.append("the reference run left no trace")
    return problems


def compare_host(reference, got):
    """The problems of one host case: the calls' results, each handle's
    trace, and what each device got against what each virtual device got."""
    problems = []
    checks = [("results", lines_of(reference / "calls"), lines_of(got / "calls"))]
    for n in range(2):
        want_trace = lines_of(reference / f"trace-{n}")
        got_trace = lines_of(got / f"trace-{n}")
        suffix = f"-{n}" if n else ""
        checks += [
            (f"device {n}: its handle's trace", want_trace, got_trace),
            (f"device {n}: the output reports it got",
             [x for x in want_trace if x.startswith("out ")],
             lines_of(got / "device" / f"out{suffix}")),
        ]
        want_files = received(reference / "bus" / f"dev-{n}" / "received")
        got_files = received(got / "device" / f"received{suffix}")
        if want_files != got_files:
            problems.append(f"device {n}: received {sorted(got_files)}, not {sorted(want_files)}, "
                            "or their bytes differ")
        if not want_trace:
            problems.append(f"device {n}: the reference run left no trace")
    for what, want, have in checks:
        problem = first_difference(what, want, have)
        if problem:
            problems.append(problem)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux-build", default=str(ROOT / "build" / "linux"))
    parser.add_argument("--windows-build", default=str(ROOT / "build" / "windows"))
    args = parser.parse_args()

    cases, host_cases = read_cases(HERE / "cases.txt")
    total = 2 * len(cases) + len(HOST_BACKENDS) * len(host_cases)
    rig_dir = ROOT / "build" / "rig"
    kernel = find_kernel(rig_dir / "kernel")
    reason = skip_reason(kernel)
    if reason:
        print(f"hid rig: {total} skipped ({reason})")
        return 0

    linux = Path(args.linux_build).resolve()
    windows = Path(args.windows_build).resolve()
    tool = linux / "tools" / "retaillink" / "retaillink"
    emulator = linux / "tests" / "hid_rig" / "rig_device"
    dll = windows / "bin" / "retaillink.dll"
    host_exe = windows / "bin" / "rig_host.exe"
    host_api = linux / "tests" / "hid_rig" / "rig_host_api"
    host_api_exe = windows / "bin" / "rig_host_api.exe"
    host_dll = windows / "bin" / "retaillink_host.dll"
    for needed in (tool, emulator, dll, host_exe, host_api, host_api_exe, host_dll):
        if not needed.exists():
            print(f"hid rig: {needed} is not built")
            print(f"hid rig: 0 passed, {total} failed")
            return 1

    started = time.monotonic()
    run = rig_dir / "run"
    shutil.rmtree(run, ignore_errors=True)
    work = run / "guest"
    (work / "in").mkdir(parents=True)
    prefix = rig_dir / "wineprefix"
    make_prefix(prefix)
    initramfs = rig_dir / f"initramfs-{kernel.name}.gz"
    build_initramfs(kernel, initramfs)

    run_reference(cases, run, tool, dll, host_exe, prefix)
    run_host_reference(host_cases, run, host_api, host_api_exe, prefix)
    reference_done = time.monotonic()
    prepare_guest(cases, host_cases, work, tool, emulator, dll, host_exe, host_api, host_api_exe,
                  host_dll, prefix)
    keep = kept_under_tmp([ROOT, linux, windows, rig_dir])
    finished = boot(kernel, initramfs, work, run / "console.log", keep)
    guest_done = time.monotonic()
    if not finished:
        print(f"hid rig: the machine was stopped after {GUEST_TIMEOUT_S} s")
    if not (work / "status").exists():
        print(f"hid rig: the guest script did not finish: see {run / 'console.log'} and "
              f"{work / 'guest.log'}")

    passed = failed = 0
    for backend in ("tool", "dll"):
        for c in cases:
            problems = compare(run / "reference" / backend / c.name, work / "out" / backend / c.name)
            label = f"{backend}/{c.name}"
            if problems:
                failed += 1
                print(f"FAIL {label}")
                for p in problems:
                    print(f"    {p}")
            else:
                passed += 1
                print(f"ok   {label}")
    for backend in HOST_BACKENDS:
        for c in host_cases:
            problems = compare_host(run / "reference" / backend / c.name,
                                    work / "out" / backend / c.name)
            label = f"{backend}/{c.name}"
            if problems:
                failed += 1
                print(f"FAIL {label}")
                for p in problems:
                    print(f"    {p}")
            else:
                passed += 1
                print(f"ok   {label}")
    print(f"hid rig: reference {reference_done - started:.0f} s, machine "
          f"{guest_done - reference_done:.0f} s; results in {run}")
    print(f"hid rig: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
