#!/usr/bin/env bash
# Installs the build into a fresh prefix, then builds and runs two tiny host
# programs against it, one on the library and one on the host API, through
# find_package and through pkg-config.
set -euo pipefail
build_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

lib=$(ls "$prefix"/lib*/libretaillink.so.0)
readelf -d "$lib" | grep -q 'SONAME.*libretaillink.so.0' || { echo "no SONAME"; exit 1; }
host_lib=$(ls "$prefix"/lib*/libretaillink_host.so.0)
readelf -d "$host_lib" | grep -q 'SONAME.*libretaillink_host.so.0' || { echo "no host SONAME"; exit 1; }
test -f "$prefix/include/retaillink_host.h"
test -f "$prefix/include/retaillink.h"
test -f "$prefix/include/retaillink_version.h"
test -f "$prefix/lib/udev/rules.d/70-retaillink.rules" || { echo "no udev rule"; exit 1; }
test -f "$prefix/share/retaillink/udev/71-retaillink-group.rules" || { echo "no group udev rule"; exit 1; }
grep -q '^\.TH RETAILLINK 1' "$prefix/share/man/man1/retaillink.1" || { echo "no manual page"; exit 1; }
grep -q 'complete .*-F _retaillink retaillink' "$prefix/share/bash-completion/completions/retaillink" \
  || { echo "no bash completion"; exit 1; }
"$prefix/bin/retaillink" --version | grep -qx "retaillink $(sed -n 's/^Version: //p' "$prefix"/lib*/pkgconfig/retaillink.pc)" \
  || { echo "the tool's version is not the package's"; exit 1; }

mkdir -p "$work/device"
export RETAILLINK_DEVICE="virtual:$work/device"

cmake -S "$source_dir/tests/install/consumer" -B "$work/cmake-build" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"
grep -c '^out 0403' "$work/device/trace" | grep -qx 3
rm -f "$work/device/trace"
"$work/cmake-build/host_consumer"
printf 'count 1\nopen 0\nclose 0\ncount 1\nopen 0\nclose 0\n' | cmp - "$work/device/trace"

export PKG_CONFIG_PATH=$(dirname "$(ls -d "$prefix"/lib*/pkgconfig)")/pkgconfig
rm -f "$work/device/trace"
# shellcheck disable=SC2046
cc -o "$work/pc-consumer" "$source_dir/tests/install/consumer/consumer.c" $(pkg-config --cflags --libs retaillink)
LD_LIBRARY_PATH=$(dirname "$lib") "$work/pc-consumer"
grep -c '^out 0403' "$work/device/trace" | grep -qx 3
rm -f "$work/device/trace"
# shellcheck disable=SC2046
cc -o "$work/pc-host-consumer" "$source_dir/tests/install/consumer/host_consumer.c" \
  $(pkg-config --cflags --libs retaillink_host)
LD_LIBRARY_PATH=$(dirname "$lib") "$work/pc-host-consumer"
printf 'count 1\nopen 0\nclose 0\ncount 1\nopen 0\nclose 0\n' | cmp - "$work/device/trace"
echo "installed package works through find_package and pkg-config"
