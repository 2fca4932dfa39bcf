# The fuzz targets and what each is run with beyond the options every run gives; sourced by
# run-fuzzers.sh and fuzz-campaign.sh.
#   FUZZ_TARGETS         every target, in the order they run
#   FUZZ_DICTIONARY      its dictionary of boundary values, fuzz/NAME.dict
#   FUZZ_OPTIONS         libFuzzer options: value profiles where comparisons with magic numbers,
#                        command letters and header words decide the way (the fuzzer then learns
#                        the values compared with); a larger allocation limit where libcups
#                        allocates from header fields before the filter sees them
#   FUZZ_ASAN_OPTIONS    AddressSanitizer options added to the common ones
#   FUZZ_SHARE           the part of a run's time the target gets (the on-disk calibration target
#                        repeats the fast one on real files, a third of the time is enough; the
#                        application's image readers and job attributes, small input spaces, half)
#   FUZZ_CORPUS          the committed corpus it replays, when it is another target's: the on-disk
#                        calibration target reads the fast one's inputs (fuzz/corpus/tonecal_request)

FUZZ_TARGETS=(bandout_job tonecal_request tonecal_request_disk stream_reader image_input tonecal_inspect tonecal_index
              cups_raster kernels app_image app_raster app_job_options)

declare -A FUZZ_DICTIONARY=(
    [bandout_job]=bandout_job [tonecal_request]=tonecal_request [tonecal_request_disk]=tonecal_request
    [stream_reader]=stream_reader [image_input]=image_input [tonecal_inspect]=tonecal_inspect
    [tonecal_index]=tonecal_index [cups_raster]=cups_raster [kernels]=kernels [app_image]=app_image
    [app_raster]=app_raster [app_job_options]=app_raster
)

declare -A FUZZ_OPTIONS=(
    [stream_reader]=-use_value_profile=1 [tonecal_inspect]=-use_value_profile=1 [tonecal_index]=-use_value_profile=1
    [cups_raster]=-use_value_profile=1 [app_raster]=-use_value_profile=1 [app_job_options]=-use_value_profile=1
)

# libcups allocates a line buffer from a header's line length before the filter can refuse the
# header; a failed allocation there is libcups's own way out, so allocations beyond 32 MB fail
# (return null) instead of stopping the fuzzer. The widest line the filter takes is under 128 KB;
# libFuzzer itself asks for 20 MB at its start. Up to 1 GB, clearing such buffers took a quarter
# to half a second of some inputs.
declare -A FUZZ_ASAN_OPTIONS=(
    [cups_raster]=allocator_may_return_null=1:max_allocation_size_mb=32
    [app_raster]=allocator_may_return_null=1:max_allocation_size_mb=32
)

declare -A FUZZ_SHARE=([tonecal_request_disk]=3 [app_image]=2 [app_job_options]=2)

declare -A FUZZ_CORPUS=([tonecal_request_disk]=tonecal_request)

# The folder of a target's committed corpus.
FuzzCorpus() {  # target
    echo "fuzz/corpus/${FUZZ_CORPUS[$1]:-$1}"
}

# Leaks are findings. The allocation stacks of a report and a long quarantine cost the calibration
# target a fifth of its speed; a finding is run again with the full report (FuzzReport).
FUZZ_ASAN_COMMON=detect_leaks=1:malloc_context_size=0:quarantine_size_mb=32

# ASAN_OPTIONS for a target: the common ones and its own.
FuzzAsanOptions() {  # target [extra]
    local options=$FUZZ_ASAN_COMMON
    [[ -n ${FUZZ_ASAN_OPTIONS[$1]:-} ]] && options+=:${FUZZ_ASAN_OPTIONS[$1]}
    echo "$options"
}

# The dictionary option of a target, when it has one.
FuzzDictionary() {  # target
    local name=${FUZZ_DICTIONARY[$1]:-}
    [[ -n $name && -f fuzz/$name.dict ]] && echo "-dict=fuzz/$name.dict"
    return 0
}

# Runs a finding's input once more with AddressSanitizer's full report.
FuzzReport() {  # build target input
    ASAN_OPTIONS=detect_leaks=1:${FUZZ_ASAN_OPTIONS[$2]:-} UBSAN_OPTIONS=print_stacktrace=1 \
        "$1/fuzz/fuzz_$2" "$3" 2>&1 | tail -n 60
}
