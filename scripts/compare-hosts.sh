#!/usr/bin/env bash
# Records what one build's host programs print and compares two such records byte for byte, so that
# a change to the host side (the pipeline in host/ and its adapters) shows any byte it moves. Where
# compare-libraries.sh holds the programs fixed and swaps the libraries, this holds the inputs fixed
# and takes programs and libraries both from the build given.
#   scripts/compare-hosts.sh inputs BUILD DIR         makes the shared inputs in DIR (once)
#   scripts/compare-hosts.sh [-j JOBS] record BUILD INPUTS OUT
#   scripts/compare-hosts.sh compare OLD NEW          exits 1 when any case differs
#   scripts/compare-hosts.sh [-j JOBS] check BUILD BEFORE   record into a temporary folder, compare
# A record holds, case by case, every file a program wrote, its standard output and error and its
# exit status: bandout render in every mode the mode table lists, the tests' fixed job, the CUPS
# filter on the committed rasters and on Ghostscript's, and the printer application's streams of
# PWG raster, PDF, PNG and JPEG jobs in several qualities, colour modes, resolutions and media.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/host-inputs.sh
jobs=4
while getopts "j:" option; do
    case $option in
        j) jobs=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
usage() { sed -n '6,9p' "$0" | sed 's/^# *//' >&2; exit 2; }
[[ $# -ge 1 ]] || usage

# --- inputs -------------------------------------------------------------------------------------

make_inputs() {  # build dir
    local build dir ppd
    build=$(realpath "$1") dir=$2
    mkdir -p "$dir/raster" "$dir/documents"
    ppd=$build/cups/bandout.ppd
    [[ -f $ppd ]] || { echo "no PPD in $build (build it first)" >&2; exit 2; }
    write_noise_ppm "$dir/noise.ppm"
    write_page_ps "$dir/page.ps"
    # The code of a choice of the PPD, as a queue sends it ahead of the document.
    choice() { ppd_choice "$ppd" "$@"; }
    gs_raster() {  # name colour-setup quality media resolution feed
        local setup
        setup="$2 $(choice Resolution "$5") $(choice MediaType "$4") $(choice PrintQuality "$3") $(choice PaperFeed "$6")"
        gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -dDEVICEWIDTHPOINTS=288 -dDEVICEHEIGHTPOINTS=216 -dFIXEDMEDIA \
            -sOutputFile="$dir/raster/$1.ras" -c "$setup" -f "$dir/page.ps" 2>/dev/null
    }
    kcmy() { echo "<</cupsColorSpace 8/cupsColorOrder 1/cupsBitsPerColor $1>>setpagedevice"; }
    local rgb grey
    rgb=$(choice ColorModel RGB) grey=$(choice ColorModel Gray)
    gs_raster kcmy-q0-media0-600-sheet "$(kcmy 4)" Q0 Media0 600dpi Sheet
    gs_raster kcmy-q5-media1-600-roll "$(kcmy 2)" Q5 Media1 600dpi Roll
    gs_raster kcmy-q15bilevel-media7-600-sheet "$(kcmy 1)" Q15Bilevel Media7 600dpi Sheet
    gs_raster cmyk-planar-q10-media0-300-roll "<</cupsColorSpace 6/cupsColorOrder 2/cupsBitsPerColor 2>>setpagedevice" \
        Q10 Media0 300dpi Roll
    gs_raster rgb-q0-media0-600-sheet "$rgb" Q0 Media0 600dpi Sheet
    gs_raster rgb-q15-media29-300-roll "$rgb" Q15 Media29 300dpi Roll
    gs_raster rgb-q10-media16-600-roll "$rgb" Q10 Media16 600dpi Roll
    gs_raster grey-q5-media26-300-sheet "$grey" Q5 Media26 300dpi Sheet
    gs_raster grey-q15-media0-600-roll "$grey" Q15 Media0 600dpi Roll
    # The application's documents: A5 pages as PDF, PWG raster, PNG and JPEG.
    local a5="-dDEVICEWIDTHPOINTS=420 -dDEVICEHEIGHTPOINTS=595 -dFIXEDMEDIA"
    # shellcheck disable=SC2086
    {
        gs -q -dNOPAUSE -dBATCH -dSAFER $a5 -sDEVICE=pdfwrite -sOutputFile="$dir/documents/page.pdf" "$dir/page.ps"
        gs -q -dNOPAUSE -dBATCH -dSAFER $a5 -r300 -sDEVICE=pwgraster -sOutputFile="$dir/documents/rgb-300.pwg" \
            -c "<</cupsColorSpace 19/cupsBitsPerColor 8>>setpagedevice" -f "$dir/page.ps"
        gs -q -dNOPAUSE -dBATCH -dSAFER $a5 -r600 -sDEVICE=pwgraster -sOutputFile="$dir/documents/grey-600.pwg" \
            -c "<</cupsColorSpace 18/cupsBitsPerColor 8>>setpagedevice" -f "$dir/page.ps"
        gs -q -dNOPAUSE -dBATCH -dSAFER $a5 -r100 -dLastPage=1 -sDEVICE=png16m -sOutputFile="$dir/documents/page.png" "$dir/page.ps"
        gs -q -dNOPAUSE -dBATCH -dSAFER $a5 -r100 -dLastPage=1 -sDEVICE=jpeg -sOutputFile="$dir/documents/page.jpg" "$dir/page.ps"
    } 2>/dev/null
    echo "inputs in $dir"
}

# --- cases --------------------------------------------------------------------------------------

# A case is a name and a command, run in a directory of its own.
list_cases() {  # build inputs
    local build=$1 inputs=$2 bandout=$1/tools/bandout render
    render="\"$bandout\" render -o stream.prn"
    "$bandout" modes | awk '$1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ { print $1, $2 }' | while read -r quality media; do
        for resolution in 300 600; do
            printf 'render-q%s-m%s-%s-sheet\t%s\n' "$quality" "$media" "$resolution" "$render -q $quality -m $media -r $resolution"
            printf 'render-q%s-m%s-%s-roll\t%s\n' "$quality" "$media" "$resolution" \
                "$render -q $quality -m $media -r $resolution -c --scale 0.5 --copies 2"
        done
        printf 'render-q%s-m%s-x0\t%s\n' "$quality" "$media" "$render -q $quality -m $media -r 600 -x 0 --scale 0.5"
        printf 'render-q%s-m%s-image\t%s\n' "$quality" "$media" "$render -q $quality -m $media -r 300 \"$inputs/noise.ppm\""
    done
    local n=0
    for options in "-q 7 -m 0" "-q 0 -m 0 -r 360" "-q 5 -m 21 -c --feed-length 1" "-q 10 -m 0 -c -r 300 --feed-length 7017" \
        "-q 15 -m 8 -r 600 --copies 3 \"$inputs/noise.ppm\""; do
        printf 'render-options-%d\t%s\n' $((++n)) "$render --scale 0.5 $options"
    done
    printf 'fixed-job\t%s\n' "\"$build/tests/fixed_job_stream\" \"$build/output/libbandout.so.0\" fixed_job.stream"
    local raster name
    for raster in "$inputs"/raster/*.ras "$root"/fuzz/corpus/cups_raster/* "$root"/fuzz/findings/cups_raster/*; do
        [[ -f $raster ]] || continue
        name=${raster#"$root"/} name=${name#"$inputs"/}
        printf 'filter-%s\t%s\n' "${name//\//-}" "\"$build/cups/rastertobandout\" 7 user title 1 '' \"$raster\" >stream.prn"
    done
}

# The application's jobs: one server, each document with each set of job attributes in turn.
app_jobs() {  # inputs
    local d=$1/documents a5="ATTR keyword media iso_a5_148x210mm"
    local roll="ATTR collection media-col {\nMEMBER keyword media-source main-roll\nMEMBER keyword media-type media-7\n}"
    printf '%s\t%s\t%s\n' \
        "$d/rgb-300.pwg" image/pwg-raster "ATTR enum print-quality 4" \
        "$d/rgb-300.pwg" image/pwg-raster "ATTR enum print-quality 3\nATTR keyword print-color-mode monochrome" \
        "$d/grey-600.pwg" image/pwg-raster "ATTR enum print-quality 5" \
        "$d/rgb-300.pwg" image/pwg-raster "$roll" \
        "$d/page.pdf" application/pdf "$a5\nATTR resolution printer-resolution 300dpi\nATTR enum print-quality 4" \
        "$d/page.pdf" application/pdf "$a5\nATTR resolution printer-resolution 600dpi\nATTR keyword print-color-mode monochrome" \
        "$d/page.pdf" application/pdf "$a5\nATTR resolution printer-resolution 300dpi\n$roll" \
        "$d/page.png" image/png "$a5\nATTR resolution printer-resolution 300dpi\nATTR enum print-quality 5" \
        "$d/page.jpg" image/jpeg "$a5\nATTR resolution printer-resolution 300dpi\nATTR enum print-quality 3"
}

ipp() {  # uri test-file-body
    local test
    test=$(mktemp "${TMPDIR:-/tmp}/compare-hosts.XXXXXX.test")
    printf '{\nNAME "request"\n%b\n}\n' "$2" >"$test"
    ipptool -T 240 -tv "$1" "$test" || true
    rm -f "$test"
}
operation() {  # name attributes
    printf 'OPERATION %s\nGROUP operation-attributes-tag\nATTR charset attributes-charset utf-8\nATTR naturalLanguage attributes-natural-language en\nATTR uri printer-uri $uri\nATTR name requesting-user-name $user\n%s' "$1" "$2"
}

record_app() {  # build inputs out
    local app=$1/app/bandout-app dir=$3/app-server
    [[ -x $app ]] || { echo "note: no printer application in $1" >&2; return 0; }
    mkdir -p "$dir/out"
    local port
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    setsid "$app" server -o server-port="$port" -o state-file="$dir/app.state" -o output-directory="$dir/out" \
        -o spool-directory="$dir/spool" -o log-file="$dir/app.log" -o log-level=info >"$dir/app.out" 2>&1 &
    local server=$! uri="ipp://localhost:$port/ipp/print"
    for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
    local n=0 document format attributes
    while IFS=$'\t' read -r document format attributes; do
        n=$((n + 1))
        local case=$3/cases/app-job-$n
        mkdir -p "$case"
        ipp "$uri" "$(operation Print-Job "ATTR mimeMediaType document-format $format\nGROUP job-attributes-tag\n$attributes")\nFILE $document\nSTATUS successful-ok" \
            >"$case/submit" 2>&1
        local id state=""
        id=$(sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p' "$case/submit" | head -1)
        for _ in $(seq 1200); do
            [[ -n $id ]] || break
            state=$(ipp "$uri" "$(operation Get-Job-Attributes "ATTR integer job-id $id")" |
                sed -n 's/.*job-state (enum) = \([a-z-]*\).*/\1/p' | head -1)
            [[ $state == completed || $state == aborted || $state == canceled ]] && break
            sleep 0.1
        done
        echo "job $id: $state" >"$case/state"
        [[ -n $id && -f $dir/out/job-$id.prn ]] && cp "$dir/out/job-$id.prn" "$case/stream.prn"
        rm -f "$case/submit"
    done < <(app_jobs "$2")
    kill -TERM -- "-$server" 2>/dev/null || kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    rm -rf "$dir"
}

run_one() {  # out line
    local name=${2%%$'\t'*} command=${2#*$'\t'}
    local dir=$1/cases/$name
    mkdir -p "$dir"
    (cd "$dir" && bash -c "$command" >stdout 2>stderr; echo $? >status) || true
    # The render summary gives its own run time.
    sed -i -E '/^time: [0-9.]+ s$/d' "$dir/stdout"
}
export -f run_one

record() {  # build inputs out
    local build inputs out
    build=$(realpath "$1") inputs=$(realpath "$2") out=$3
    [[ -x $build/tools/bandout && -x $build/cups/rastertobandout && -x $build/tests/fixed_job_stream ]] ||
        { echo "missing programs in $build (build it first)" >&2; exit 2; }
    rm -rf "$out" && mkdir -p "$out/cases"
    out=$(realpath "$out")
    list_cases "$build" "$inputs" >"$out/cases.list"
    # shellcheck disable=SC2016
    tr '\n' '\0' <"$out/cases.list" | xargs -0 -P "$jobs" -n 1 bash -c 'run_one "$0" "$1"' "$out"
    record_app "$build" "$inputs" "$out"
    echo "$(find "$out/cases" -mindepth 1 -maxdepth 1 | wc -l) cases recorded in $out"
}

compare() {  # old new
    local old=$1/cases new=$2/cases differ=0 count=0 name
    while read -r name; do
        count=$((count + 1))
        if ! diff -r -q "$old/$name" "$new/$name" >/dev/null 2>&1; then
            differ=$((differ + 1))
            echo "DIFFERS  $name: $(diff -r -q "$old/$name" "$new/$name" 2>&1 | tr '\n' ';')"
        fi
    done < <( (ls "$old"; ls "$new") | sort -u)
    echo "summary: $count cases, $((count - differ)) the same, $differ differing"
    [[ $differ -eq 0 ]]
}

command=$1
shift
case $command in
    inputs) [[ $# -eq 2 ]] || usage; make_inputs "$1" "$2" ;;
    record) [[ $# -eq 3 ]] || usage; record "$1" "$2" "$3" ;;
    compare) [[ $# -eq 2 ]] || usage; compare "$1" "$2" ;;
    check)
        [[ $# -eq 2 ]] || usage
        after=$(mktemp -d "${TMPDIR:-/tmp}/compare-hosts.XXXXXX")
        trap 'rm -rf "$after"' EXIT
        record "$1" "$2/inputs" "$after" >/dev/null
        compare "$2/outputs" "$after"
        ;;
    *) usage ;;
esac
