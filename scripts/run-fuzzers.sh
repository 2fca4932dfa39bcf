#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, each from seeds that the project's own
# generators make afresh, and fails on the first finding (the crashing input is kept in
# BUILD/findings). Prints per target the executions run and the corpus size at the end.
#   scripts/run-fuzzers.sh BUILD-DIRECTORY SECONDS-PER-TARGET
set -euo pipefail
build=$1
seconds=$2
corpus=$build/corpus
findings=$build/findings
rm -rf "$corpus" "$build/fuzz-tmp"
mkdir -p "$findings" "$build/fuzz-tmp"
# The calibration target makes its directories below TMPDIR.
export TMPDIR=$(cd "$build/fuzz-tmp" && pwd)
"$build/fuzz/fuzz_seeds" "$corpus"

status=0
for target in bandout_job tonecal_request tonecal_request_disk stream_reader; do
    seeds=$(ls "$corpus/$target" | wc -l)
    log=$build/fuzz-$target.log
    # A target's dictionary of boundary values, where it has one.
    dict=()
    [[ -f fuzz/$target.dict ]] && dict=(-dict="fuzz/$target.dict")
    [[ $target == tonecal_request_disk ]] && dict=(-dict=fuzz/tonecal_request.dict)
    # One worker process, so that the figures are those of one run; leaks are findings too.
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -max_len=65536 -artifact_prefix="$findings/$target-" -print_final_stats=1 \
        "${dict[@]}" "$corpus/$target" >"$log" 2>&1; then
        echo "fuzz $target: FINDING (see $log)"
        tail -n 40 "$log"
        status=1
        continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    size=$(ls "$corpus/$target" | wc -l)
    echo "fuzz $target: ${runs:-?} executions in ${seconds} s, corpus ${seeds} seeds -> ${size} inputs, no findings"
done
exit $status
