#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds a C host against the installed copy only.
# usage: check_install.sh BUILD_DIR SOURCE_DIR C_COMPILER
set -euo pipefail
build=$1 source=$2 cc=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in lib/libbandout.so include/bandout.h bin/bandout; do
    [[ -e "$prefix/$file" ]] || { echo "missing after install: $file"; exit 1; }
done
"$cc" -std=c11 -Wall -Wextra -Werror -I"$prefix/include" "$source/tests/c_host.c" \
    -L"$prefix/lib" -Wl,-rpath,"$prefix/lib" -lbandout -ldl -o "$prefix/c_host"
"$prefix/c_host"
