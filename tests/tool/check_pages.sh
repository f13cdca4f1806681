#!/usr/bin/env bash
# The manual page and the bash completion that the build made from the
# tool's own subcommands and options.
set -euo pipefail
page=$1
completion=$2
fail() { echo "$*"; exit 1; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS SUBCOMMANDS '"EXIT STATUS"' ENVIRONMENT FILES; do
  grep -qx "\.SH $section" "$page" || fail "the manual page has no section $section"
done
for sub in connect close send upload import trace inspect check listen answer devices feed replay \
           "answer goods" "answer goods3" "answer lot"; do
  grep -q "^\.SS \"retaillink $sub \[" "$page" || fail "the manual page has no subcommand $sub"
done
for code in 0 1 2 3 4 5; do
  grep -qx "\.B $code" "$page" || fail "the manual page has no exit code $code"
done
grep -q 'RETAILLINK_DEVICE' "$page" || fail "the manual page does not name RETAILLINK_DEVICE"
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man warns: $warnings"
fi

# shellcheck disable=SC1090
source "$completion"
complete_words() {  # the words typed so far, the last one being completed
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _retaillink
  echo "${COMPREPLY[*]}"
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  [ "$got" = "$want" ] || fail "completing '$*': '$got', not '$want'"
}
expect "import inspect" retaillink i
expect "devices" retaillink dev
expect "base bill goods goods-k8" retaillink import ""
expect "goods goods-k8" retaillink import go
expect "2 3t usbcmd pos" retaillink listen --listener ""
expect "goods goods3" retaillink answer goo
expect "hid virtual:" retaillink --device ""
expect "hid virtual:" retaillink listen --device ""
expect "--record" retaillink feed --rec
expect "--code" retaillink send --co
expect "--device" retaillink connect --dev
expect "--json" retaillink --device hid devices --j
expect "transaction" retaillink --trace t listen --decode tr
cd "$(mktemp -d)"
touch goods.txt
expect "goods.txt" retaillink import goods goo
echo "manual page and completion are complete"
