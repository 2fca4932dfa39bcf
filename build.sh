#!/usr/bin/env bash
# One entry point for building, running and testing the project.
#   ./build.sh run     build, then run the main job on the built-in test page
#   ./build.sh test    build, then run every test
#   ./build.sh asan    build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test
#   ./build.sh windows build the Windows DLLs (x64 and i686), run every test under Wine, compare
#                      the fixed job's stream with the Linux library's and check the export tables
#   ./build.sh fuzz    build the fuzz targets (clang 14, libFuzzer), make their seeds, run each one
#                      for FUZZ_SECONDS (default 60); any finding fails
#   ./build.sh tsan    build with ThreadSanitizer, run the concurrency tests
#   ./build.sh valgrind  run the test programs under Valgrind's memcheck (no errors, no leaks)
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
        # The built-in A4 test page at 600 dpi (4961 x 7016 pixels), with Y, M and C split into
        # dark and light inks; then the stream read back into a preview at a quarter of the size.
        build/tools/bandout render --quality 0 --media 0 --resolution 600 -o out/test-page.prn
        build/tools/bandout decode out/test-page.prn --quality 0 --media 0 --width 4961 --height 7016 \
            --reduce 4 -o out/test-page.png
        # The sample table database, one calibration of it through the library into out/calibrated
        # (NewIndex the first time, Found after that), and a chart of a calibrated tone table.
        build/tools/tonecal sample out/db
        build/tools/tonecal calibrate --device 7 --class 1 --keys 1,2,3 --adjust=3,-3,0,0,0,0 \
            --source tables.db --source-dir out/db --target-dir out/calibrated --prefix TONEC
        build/tools/tonecal inspect out/calibrated/table1.db --section 1200 --plot out/calibrated-1200.svg >/dev/null
        echo "stream:          $(pwd)/out/test-page.prn"
        echo "preview:         $(pwd)/out/test-page.png"
        echo "sample database: $(pwd)/out/db/tables.db"
        echo "calibrated copy: $(pwd)/out/calibrated/table1.db"
        echo "index file:      $(pwd)/out/calibrated/TONEC007.ini"
        echo "curve chart:     $(pwd)/out/calibrated-1200.svg"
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
    windows)
        scripts/install-windows-deps.sh
        # The Linux library and program whose fixed job stream the Windows one must match.
        configure_and_build build
        windows_build() {  # build-dir, toolchain, extra cmake arguments...
            local dir=$1 toolchain=$2; shift 2
            cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$toolchain.cmake" \
                -DBANDOUT_BUILD_TESTS=ON -DBANDOUT_BUILD_TOOLS=OFF -DBANDOUT_BUILD_BENCH=OFF "$@" >/dev/null
            cmake --build "$dir" -j "$jobs"
        }
        windows_build build-mingw64 mingw-w64-x86_64 -DBANDOUT_LINUX_BUILD_DIR="$PWD/build"
        windows_build build-mingw32 mingw-w64-i686
        # Wine makes its prefix (~/.wine) on first use; do it once before the tests run side by side.
        [[ -d ${WINEPREFIX:-$HOME/.wine} ]] || WINEDEBUG=-all /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
        ctest --test-dir build-mingw64 --output-on-failure -j "$jobs"
        # The 32-bit programs only compile and link; what runs is the export check of the DLLs.
        ctest --test-dir build-mingw32 --output-on-failure -j "$jobs"
        ;;
    fuzz)
        CC=clang-14 CXX=clang++-14 configure_and_build build-fuzz -DBANDOUT_FUZZ=ON \
            -DBANDOUT_BUILD_TESTS=OFF -DBANDOUT_BUILD_BENCH=OFF -DBANDOUT_BUILD_TOOLS=OFF
        scripts/run-fuzzers.sh build-fuzz "${FUZZ_SECONDS:-60}"
        ;;
    tsan)
        # Only the concurrency tests run under ThreadSanitizer, so only they are built.
        cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANDOUT_TSAN=ON \
            -DBANDOUT_BUILD_BENCH=OFF -DBANDOUT_BUILD_TOOLS=OFF >/dev/null
        cmake --build build-tsan -j "$jobs" --target concurrency_test
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/concurrency_test
        ;;
    valgrind)
        command -v valgrind >/dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind; }
        # The plain build of `./build.sh test` serves: Valgrind needs no instrumentation.
        configure_and_build build
        scripts/run-valgrind.sh build
        ;;
    *)
        echo "usage: $0 run|test|asan|windows|fuzz|tsan|valgrind" >&2
        exit 2
        ;;
esac
