#!/usr/bin/env bash
# A Windows DLL exports exactly the given functions by name, undecorated, as its export table shows
# (objdump -p). With --stdcall the DLL's symbols must also show each one as a __stdcall function
# (NAME@bytes), the decoration that the export table leaves off.
# usage: check_pe_exports.sh OBJDUMP DLL [--stdcall] FUNCTION...
set -euo pipefail
objdump=$1 dll=$2; shift 2
stdcall=false
if [[ ${1:-} == --stdcall ]]; then stdcall=true; shift; fi
expected=$(printf '%s\n' "$@" | sort)
actual=$("$objdump" -p "$dll" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && NF == 0 { names = 0 }
    names { print $NF }' | sort)
if [[ "$actual" != "$expected" ]]; then
    echo "export table of $dll differs from the interface:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
if $stdcall; then
    symbols=$("$objdump" -t "$dll")
    for name in "$@"; do
        grep -Eq "[[:space:]]_${name}@[0-9]+\$" <<<"$symbols" || { echo "$name is not a __stdcall function"; exit 1; }
    done
fi
echo "exports of $(basename "$dll"): $(echo $actual)"
