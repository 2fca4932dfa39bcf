#!/usr/bin/env bash
# The shared library exports exactly the given functions, undecorated, each under the given version
# node, and nothing else of its code.
# usage: check_exports.sh LIBRARY VERSION_NODE FUNCTION...
set -euo pipefail
library=$1 node=$2; shift 2
expected=$(printf "%s@@$node\n" "$@" | sort)
actual=$(nm -D --defined-only "$library" | awk '$2 == "T" { print $3 }' | sort)
if [[ "$actual" != "$expected" ]]; then
    echo "exported functions differ from the interface:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "exports: $(echo $actual)"
