#!/usr/bin/env bash
# Checks the Debian package as a user gets it, without installing it: its
# control fields, the files it holds and where, the licence as its
# copyright file; then, unpacked with dpkg -x into a scratch folder, its
# tool imports a goods list on the virtual device, and a host project is
# built against its library through find_package and through pkg-config,
# and runs.
#
#     check_deb.sh DEB SOURCE
#
# Prints one line per check and "deb: N passed, M failed" at the end; the
# exit status is 0 when nothing failed.
set -uo pipefail
deb=$1
source_dir=$(cd "$2" && pwd)
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAILED: $1"; }
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
  echo "deb: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! dpkg-deb --info "$deb" >/dev/null 2>&1; then
  fail "$deb is a Debian package"
  finish
fi

version=$(sed -n 's/^project(retaillink VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
field() { dpkg-deb --field "$deb" "$1"; }

# ---- Control fields ---------------------------------------------------------
check "Package is retaillink" [ "$(field Package)" = retaillink ]
check "Version is the project's ($version)" [ "$(field Version)" = "$version" ]
check "Architecture is the machine's" [ "$(field Architecture)" = "$(dpkg --print-architecture)" ]
check "it depends on hidapi's hidraw library, as the library links it" \
  grep -q 'libhidapi-hidraw0' <<<"$(field Depends)"
check "it has a Maintainer and a Description" \
  test -n "$(field Maintainer)" -a -n "$(field Description)"

# ---- Files ------------------------------------------------------------------
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
expected=(
  /usr/bin/retaillink
  /usr/include/retaillink.h
  /usr/include/retaillink_host.h
  /usr/include/retaillink_version.h
  "/usr/lib/$multiarch/libretaillink.so.$version"
  "/usr/lib/$multiarch/libretaillink_host.so.$version"
  "/usr/lib/$multiarch/libretaillink_host.so.0"
  "/usr/lib/$multiarch/libretaillink_host.so"
  "/usr/lib/$multiarch/libretaillink.so.0"
  "/usr/lib/$multiarch/libretaillink.so"
  "/usr/lib/$multiarch/cmake/retaillink/retaillinkConfig.cmake"
  "/usr/lib/$multiarch/cmake/retaillink/retaillinkConfigVersion.cmake"
  "/usr/lib/$multiarch/pkgconfig/retaillink.pc"
  "/usr/lib/$multiarch/pkgconfig/retaillink_host.pc"
  /usr/lib/udev/rules.d/70-retaillink.rules
  /usr/share/retaillink/udev/71-retaillink-group.rules
  /usr/share/man/man1/retaillink.1
  /usr/share/bash-completion/completions/retaillink
  /usr/share/doc/retaillink/copyright
)
missing=()
for f in "${expected[@]}"; do grep -qxF "$f" "$work/files" || missing+=("$f"); done
check "it holds the libraries, the tool, the headers, the CMake and pkg-config files, the udev rules, the manual page, the completion and the copyright file${missing:+ (missing: ${missing[*]})}" \
  [ ${#missing[@]} -eq 0 ]
outside=$(grep -vE '^/usr(/|$)' "$work/files" | grep -vx '/' || true)
check "every file lies below /usr${outside:+ (not: $outside)}" [ -z "$outside" ]

# ---- Unpacked ---------------------------------------------------------------
root=$work/root
dpkg -x "$deb" "$root"
usr=$root/usr
libdir=$usr/lib/$multiarch

# The copyright file is the MIT licence, in the layout of Debian's
# machine-readable copyright files.
licence_text() { tail -n +3 "$source_dir/LICENSE"; }
copyright_text() {
  sed -n '/^License: Expat$/,$p' "$usr/share/doc/retaillink/copyright" | tail -n +2 |
    sed -n '/^License: Expat$/,$p' | tail -n +2 | sed -e 's/^ \.$//' -e 's/^ //'
}
check "the copyright file holds the licence of LICENSE" \
  diff <(copyright_text) <(licence_text)
check "the copyright file says the licence is Expat (MIT) for every file" \
  grep -qx 'Files: \*' "$usr/share/doc/retaillink/copyright"

check "the library has its SONAME" \
  grep -q 'SONAME.*libretaillink\.so\.0' <<<"$(readelf -d "$libdir/libretaillink.so.$version")"
check "the host API's library has its SONAME" \
  grep -q 'SONAME.*libretaillink_host\.so\.0' <<<"$(readelf -d "$libdir/libretaillink_host.so.$version")"
check "the libraries and the tool are stripped" \
  bash -c "! readelf -S '$libdir/libretaillink.so.$version' '$libdir/libretaillink_host.so.$version' '$usr/bin/retaillink' | grep -q ' \.debug_info'"

tool_version=$("$usr/bin/retaillink" --version 2>&1)
check "the unpacked tool runs: '$tool_version'" [ "$tool_version" = "retaillink $version" ]
check "the manual page is one (.TH RETAILLINK 1)" grep -q '^\.TH RETAILLINK 1' "$usr/share/man/man1/retaillink.1"
if command -v man >/dev/null; then
  check "man renders the manual page" \
    bash -c "MANWIDTH=80 man -l '$usr/share/man/man1/retaillink.1' 2>/dev/null | grep -q 'retaillink'"
fi

# The tool imports the example goods list into the virtual device, which
# receives the goods, index and lot files.
mkdir -p "$work/device"
cp "$source_dir/examples/goods.txt" "$work/device/"
if "$usr/bin/retaillink" --device "virtual:$work/device" -q import goods "$work/device/goods.txt" \
    --header >"$work/import.out" 2>&1; then
  received=$(ls "$work/device/received" 2>/dev/null | tr '\n' ' ')
  check "the unpacked tool imports a goods list: the device received $received" \
    [ "$received" = "0001-c01.bin 0002-c04.bin 0003-c05.bin " ]
else
  fail "the unpacked tool imports a goods list: $(cat "$work/import.out")"
fi

# A host project against the unpacked tree: the CMake package and the .pc
# file find it from where they lie.
export RETAILLINK_DEVICE="virtual:$work/device"
consumer=$source_dir/tests/install/consumer
rm -f "$work/device/trace"
if cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$usr" >"$work/cmake.log" 2>&1 &&
   cmake --build "$work/cmake-build" >>"$work/cmake.log" 2>&1 &&
   LD_LIBRARY_PATH=$libdir "$work/cmake-build/consumer" >>"$work/cmake.log" 2>&1 &&
   [ "$(grep -c '^out 0403' "$work/device/trace")" = 3 ]; then
  pass "a CMake project built with find_package(retaillink) against the unpacked package runs"
else
  fail "a CMake project built with find_package(retaillink) against the unpacked package runs: $(tail -n 5 "$work/cmake.log")"
fi
rm -f "$work/device/trace"
# shellcheck disable=SC2046
if cc -o "$work/pc-consumer" "$consumer/consumer.c" \
     $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs retaillink) >"$work/pc.log" 2>&1 &&
   LD_LIBRARY_PATH=$libdir "$work/pc-consumer" >>"$work/pc.log" 2>&1 &&
   [ "$(grep -c '^out 0403' "$work/device/trace")" = 3 ]; then
  pass "a program built with pkg-config against the unpacked package runs"
else
  fail "a program built with pkg-config against the unpacked package runs: $(tail -n 5 "$work/pc.log")"
fi
# The host API's program, built by the CMake project above (retaillink::host)
# and with pkg-config: it opens the device, connects again and closes it.
host_trace=$(printf 'count 1\nopen 0\nclose 0\ncount 1\nopen 0\nclose 0')
rm -f "$work/device/trace"
if LD_LIBRARY_PATH=$libdir "$work/cmake-build/host_consumer" >"$work/host.log" 2>&1 &&
   [ "$(cat "$work/device/trace")" = "$host_trace" ]; then
  pass "a CMake project built with retaillink::host against the unpacked package runs"
else
  fail "a CMake project built with retaillink::host against the unpacked package runs: $(tail -n 5 "$work/host.log")"
fi
rm -f "$work/device/trace"
# shellcheck disable=SC2046
if cc -o "$work/pc-host-consumer" "$consumer/host_consumer.c" \
     $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs retaillink_host) >"$work/pc-host.log" 2>&1 &&
   LD_LIBRARY_PATH=$libdir "$work/pc-host-consumer" >>"$work/pc-host.log" 2>&1 &&
   [ "$(cat "$work/device/trace")" = "$host_trace" ]; then
  pass "a host API program built with pkg-config against the unpacked package runs"
else
  fail "a host API program built with pkg-config against the unpacked package runs: $(tail -n 5 "$work/pc-host.log")"
fi
finish
