#!/usr/bin/env bash
# A fuzzing campaign: runs every fuzz target (or the ones named) for a given time on the given
# number of cores, keeping each target's corpus in a working folder from one campaign to the next,
# then merges what it found into the committed corpus, minimised (fuzz/corpus/TARGET: the fewest
# inputs that reach every feature reached, without value-profile features, which would keep many
# near-copies; a target that replays another's corpus leaves it alone). Prints per target the
# executions, their rate (per second of the campaign and per second of processor time), the
# committed corpus (inputs, and bytes in all) and the findings, whose inputs stay in
# WORKDIR/TARGET/findings.
#   scripts/fuzz-campaign.sh [-t SECONDS] [-j JOBS] [-w WORKDIR] [-b BUILD] [TARGET...]
#     -t  seconds per target (default 600)
#     -j  cores per target: libFuzzer's -fork with that many jobs, going on past findings; 1 runs
#         one process, which stops at its first finding (default: every core)
#     -w  working folder (default build-fuzz/campaign)
#     -b  the fuzz build (default build-fuzz; configured and built with the fuzz preset if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-targets.sh

seconds=600
jobs=$(nproc)
work=build-fuzz/campaign
build=build-fuzz
while getopts "t:j:w:b:" option; do
    case $option in
        t) seconds=$OPTARG ;;
        j) jobs=$OPTARG ;;
        w) work=$OPTARG ;;
        b) build=$OPTARG ;;
        *) sed -n '2,16p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${FUZZ_TARGETS[@]}")
for target in "${targets[@]}"; do
    [[ -n ${FUZZ_DICTIONARY[$target]:-} ]] || { echo "fuzz-campaign: no target $target (${FUZZ_TARGETS[*]})" >&2; exit 2; }
done

if [[ ! -x $build/fuzz/fuzz_seeds ]]; then
    cmake --preset fuzz >/dev/null
    cmake --build "$build" -j "$(nproc)"
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -rf "$work/seeds"
"$build/fuzz/fuzz_seeds" "$work/seeds"
# The on-disk calibration target makes its directories below TMPDIR.
mkdir -p "$work/tmp"
export TMPDIR=$work/tmp UBSAN_OPTIONS=print_stacktrace=1

summary=()
for target in "${targets[@]}"; do
    binary=$build/fuzz/fuzz_$target
    committed=$(FuzzCorpus "$target")
    mkdir -p "$work/$target/corpus" "$work/$target/findings" "$committed"
    read -r -a options <<<"${FUZZ_OPTIONS[$target]:-}"
    dictionary=$(FuzzDictionary "$target")
    export ASAN_OPTIONS=$(FuzzAsanOptions "$target")
    log=$work/$target/campaign.log
    parallel=()
    ((jobs > 1)) && parallel=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    echo "fuzz-campaign: $target for $seconds s on $jobs core(s), log $log"
    # The kept corpus first (new inputs go there), then the committed one and fresh seeds.
    start=$SECONDS
    /usr/bin/time -f "%U %S" -o "$work/$target/cpu" \
        "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 "${options[@]}" $dictionary \
        "${parallel[@]}" -print_final_stats=1 -artifact_prefix="$work/$target/findings/" \
        "$work/$target/corpus" "$committed" "$work/seeds/$target" >"$log" 2>&1 || true
    elapsed=$((SECONDS - start))

    # Executions: the single process's final count, or the last status line of the fork's jobs.
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    [[ -z $runs ]] && runs=$(sed -n 's/^#\([0-9][0-9]*\):\{0,1\}[[:space:]].*cov:.*/\1/p' "$log" | tail -n 1)
    runs=${runs:-0}
    cpu=$(awk '{printf "%.1f", $1 + $2}' "$work/$target/cpu" 2>/dev/null || echo 0)

    # The committed corpus becomes the minimal set that keeps every feature of it and of the kept one.
    if [[ $committed == fuzz/corpus/$target ]]; then
        rm -rf "$work/$target/merged"
        mkdir -p "$work/$target/merged"
        ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 "$binary" -merge=1 -timeout=20 -rss_limit_mb=2048 \
            -max_len=65536 -artifact_prefix="$work/$target/findings/" "$work/$target/merged" "$committed" \
            "$work/$target/corpus" >"$work/$target/merge.log" 2>&1
        rm -rf "$committed"
        mv "$work/$target/merged" "$committed"
    fi

    inputs=$(find "$committed" -type f | wc -l)
    kilobytes=$(find "$committed" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f", s / 1024 }')
    found=$(find "$work/$target/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    rate=$(awk -v r="$runs" -v s="$elapsed" 'BEGIN { printf "%.0f", (s > 0 ? r / s : 0) }')
    cpuRate=$(awk -v r="$runs" -v c="$cpu" 'BEGIN { printf "%.0f", (c > 0 ? r / c : 0) }')
    line=$(printf "%-22s %12s %9s %11s %9s %12s %9s" "$target" "$runs" "$rate/s" "$cpuRate/cpu-s" "$inputs" "${kilobytes} KB" "$found")
    echo "$line"
    summary+=("$line")
done

echo
printf "%-22s %12s %9s %11s %9s %12s %9s\n" target executions rate "cpu rate" inputs "corpus" findings
printf '%s\n' "${summary[@]}"
