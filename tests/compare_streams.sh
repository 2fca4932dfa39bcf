#!/usr/bin/env bash
# The fixed job printed by the Linux library gives exactly the stream another build wrote.
# usage: compare_streams.sh LINUX_PROGRAM LINUX_LIBRARY OTHER_STREAM
set -euo pipefail
program=$1 library=$2 other=$3
linux=$(mktemp)
trap 'rm -f "$linux"' EXIT
"$program" "$library" "$linux" >/dev/null
if ! cmp "$linux" "$other"; then
    echo "the streams differ: $(stat -c %s "$linux") bytes on Linux, $(stat -c %s "$other") bytes in $other"
    exit 1
fi
echo "identical streams: $(stat -c %s "$linux") bytes"
