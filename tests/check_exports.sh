#!/usr/bin/env bash
# The shared library exports exactly the given functions, undecorated, and nothing else of its code.
# usage: check_exports.sh LIBRARY FUNCTION...
set -euo pipefail
library=$1; shift
expected=$(printf '%s\n' "$@" | sort)
actual=$(nm -D --defined-only "$library" | awk '$2 == "T" { print $3 }' | sort)
if [[ "$actual" != "$expected" ]]; then
    echo "exported functions differ from the interface:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "exports: $(echo $actual)"
