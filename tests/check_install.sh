#!/usr/bin/env bash
# An installed tree as programs use it: the C host built against it twice, through the CMake
# package and through pkg-config, and the installed bandout program; each of them must load the
# libraries of this tree and no other copy. With a build directory, the build is first installed
# into a fresh prefix, which shows that the tree works wherever it lies.
# usage: check_install.sh SOURCE_DIR C_COMPILER (BUILD_DIR | INSTALLED_PREFIX) [--tools]
set -euo pipefail
source=$1 cc=$2 tree=$3 tools=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ -f $tree/CMakeCache.txt ]]; then
    prefix=$work/prefix
    cmake --install "$tree" --prefix "$prefix" >/dev/null
else
    prefix=$tree
fi
library=$(find "$prefix/lib" -maxdepth 2 -name libbandout.so -print -quit)
[[ -n $library ]] || { echo "no libbandout.so under $prefix/lib"; exit 1; }
libdir=$(dirname "$library")
for file in "$libdir/libtonecal.so" "$prefix/include/bandout.h" "$prefix/include/tonecal.h" \
            "$libdir/pkgconfig/bandout.pc" "$libdir/pkgconfig/tonecal.pc" \
            "$libdir/cmake/bandout/bandoutConfig.cmake" "$libdir/cmake/bandout/bandoutConfigVersion.cmake"; do
    [[ -e $file ]] || { echo "missing after install: $file"; exit 1; }
done

# Every library a program needs from this tree is the tree's own file.
loads_from_tree() {  # program
    local name resolved
    for name in libbandout.so.0 libtonecal.so.0; do
        resolved=$(ldd "$1" | awk -v name="$name" '$1 == name { print $3 }')
        [[ -z $resolved ]] && continue
        [[ $resolved != not && $(realpath "$resolved") == $(realpath "$libdir/$name") ]] || {
            echo "$1 loads $name from '$resolved', not from $libdir"; exit 1; }
    done
}

export PKG_CONFIG_LIBDIR=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs bandout tonecal)
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Werror "$source/tests/c_host.c" $flags -Wl,-rpath,"$libdir" -ldl -o "$work/pkg-config-host"
loads_from_tree "$work/pkg-config-host"
"$work/pkg-config-host"

# The CMake package must accept the version the pkg-config file states.
cmake -S "$source/tests/install_consumer" -B "$work/cmake-host" -G Ninja -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$prefix" -DBANDOUT_VERSION="$(pkg-config --modversion bandout)" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
loads_from_tree "$work/cmake-host/c_host"
"$work/cmake-host/c_host"

if [[ $tools == --tools ]]; then
    # The installed programs find the libraries through their own relative run paths.
    loads_from_tree "$prefix/bin/bandout"
    loads_from_tree "$prefix/bin/tonecal"
    modes=$(env -u LD_LIBRARY_PATH "$prefix/bin/bandout" modes --resolution 300)
    # One row per mode, each with the status of a session initialised in it: all 0x0000.
    rows=$(grep -E '^[0-9]+ +[0-9]+ +0x' <<<"$modes" || true)
    if [[ -z $rows ]] || grep -v -E ' 0x0000 ' <<<"$rows"; then echo "$modes"; exit 1; fi
    echo "$prefix/bin/bandout modes: $(wc -l <<<"$rows") modes initialised"
fi
