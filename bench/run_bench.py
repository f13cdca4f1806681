#!/usr/bin/env python3
"""The import and codec figures in one table (scripts/bench runs this).

Generates the 1M-line host files once (and 4M-line goods and base lists
for the memory per line), then measures, for the build under test ("after")
and, when given, a reference build ("before"), side by side and in turns:

- each import as a whole process, `retaillink import KIND FILE --build-only`,
  against `wc -l FILE` run just before it: the median of the paired ratios,
  because the machine is shared and noisy;
- the decoders and encoders: the median items per second of each Google
  Benchmark of record_codec_bench over several repetitions;
- the peak memory of the goods and base imports at 1M and 4M lines, and the
  bytes a line between them (the slope, so the program's fixed memory does
  not count);
- the heap allocations of the tool and of the library during a goods
  import, at 1M and 4M lines: the allocations per 4096-byte read are the
  difference over the difference in reads;
- the Windows DLL under Wine against the Linux library on the same import,
  each timed inside one host process (import_host) that imports several
  times, so that starting the process, and Wine, is not counted;
- `retaillink inspect` of each device file of the goods import at 1M and
  16M lines (a goods list of about 1.5 GB): its peak memory, held to 64 MB
  at 16M, and its nanoseconds a byte of the file at 16M against those at
  1M, held to linear time. The earlier build ("before") is measured at 1M
  only: an inspect that holds the whole file would need some 20 GB at 16M.

Usage: run_bench.py --after BUILD [--before BUILD] [--windows BUILD]
                    [--before-windows BUILD] [--data DIR] [--rounds N]
A BUILD is a CMake build folder (RelWithDebInfo) with the tool and the
benchmarks; a Windows BUILD has bin/retaillink.dll and bin/import_host.exe.
"""

import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import time

LINES = 1_000_000
BIG_LINES = 4_000_000
HUGE_LINES = 16_000_000
READ = 4096
# inspect of each device file of the 16M-line goods import stays within
# this many bytes, and its time a byte within this factor of the time a byte
# at 1M lines.
INSPECT_MEMORY = 64_000_000
INSPECT_LINEARITY = 1.5

# (row name, tool kind, file key, tool options, goal ratio)
IMPORTS = [
    ("goods import (both sorts)", "goods", "goods-1m", ["--header"], 12.0),
    ("K8/T4 goods import", "goods-k8", "k8-1m", ["--header"], 11.0),
    ("base import", "base", "base-1m", ["--code", "7"], 8.0),
    ("bill import", "bill", "bill-1m", ["--code", "9", "--tag", "1"], 8.0),
]

# file key: (generator program, option, lines)
FILES = {
    "goods-1m": ("goods_import_bench", "--write-goods-list", LINES),
    "goods-4m": ("goods_import_bench", "--write-goods-list", BIG_LINES),
    "goods-16m": ("goods_import_bench", "--write-goods-list", HUGE_LINES),
    "k8-1m": ("goods_import_bench", "--write-k8-list", LINES),
    "base-1m": ("import_benchmark", "--write-base-list", LINES),
    "base-4m": ("import_benchmark", "--write-base-list", BIG_LINES),
    "bill-1m": ("import_benchmark", "--write-bill-list", LINES),
}

DECODERS = ["BM_AnalyseData2", "BM_AnalyseDataK8", "BM_AnalyseData525"]
ENCODERS = ["BM_AnalyseQueryData", "BM_ReturnGoodsInfo", "BM_ReturnGoodsInfo3", "BM_ReturnLotInfo2"]


def log(text):
    print(text, file=sys.stderr, flush=True)


class Build:
    """A build folder: its tool, its benchmarks, its Linux host and library."""

    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.tool = os.path.join(self.folder, "tools/retaillink/retaillink")
        self.codec_bench = os.path.join(self.folder, "bench/record_codec_bench")
        self.host = os.path.join(self.folder, "bench/import_host")
        for program in (self.tool, self.codec_bench):
            if not os.access(program, os.X_OK):
                sys.exit(f"run_bench: {program} is missing: build {self.folder} first")


def run(argv, env=None, cwd=None):
    """Runs a program to its end; its wall time in seconds and peak resident
    memory in bytes (from the kernel's account of that one child)."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, cwd=cwd)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.exit(f"run_bench: {' '.join(argv)} failed ({process.returncode}): {error.strip()}")
    return seconds, usage.ru_maxrss * 1024


def generate(after, data):
    """The host files, written once by the build's own generators. Their
    paths are absolute: the host programs run in folders of their own."""
    data = os.path.abspath(data)
    os.makedirs(data, exist_ok=True)
    paths = {}
    for key, (program, option, lines) in FILES.items():
        path = os.path.join(data, key + ".txt")
        paths[key] = path
        if os.path.exists(path) and os.path.exists(path + ".complete"):
            continue
        log(f"generating {path}")
        subprocess.run([os.path.join(after.folder, "bench", program), f"--lines={lines}",
                        f"{option}={path}"], check=True)
        open(path + ".complete", "w").close()
    return paths


def side_folder(data, side, path):
    """A folder of each side's own with the text file linked into it, so that
    the device files of one side never replace those of the other."""
    folder = os.path.join(data, side)
    os.makedirs(folder, exist_ok=True)
    linked = os.path.join(folder, os.path.basename(path))
    if not os.path.exists(linked):
        try:
            os.link(path, linked)
        except OSError:
            shutil.copyfile(path, linked)
    return linked


def import_argv(build, kind, path, options):
    return [build.tool, "import", kind, path, "--build-only", *options]


HERE = os.path.dirname(os.path.abspath(__file__))
INCLUDE = os.path.join(HERE, "..", "include")


def ensure_linux_host(build):
    """A build without the host program (one made before it existed) gets
    one compiled against its library; the exports are the same."""
    if os.access(build.host, os.X_OK):
        return build.host
    library = os.path.join(build.folder, "src/exports")
    host = os.path.join(build.folder, "bench/import_host")
    subprocess.run(["cc", "-O2", "-I", INCLUDE, os.path.join(HERE, "import_host.c"), "-o", host,
                    os.path.join(library, "libretaillink.so"), f"-Wl,-rpath,{library}"], check=True)
    build.host = host
    return host


def ensure_windows_host(windows):
    """The same for a Windows build: compiled beside its DLL."""
    host = os.path.join(windows, "bin", "import_host.exe")
    if not os.path.exists(host):
        subprocess.run(["i686-w64-mingw32-gcc-posix", "-O2", "-I", INCLUDE, os.path.join(HERE, "import_host.c"),
                        "-o", host, os.path.join(windows, "lib", "libretaillink.dll.a"), "-static"], check=True)
    return host


def median(values):
    return statistics.median(values)


def time_imports(builds, paths, data, rounds):
    """Per build and import: the paired ratios to wc -l and the seconds."""
    results = {side: {} for side in builds}
    for name, kind, key, options, _ in IMPORTS:
        log(f"timing {name}")
        files = {side: side_folder(data, side, paths[key]) for side in builds}
        ratios = {side: [] for side in builds}
        seconds = {side: [] for side in builds}
        sides = list(builds)
        # One import of each first, unmeasured: the page cache holds the file.
        for side in sides:
            run(import_argv(builds[side], kind, files[side], options))
        for r in range(rounds):
            order = sides if r % 2 == 0 else list(reversed(sides))
            for side in order:
                wc, _ = run(["wc", "-l", files[side]])
                took, _ = run(import_argv(builds[side], kind, files[side], options))
                ratios[side].append(took / wc)
                seconds[side].append(took)
        for side in sides:
            results[side][name] = {"ratio": median(ratios[side]), "seconds": median(seconds[side])}
    return results


def time_big_goods(builds, paths, data, rounds):
    """Nanoseconds a line of the goods import at 4M lines."""
    results = {}
    for side, build in builds.items():
        path = side_folder(data, side, paths["goods-4m"])
        times = [run(import_argv(build, "goods", path, ["--header"]))[0] for _ in range(max(3, rounds // 2))]
        results[side] = median(times) / BIG_LINES * 1e9
    return results


def peak_memory(builds, paths, data):
    """Peak memory at 1M and 4M lines and the bytes a line between them."""
    results = {side: {} for side in builds}
    for label, kind, small, big, options in (("goods", "goods", "goods-1m", "goods-4m", ["--header"]),
                                             ("base", "base", "base-1m", "base-4m", ["--code", "7"])):
        log(f"peak memory of the {label} import")
        for side, build in builds.items():
            peaks = {}
            for key in (small, big):
                path = side_folder(data, side, paths[key])
                peaks[key] = min(run(import_argv(build, kind, path, options))[1] for _ in range(2))
            results[side][label] = {
                "small": peaks[small], "big": peaks[big],
                "per_line": (peaks[big] - peaks[small]) / (BIG_LINES - LINES),
            }
    return results


def reads(path):
    return math.ceil(os.path.getsize(path) / READ)


def allocations(builds, paths, data, counter):
    """Heap allocations during a goods import, of the tool and of the library
    (the Linux host, without a device), at 1M and 4M lines."""
    results = {side: {} for side in builds}
    count_file = os.path.join(data, "allocations")
    for side, build in builds.items():
        for who in ("tool", "library"):
            counts = {}
            for key in ("goods-1m", "goods-4m"):
                path = side_folder(data, side, paths[key])
                env = dict(os.environ, LD_PRELOAD=counter, RETAILLINK_ALLOC_COUNT=count_file)
                if who == "tool":
                    argv = import_argv(build, "goods", path, ["--header"])
                else:
                    # The library takes this as no device attached: the
                    # import builds its files and stops before the download.
                    env["RETAILLINK_DEVICE"] = "none"
                    argv = [ensure_linux_host(build), "goods", path, "1"]
                run(argv, env=env)
                with open(count_file) as f:
                    counts[key] = int(f.read())
            extra_reads = reads(paths["goods-4m"]) - reads(paths["goods-1m"])
            results[side][who] = {"count": counts["goods-1m"],
                                  "per_read": (counts["goods-4m"] - counts["goods-1m"]) / extra_reads}
    return results


def inspect_files(builds, paths, data, rounds):
    """Peak memory and nanoseconds a byte of inspect on the goods, index and
    lot files of the goods import at 1M and 16M lines (16M for the build
    under test only), each printed to /dev/null; the files are built once
    per run by each side's own import."""
    results = {side: {} for side in builds}
    for side, build in builds.items():
        for key in ("goods-1m", "goods-16m"):
            if side == "before" and key == "goods-16m":
                continue
            log(f"inspect of the device files of {key} ({side})")
            path = side_folder(data, side, paths[key])
            run(import_argv(build, "goods", path, ["--header"]))
            files = {}
            for letter in "GIL":
                device_file = path + letter
                timed = [run([build.tool, "inspect", device_file])
                         for _ in range(rounds if key == "goods-1m" else 1)]
                files[letter] = {
                    "peak": min(peak for _, peak in timed),
                    "ns_per_byte": median([took for took, _ in timed]) / os.path.getsize(device_file) * 1e9,
                }
            results[side][key] = files
            if key == "goods-16m":
                # 2.2 GB of device files, made again by the next run.
                for letter in "GIL":
                    os.remove(path + letter)
    return results


def codecs(builds, repetitions):
    results = {}
    for side, build in builds.items():
        log(f"record codec benchmarks ({side})")
        out = subprocess.run([build.codec_bench, "--benchmark_format=json",
                              f"--benchmark_repetitions={repetitions}",
                              "--benchmark_report_aggregates_only=true"],
                             check=True, capture_output=True, text=True).stdout
        rates = {}
        # A benchmark with variants (BM_AnalyseData2/longest, /typical)
        # counts at its slowest.
        for b in json.loads(out)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                name = b["run_name"].split("/")[0]
                rate = b["items_per_second"] / 1e6
                rates[name] = min(rate, rates.get(name, rate))
        results[side] = rates
    return results


def wine_environment(prefix):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


# What an import of the goods list answers without a device: its files are
# built, and the download finds no device.
NO_DEVICE = -4


def host_times(argv, env, cwd):
    out = subprocess.run(argv, check=True, capture_output=True, text=True, env=env, cwd=cwd).stdout
    results = [line.split() for line in out.splitlines() if line.strip()]
    # An import that failed early (a text file not found) would be timed as
    # a fast one.
    for result, _ in results:
        if int(result) != NO_DEVICE:
            sys.exit(f"run_bench: {argv[0]} answered {result}, not {NO_DEVICE}: the import did not run")
    # The first import warms the caches (and Wine); the rest are measured.
    times = [float(took) for _, took in results]
    return median(times[1:])


def wine_against_linux(linux_host, windows, prefix, path, data, side, imports, rounds):
    """The DLL under Wine over the Linux library, on the same goods import,
    each in one process of several imports: the median of paired ratios of
    in-process times. No device is attached ("none"): the import builds its
    device files and stops before the download, whose pacing and link trace
    would otherwise be what is measured."""
    dll_host = ensure_windows_host(windows)
    folder = os.path.join(data, "wine-" + side)
    os.makedirs(folder, exist_ok=True)
    text = side_folder(folder, "text", path)
    ratios = []
    for _ in range(rounds):
        env = dict(os.environ, RETAILLINK_DEVICE="none")
        linux = host_times([linux_host, "goods", text, str(imports)], env, folder)
        env = wine_environment(prefix)
        env["RETAILLINK_DEVICE"] = "none"
        dll = host_times(["wine", dll_host, "goods", "Z:" + text.replace("/", "\\"), str(imports)],
                         env, folder)
        ratios.append(dll / linux)
    return {"ratio": median(ratios)}


def format_table(rows):
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    lines = []
    for n, r in enumerate(rows):
        lines.append("| " + " | ".join(c.ljust(widths[i]) for i, c in enumerate(r)) + " |")
        if n == 0:
            lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--after", required=True)
    parser.add_argument("--before")
    parser.add_argument("--windows")
    parser.add_argument("--before-windows")
    parser.add_argument("--data", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    # The host programs run in folders of their own: every path is absolute.
    args.data = os.path.abspath(args.data)

    builds = {"after": Build(args.after)}
    if args.before:
        builds = {"before": Build(args.before), **builds}
    paths = generate(builds["after"], args.data)
    counter = os.path.join(builds["after"].folder, "bench/liballoc_counter.so")

    imports = time_imports(builds, paths, args.data, args.rounds)
    big = time_big_goods(builds, paths, args.data, args.rounds)
    memory = peak_memory(builds, paths, args.data)
    allocs = allocations(builds, paths, args.data, counter)
    inspected = inspect_files(builds, paths, args.data, 3)
    rates = codecs(builds, 5)

    wine = {}
    windows = {"after": args.windows, "before": args.before_windows}
    for side in builds:
        if windows.get(side):
            log(f"the DLL under Wine against the Linux library ({side})")
            # Every DLL runs in the Wine prefix of this build's tests.
            prefix = os.path.join(os.path.abspath(args.windows or windows[side]), "wineprefix")
            wine[side] = wine_against_linux(ensure_linux_host(builds[side]), os.path.abspath(windows[side]),
                                            prefix, paths["goods-1m"], args.data, side, 3, 3)

    sides = list(builds)
    rows = [["measure", "before", "after", "goal", "met?"]]

    def cell(side, text):
        return text if side in builds else "-"

    def add(measure, texts, goal, met):
        rows.append([measure, texts.get("before", "-"), texts.get("after", "-"), goal, "yes" if met else "NO"])

    for name, _, _, _, goal in IMPORTS:
        texts = {}
        for side in sides:
            r = imports[side][name]
            text = f"{r['ratio']:.1f}x wc -l"
            if name.startswith("goods"):
                text += f", {r['seconds'] / LINES * 1e9:.0f} ns a line, {big[side]:.0f} at 4M"
            texts[side] = text
        add(name, texts, f"at most {goal:g}x", imports["after"][name]["ratio"] <= goal)

    texts = {s: " / ".join(f"{rates[s].get(d, float('nan')):.1f}" for d in DECODERS) + " M/s" for s in sides}
    add("AnalyseData2 / AnalyseDataK8 / AnalyseData525", texts, "at least 20 M/s each",
        all(rates["after"].get(d, 0) >= 20 for d in DECODERS))
    texts = {s: f"{min(rates[s].get(e, 0) for e in ENCODERS):.0f} to "
                f"{max(rates[s].get(e, 0) for e in ENCODERS):.0f} M/s" for s in sides}
    add("AnalyseQueryData, the answer encoders", texts, "stay at least 20 M/s",
        all(rates["after"].get(e, 0) >= 20 for e in ENCODERS))

    for label, goal in (("goods", 48), ("base", 40)):
        texts = {s: f"{memory[s][label]['small'] / 1e6:.0f} MB at 1M lines "
                    f"({memory[s][label]['per_line']:.0f} B a line; {memory[s][label]['big'] / 1e6:.0f} MB at 4M)"
                 for s in sides}
        add(f"{label} import peak memory", texts, f"at most {goal} B a line",
            memory["after"][label]["per_line"] <= goal)

    for who, measure in (("tool", "allocations of the tool during an import"),
                         ("library", "allocations of the library during an import")):
        texts = {s: f"{allocs[s][who]['per_read']:.4f} per 4096-byte read ({allocs[s][who]['count']} for "
                    f"the 1M goods list)" for s in sides if who in allocs[s]}
        if "after" in texts:
            add(measure, texts, "none per read", allocs["after"][who]["per_read"] < 0.001)

    texts = {}
    for s in sides:
        small = inspected[s]["goods-1m"]
        text = "1M: " + " / ".join(f"{small[f]['peak'] / 1e6:.0f}" for f in "GIL") + " MB"
        if "goods-16m" in inspected[s]:
            huge = inspected[s]["goods-16m"]
            text += ("; 16M: " + " / ".join(f"{huge[f]['peak'] / 1e6:.0f}" for f in "GIL") + " MB, "
                     + " / ".join(f"{huge[f]['ns_per_byte'] / small[f]['ns_per_byte']:.2f}" for f in "GIL")
                     + "x the time a byte at 1M")
        texts[s] = text
    huge = inspected["after"]["goods-16m"]
    small = inspected["after"]["goods-1m"]
    add("inspect of the goods, index and lot files", texts,
        f"at most {INSPECT_MEMORY / 1e6:.0f} MB each at 16M lines, at most {INSPECT_LINEARITY:g}x the time a byte",
        all(huge[f]["peak"] <= INSPECT_MEMORY and
            huge[f]["ns_per_byte"] <= INSPECT_LINEARITY * small[f]["ns_per_byte"] for f in "GIL"))

    if wine.get("after"):
        texts = {s: f"{wine[s]['ratio']:.2f}x the Linux library" for s in sides if wine.get(s)}
        goal = 1.5
        if wine.get("before"):
            goal = max(goal, wine["before"]["ratio"])
        add("the DLL under Wine", texts, f"no worse (at most {goal:.2f}x)", wine["after"]["ratio"] <= goal)

    print(format_table(rows))
    print()
    sizes = ", ".join(f"{k} {os.path.getsize(p) / 1e6:.0f} MB" for k, p in paths.items())
    print(f"Host files: {sizes}. Ratios are medians of {args.rounds} paired runs against wc -l; "
          f"bytes a line are (peak at 4M - peak at 1M) / 3M lines; allocations per read are "
          f"(count at 4M - count at 1M) / (reads at 4M - reads at 1M); the DLL and the Linux "
          f"library are timed inside one process of 3 imports of the 1M goods list each (the first "
          f"not counted), without a device, so the import stops before the download; inspect is "
          f"shown as the peak memory of the goods / index / lot files (G / I / L) and, at 16M lines, "
          f"their time a byte over the median of 3 runs at 1M.")


if __name__ == "__main__":
    main()
