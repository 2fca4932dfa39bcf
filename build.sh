#!/usr/bin/env bash
# One entry point for building, running and testing the project.
#   ./build.sh run     build, then run the main job on the built-in test page
#   ./build.sh test    build, then run every test
#   ./build.sh asan    build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-run}
jobs=$(nproc)

scripts/install-deps.sh

configure_and_build() {  # build-dir, extra cmake arguments...
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANDOUT_BUILD_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

case "$mode" in
    run)
        configure_and_build build
        mkdir -p out
        build/tools/bandout modes
        ;;
    test)
        configure_and_build build
        ctest --test-dir build --output-on-failure -j "$jobs"
        ;;
    asan)
        configure_and_build build-asan -DBANDOUT_SANITIZE=ON -DBANDOUT_BUILD_BENCH=OFF
        ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
            ctest --test-dir build-asan --output-on-failure -j "$jobs"
        ;;
    *)
        echo "usage: $0 run|test|asan" >&2
        exit 2
        ;;
esac
