#!/bin/bash
# The rig's cases inside its machine, run by guest_init in the host's root
# (read-only; /tmp is this machine's tmpfs). WORK, the only argument, is the
# writable share that rig.py filled:
#
#   WORK/env         TOOL, EMULATOR, DLL, HOST_EXE, PREFIX, HOST_API,
#                    HOST_API_EXE, HOST_DLL: where things are
#   WORK/plan        the groups, in order:
#                      group tool TAG LENGTH DEVICES - OPTIONS, then its cases:
#                        case NAME / run ARGS... (a command of the tool) / end
#                      group dll TAG LENGTH DEVICES PLAN OPTIONS (rig_host's plan)
#                      group host|hostwine TAG LENGTH DEVICES - OPTIONS, then
#                        its cases: hostcase NAME (rig_host_api on Linux, or
#                        under Wine)
#                    OPTIONS: the emulator's own options, one word, commas
#                    between them (--remove-after=R,--input-id=I), or -
#   WORK/in/B/NAME   case NAME of backend B (tool, dll, host, hostwine): its
#                    input queue and files, copied to /tmp/rig/B/cases/NAME
#                    first
#
# and it leaves WORK/out/B/NAME (what the case's run left: trace, calls,
# device/ from the emulator), WORK/guest.log and WORK/status.
#
# Everything the programs touch is on tmpfs: uhid keeps only 32 events, and
# the emulator keeps up with the host only when nothing it does waits on
# the shares; Wine loads a PE image from the writable 9p share with its data
# zeroed. The emulator and the program under test share CPU 0, the emulator
# at real-time priority, so it reads each output report as it is written.
set -u
WORK=$1
exec >"$WORK/guest.log" 2>&1
# shellcheck source=/dev/null
. "$WORK/env"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp LC_ALL=C.UTF-8
started=$(date +%s%N)
say() { echo "[$(( ($(date +%s%N) - started) / 1000000 )) ms] $*"; }

RIG=/tmp/rig
backends="tool dll host hostwine"
mkdir -p "$RIG/bin" "$WORK/out"
for b in $backends; do
  mkdir -p "$RIG/$b"
  if [ -d "$WORK/in/$b" ]; then cp -a "$WORK/in/$b" "$RIG/$b/cases"; else mkdir -p "$RIG/$b/cases"; fi
done
cp "$DLL" "$HOST_EXE" "$HOST_DLL" "$HOST_API_EXE" "$RIG/bin/"
cp "$WORK"/dll-*.plan "$RIG/" 2>/dev/null

# A Wine prefix of this machine: the registry and the user's folders copied
# to tmpfs, the Windows folders read where they lie.
export WINEPREFIX=$RIG/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX/drive_c"
cp -a "$PREFIX"/*.reg "$PREFIX/.update-timestamp" "$PREFIX/dosdevices" "$WINEPREFIX/"
cp -a "$PREFIX/drive_c/users" "$PREFIX/drive_c/ProgramData" "$WINEPREFIX/drive_c/"
ln -s "$PREFIX/drive_c/windows" "$WINEPREFIX/drive_c/windows"
ln -s "$PREFIX/drive_c/Program Files" "$WINEPREFIX/drive_c/Program Files"
say "ready"

emulator=
# Starts the emulator for a group: LENGTH DEVICES TAG SERVE OPTIONS; none for
# 0 devices.
start_devices() {
  local base=$1 length=$2 devices=$3 tag=$4 serve=$5 options=$6
  local extra=()
  emulator=
  rm -rf "$base/control"
  [ "$devices" -gt 0 ] || return 0
  if [ "$options" != - ]; then
    IFS=, read -r -a extra <<<"${options//=/ }"
    # shellcheck disable=SC2206
    extra=(${extra[*]})
  fi
  "$EMULATOR" --length "$length" --devices "$devices" --tag "$tag" --serve "$serve" --cpu 0 \
    "${extra[@]}" "$base" 2>>"$base/emulator.log" &
  emulator=$!
  await "$base/control/up.devices" || say "the emulator did not come up"
}

stop_devices() {
  local base=$1
  [ -n "$emulator" ] || return 0
  : >"$base/control/quit"
  wait "$emulator"
  emulator=
}

# Waits at most 20 s for a file.
await() {
  local i
  for ((i = 0; i < 2000; i++)); do
    [ -e "$1" ] && return 0
    sleep 0.01
  done
  return 1
}

signal() { # BASE WORD NAME ANSWER
  [ -n "$emulator" ] || return 0
  : >"$1/control/$2.$3"
  await "$1/control/$4.$3" || say "the emulator did not answer $2.$3"
}

save() { mkdir -p "$WORK/out/$1" && cp -a "$RIG/$1/cases/." "$WORK/out/$1/"; }

# Wine's HID bus finds the devices when the server starts: a server of its
# own for each group of devices.
end_wine() {
  wineserver -k
  wineserver -w
}

base=
kind=
current=
while read -r word rest; do
  case "$word" in
    group)
      [ "$kind" = hostwine ] && end_wine
      [ -n "$kind" ] && stop_devices "$base" && save "$kind"
      read -r kind tag length devices plan options <<<"$rest"
      base=$RIG/$kind
      say "group $kind $tag: $devices device(s), input reports of $length bytes, options $options"
      if [ "$kind" = tool ] || [ "$kind" = host ]; then
        start_devices "$base" "$length" "$devices" "$tag" open "$options"
      elif [ "$kind" = hostwine ]; then
        start_devices "$base" "$length" "$devices" "$tag" signal "$options"
      else
        start_devices "$base" "$length" "$devices" "$tag" signal "$options"
        # Wine's HID bus finds the devices when the server starts: a server
        # of its own for each group of devices.
        taskset -c 0 wine "$RIG/bin/$(basename "$HOST_EXE")" "Z:${RIG//\//\\}\\$plan" \
          >"$base/wine-$tag.log" 2>&1
        say "rig_host ended with $?"
        wineserver -k
        wineserver -w
      fi
      ;;
    case)
      current=$rest
      say "case $current"
      signal "$base" case "$current" ready
      ;;
    run)
      (
        cd "$base/cases/$current" || exit 1
        echo "\$ retaillink $rest"
        # shellcheck disable=SC2086
        taskset -c 0 "$TOOL" --device hid --trace "$base/cases/$current/trace" $rest 2>&1
        echo "exit $?"
      ) >>"$base/cases/$current/calls"
      ;;
    end)
      signal "$base" end "$current" done
      ;;
    hostcase)
      current=$rest
      say "host case $current"
      signal "$base" case "$current" ready
      folder=$base/cases/$current
      if [ "$kind" = host ]; then
        taskset -c 0 "$HOST_API" hid "$folder/file.bin" "$folder" "$tag" >"$folder/program.log" 2>&1
      else
        taskset -c 0 wine "$RIG/bin/$(basename "$HOST_API_EXE")" hid "Z:${folder//\//\\}\\file.bin" \
          "Z:${folder//\//\\}" "$tag" >"$folder/program.log" 2>&1
      fi
      say "rig_host_api ended with $?"
      signal "$base" end "$current" done
      ;;
  esac
done <"$WORK/plan"
[ "$kind" = hostwine ] && end_wine
[ -n "$kind" ] && stop_devices "$base" && save "$kind"
for b in $backends; do
  for log in "$RIG/$b"/*.log; do [ -e "$log" ] && cp "$log" "$WORK/out/$b-$(basename "$log")"; done
done
say "done"
echo ok >"$WORK/status"
