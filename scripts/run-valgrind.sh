#!/usr/bin/env bash
# Runs every test program of a build without sanitizers under Valgrind's memcheck: any invalid read
# or write, use of an uninitialised value or leaked block fails the run. The calibration sweeps
# repeat whole calls on real files about a thousand times each and would take most of the time
# under Valgrind; one of the four runs here, the others are left to the sanitizer build.
#   scripts/run-valgrind.sh BUILD-DIRECTORY
set -euo pipefail
build=$1
outcomes=EachOutcome/CalibrationSweep.EveryFailureInTurnLeavesNothingServedUncalibrated
filters=(
    "output_tests:*"
    "calibration_tests:*-$outcomes/1:$outcomes/2:$outcomes/3"
    "concurrency_test:*"
)
status=0
for entry in "${filters[@]}"; do
    program=${entry%%:*}
    filter=${entry#*:}
    [[ -x $build/tests/$program ]] || continue
    log=$build/valgrind-$program.log
    if valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        --track-origins=yes "$build/tests/$program" --gtest_filter="$filter" >"$log" 2>&1; then
        echo "valgrind $program: $(grep -E '^\[  PASSED  \]' "$log" | head -n 1), no errors, no leaks"
    else
        echo "valgrind $program: FAILED (see $log)"
        tail -n 40 "$log"
        status=1
    fi
done
exit $status
