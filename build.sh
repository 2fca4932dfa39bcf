#!/usr/bin/env bash
# One entry point for building, running and testing the project.
#   ./build.sh run     build, then run the main job on the built-in test page
#   ./build.sh test    build, then run every test
#   ./build.sh asan    build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test
#   ./build.sh windows build the Windows DLLs (x64 and i686), run every test under Wine, compare
#                      the fixed job's stream with the Linux library's and check the export tables
#   ./build.sh fuzz    build the fuzz targets (clang 14, libFuzzer), make their seeds, run each one
#                      for FUZZ_SECONDS (default 60); any finding fails
#   ./build.sh coverage  build with clang's source-based coverage, run every test and replay the
#                      fuzz corpora, print the libraries' line and branch coverage per file
#   ./build.sh tsan    build with ThreadSanitizer, run the concurrency tests and the printer
#                      application's load test against the application built with it
#   ./build.sh valgrind  run the test programs under Valgrind's memcheck (no errors, no leaks)
#   ./build.sh clang-release  build in Release with clang 14, as packagers build, and run every test
#   ./build.sh packages  make the Debian packages from that build, check them with lintian, install,
#                      use and purge them (scripts/check-packages.sh)
# Each build is a configure preset of CMakePresets.json, built in its own directory.
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-run}
jobs=$(nproc)

scripts/install-deps.sh

configure_and_build() {  # preset
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

case "$mode" in
    run)
        configure_and_build development
        mkdir -p out
        # The built-in A4 test page at 600 dpi (4961 x 7016 pixels), with Y, M and C split into
        # dark and light inks; then the stream read back into a preview at a quarter of the size.
        build/tools/bandout render --quality 0 --media 0 --resolution 600 -o out/test-page.prn
        build/tools/bandout decode out/test-page.prn --quality 0 --media 0 --width 4961 --height 7016 \
            --reduce 4 -o out/test-page.png
        # The same page calibrated from the shipped table database (cyan +3), its copy kept in
        # out/printer-calibration; the summary names the copy it printed with.
        build/tools/bandout render --quality 0 --media 0 --resolution 600 -o out/test-page-cyan3.prn \
            --tables build/tables --calibration-dir out/printer-calibration --adjust 3,0,0,0 | grep '^calibration:'
        build/tools/bandout decode out/test-page-cyan3.prn --quality 0 --media 0 --width 4961 --height 7016 \
            --reduce 4 -o out/test-page-cyan3.png
        # The sample table database, one calibration of it through the library into out/calibrated
        # (NewIndex the first time, Found after that), and a chart of a calibrated tone table.
        build/tools/tonecal sample out/db
        build/tools/tonecal calibrate --device 7 --class 1 --keys 1,2,3 --adjust=3,-3,0,0,0,0 \
            --source tables.db --source-dir out/db --target-dir out/calibrated --prefix TONEC
        build/tools/tonecal inspect out/calibrated/table1.db --section 1200 --plot out/calibrated-1200.svg >/dev/null
        echo "stream:          $(pwd)/out/test-page.prn"
        echo "preview:         $(pwd)/out/test-page.png"
        echo "calibrated page: $(pwd)/out/test-page-cyan3.png"
        echo "sample database: $(pwd)/out/db/tables.db"
        echo "calibrated copy: $(pwd)/out/calibrated/table1.db"
        echo "index file:      $(pwd)/out/calibrated/TONEC007.ini"
        echo "curve chart:     $(pwd)/out/calibrated-1200.svg"
        ;;
    test)
        configure_and_build development
        ctest --preset development -j "$jobs"
        ;;
    asan)
        configure_and_build asan
        ctest --preset asan -j "$jobs"
        ;;
    windows)
        scripts/install-windows-deps.sh
        # The Linux library and program whose fixed job stream the Windows one must match.
        configure_and_build development
        configure_and_build mingw64
        configure_and_build mingw32
        # Wine makes its prefix (~/.wine) on first use; do it once before the tests run side by side.
        [[ -d ${WINEPREFIX:-$HOME/.wine} ]] || WINEDEBUG=-all /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
        ctest --preset mingw64 -j "$jobs"
        # The 32-bit programs only compile and link; what runs is the export check of the DLLs.
        ctest --preset mingw32 -j "$jobs"
        ;;
    fuzz)
        configure_and_build fuzz
        scripts/run-fuzzers.sh build-fuzz "${FUZZ_SECONDS:-60}"
        ;;
    coverage)
        configure_and_build coverage
        scripts/coverage-report.sh build-coverage
        ;;
    tsan)
        # Only the concurrency tests and the application's load test run under ThreadSanitizer, so
        # only they are built, with the application and the stream decoder the load test uses.
        configure_and_build tsan
        ctest --preset tsan -j "$jobs"
        ;;
    valgrind)
        command -v valgrind >/dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind; }
        # The plain build of `./build.sh test` serves: Valgrind needs no instrumentation.
        configure_and_build development
        scripts/run-valgrind.sh build
        ;;
    clang-release)
        configure_and_build clang-release
        ctest --preset clang-release -j "$jobs"
        ;;
    packages)
        scripts/check-packages.sh clang-release
        ;;
    *)
        echo "usage: $0 run|test|asan|windows|fuzz|coverage|tsan|valgrind|clang-release|packages" >&2
        exit 2
        ;;
esac
