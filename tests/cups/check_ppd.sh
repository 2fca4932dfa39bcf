#!/usr/bin/env bash
# cupstestppd on the generated PPD, with the built filter standing in an otherwise empty CUPS tree so
# that the PPD's filter line is checked too. Any warning fails.
set -uo pipefail
ppd=$1 filter=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/usr/lib/cups/filter"
ln -s "$filter" "$root/usr/lib/cups/filter/$(basename "$filter")"
out=$(cupstestppd -W all -R "$root" "$ppd" 2>&1)
status=$?
echo "$out"
[ "$status" -eq 0 ] && grep -q ': PASS$' <<<"$out" && ! grep -q -E 'WARN|FAIL' <<<"$out"
