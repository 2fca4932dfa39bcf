#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (AddressSanitizer and UndefinedBehaviorSanitizer): first
# every input of its committed corpus once, without mutation (fuzz/corpus/TARGET, what campaigns
# kept), then the target for a bounded time from seeds the project's generators make afresh and
# that corpus. Fails on the first finding (the input is kept in BUILD/findings). Prints per target
# the inputs replayed, the executions run, their rate and the corpus size at the end.
#   scripts/run-fuzzers.sh BUILD-DIRECTORY SECONDS-PER-TARGET
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-targets.sh
build=$1
seconds=$2
corpus=$build/corpus
findings=$build/findings
rm -rf "$corpus" "$build/fuzz-tmp" "$build/replay"
mkdir -p "$findings" "$build/fuzz-tmp"
# The on-disk calibration target makes its directories below TMPDIR.
export TMPDIR=$(cd "$build/fuzz-tmp" && pwd)
"$build/fuzz/fuzz_seeds" "$corpus"

# Stops the run: the finding's report and its input.
finding() {  # target what log input
    echo "fuzz $1: FINDING $2 (see $3)"
    tail -n 40 "$3"
    [[ -n $4 && -f $4 ]] && { echo "--- the input again, with the full report:"; FuzzReport "$build" "$1" "$4"; }
    status=1
}

status=0
for target in "${FUZZ_TARGETS[@]}"; do
    binary=$build/fuzz/fuzz_$target
    read -r -a options <<<"${FUZZ_OPTIONS[$target]:-}"
    dictionary=$(FuzzDictionary "$target")
    export ASAN_OPTIONS=$(FuzzAsanOptions "$target") UBSAN_OPTIONS=print_stacktrace=1

    # Every committed input once. libFuzzer writes into its first corpus folder: an empty one here,
    # so the committed folder is only read.
    committed=$(FuzzCorpus "$target")
    replayed=0
    if [[ -d $committed ]]; then
        replayed=$(find "$committed" -type f | wc -l)
        mkdir -p "$build/replay/$target"
        log=$build/replay-$target.log
        if ! "$binary" -runs=0 -timeout=20 -rss_limit_mb=2048 "${options[@]}" -artifact_prefix="$findings/$target-replay-" \
            "$build/replay/$target" "$committed" >"$log" 2>&1; then
            finding "$target" "replaying the committed corpus" "$log" "$(ls -t "$findings/$target-replay-"* 2>/dev/null | head -n 1)"
            continue
        fi
    fi

    share=${FUZZ_SHARE[$target]:-1}
    time=$(( seconds / share > 0 ? seconds / share : 1 ))
    seeds=$(ls "$corpus/$target" | wc -l)
    log=$build/fuzz-$target.log
    # One worker process, so that the figures are those of one run.
    extra=()
    [[ -d $committed ]] && extra=("$committed")
    if ! "$binary" -max_total_time="$time" -timeout=20 -rss_limit_mb=2048 -max_len=65536 "${options[@]}" $dictionary \
        -artifact_prefix="$findings/$target-" -print_final_stats=1 "$corpus/$target" "${extra[@]}" >"$log" 2>&1; then
        finding "$target" "" "$log" "$(ls -t "$findings/$target-"* 2>/dev/null | grep -v replay | head -n 1)"
        continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    size=$(ls "$corpus/$target" | wc -l)
    echo "fuzz $target: $replayed committed inputs replayed; ${runs:-?} executions in $time s (${rate:-?}/s)," \
         "corpus $seeds seeds -> $size inputs, no findings"
done
exit $status
