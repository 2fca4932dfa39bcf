#!/usr/bin/env bash
# Runs the same host programs once against one pair of the shared libraries (libbandout.so.0 and
# libtonecal.so.0) and once against another, and compares every stream, file, message and exit
# status byte for byte. The programs are the given build's: bandout (modes and render, over every
# mode the mode table lists, several resolutions, sheets and roll paper), the fixed-job program of
# the tests, the CUPS filter (on the committed raster corpus and on pages Ghostscript renders here)
# and tonecal calibrate (request sequences on the sample database, the committed databases and the
# committed index files). The two libraries keep one C interface, so any difference is theirs.
#   scripts/compare-libraries.sh [-j JOBS] [-b BUILD] [-k] OLD_LIBDIR NEW_LIBDIR
# A library directory holds both .so files, or is a build tree with them in output/ and
# calibration/. BUILD (default build-release) holds the programs. -k keeps the work directory.
# Prints one line a case and a summary; exits 1 when any case differs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/host-inputs.sh
jobs=4 build=$root/build-release keep=0
while getopts "j:b:k" option; do
    case $option in
        j) jobs=$OPTARG ;;
        b) build=$(realpath "$OPTARG") ;;
        k) keep=1 ;;
        *) echo "usage: $0 [-j JOBS] [-b BUILD] [-k] OLD_LIBDIR NEW_LIBDIR" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[[ $# -eq 2 ]] || { echo "usage: $0 [-j JOBS] [-b BUILD] [-k] OLD_LIBDIR NEW_LIBDIR" >&2; exit 2; }

# The search path that finds both libraries of a directory, or nothing when one is missing.
library_path() {  # directory
    local dir path=""
    dir=$(realpath "$1")
    for library in libbandout.so.0 libtonecal.so.0; do
        local found=""
        for place in "$dir" "$dir/output" "$dir/calibration"; do
            [[ -e $place/$library ]] && { found=$place; break; }
        done
        [[ -n $found ]] || return 1
        [[ :$path: == *:$found:* ]] || path=${path:+$path:}$found
    done
    echo "$path"
}
old_path=$(library_path "$1") || { echo "no libbandout.so.0 and libtonecal.so.0 under $1" >&2; exit 2; }
new_path=$(library_path "$2") || { echo "no libbandout.so.0 and libtonecal.so.0 under $2" >&2; exit 2; }

bandout=$build/tools/bandout tonecal=$build/tools/tonecal
filter=$build/cups/rastertobandout fixed_job=$build/tests/fixed_job_stream
for program in "$bandout" "$tonecal" "$filter" "$fixed_job"; do
    [[ -x $program ]] || { echo "missing program $program (build it first)" >&2; exit 2; }
done

# Each program must load the library of the side it runs for, not the one its run path names.
check_loaded() {  # search-path program library
    local loaded
    loaded=$(LD_LIBRARY_PATH=$1 ldd "$2" | awk -v name="$3" '$1 == name { print $3 }')
    [[ -n $loaded ]] || return 0
    local dir
    for dir in ${1//:/ }; do
        [[ $(realpath "$loaded") == $(realpath "$dir/$3" 2>/dev/null) ]] && return 0
    done
    echo "$2 loads $loaded, not the library under $1" >&2
    exit 2
}
for side_path in "$old_path" "$new_path"; do
    for program in "$bandout" "$filter"; do check_loaded "$side_path" "$program" libbandout.so.0; done
    check_loaded "$side_path" "$tonecal" libtonecal.so.0
done
if cmp -s "${old_path%%:*}/libbandout.so.0" "${new_path%%:*}/libbandout.so.0"; then
    echo "note: both sides hold the same libbandout.so.0" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-libraries.XXXXXX")
if [[ $keep -eq 0 ]]; then trap 'rm -rf "$work"' EXIT; else echo "work directory: $work"; fi
inputs=$work/inputs cases=$work/cases
mkdir -p "$inputs" "$work/old" "$work/new" "$work/results"
: >"$cases"

# A case is a name and a command run in a directory of its own, once per side. Everything it
# writes there, its standard output and error and its exit status are compared.
add_case() {  # name command
    printf '%s\t%s\n' "${1//"$inputs"\//}" "$2" >>"$cases"
}

# --- inputs, made once and shared by both sides -------------------------------------------------

# Plain PPM pictures from a fixed-seed generator: noise (every pixel a different colour), and ramps
# with white margins; the second file holds two pictures, which render as two pages.
write_noise_ppm "$inputs/noise.ppm"
awk 'BEGIN { for (p = 0; p < 2; ++p) { w = 900; h = 500; print "P3", w, h, 255;
             for (y = 0; y < h; ++y) for (x = 0; x < w; ++x) {
                 if (y < 60 || x < 40 || (y > 200 && y < 260)) { print "255 255 255"; continue }
                 printf "%d %d %d\n", (x * 255 / w + p * 90) % 256, y * 255 / h, (x + y) % 256 } } }' \
    >"$inputs/ramps.ppm"

# The code of a choice of the generated PPD, as a queue sends it ahead of the document.
ppd=$build/cups/bandout.ppd
choice() { ppd_choice "$ppd" "$@"; }
write_page_ps "$inputs/page.ps"
# Pages of 4 x 3 inches, in ink levels (KCMY at the depth of the quality's deepest plane) or in
# RGB and grey for the filter to separate.
gs_raster() {  # name colour-setup quality media resolution feed
    local setup
    setup="$2 $(choice Resolution "$5") $(choice MediaType "$4") $(choice PrintQuality "$3") $(choice PaperFeed "$6")"
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -dDEVICEWIDTHPOINTS=288 -dDEVICEHEIGHTPOINTS=216 -dFIXEDMEDIA \
        -sOutputFile="$inputs/raster/$1.ras" -c "$setup" -f "$inputs/page.ps" 2>"$inputs/raster/$1.log"
}
mkdir -p "$inputs/raster"
if command -v gs >/dev/null && [[ -f $ppd ]]; then
    kcmy() { echo "<</cupsColorSpace 8/cupsColorOrder 1/cupsBitsPerColor $1>>setpagedevice"; }
    rgb=$(choice ColorModel RGB) grey=$(choice ColorModel Gray)
    gs_raster kcmy-q0-media0-600-sheet "$(kcmy 4)" Q0 Media0 600dpi Sheet
    gs_raster kcmy-q0-media21-300-roll "$(kcmy 4)" Q0 Media21 300dpi Roll
    gs_raster kcmy-q5-media1-600-roll "$(kcmy 2)" Q5 Media1 600dpi Roll
    gs_raster kcmy-q10-media0-300-sheet "$(kcmy 2)" Q10 Media0 300dpi Sheet
    gs_raster kcmy-q15bilevel-media7-600-sheet "$(kcmy 1)" Q15Bilevel Media7 600dpi Sheet
    gs_raster rgb-q0-media0-600-sheet "$rgb" Q0 Media0 600dpi Sheet
    gs_raster rgb-q15-media29-300-roll "$rgb" Q15 Media29 300dpi Roll
    gs_raster rgb-q10-media16-600-roll "$rgb" Q10 Media16 600dpi Roll
    gs_raster grey-q5-media26-300-sheet "$grey" Q5 Media26 300dpi Sheet
    gs_raster grey-q15-media0-600-roll "$grey" Q15 Media0 600dpi Roll
else
    echo "note: no Ghostscript or PPD; the filter runs on the committed rasters only" >&2
fi

"$tonecal" sample "$inputs/sample" >/dev/null

# --- bandout ------------------------------------------------------------------------------------

# The modes table, which initialises a session in every mode.
for resolution in 300 600 360; do
    for feed in "" -c; do
        for extra in 1 0; do
            add_case "modes -r $resolution $feed -x $extra" "\"$bandout\" modes -r $resolution $feed -x $extra"
        done
    done
done

# Every quality and media code the table lists.
mode_list=$(LD_LIBRARY_PATH=$new_path "$bandout" modes | awk '$1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ { print $1, $2 }')
[[ -n $mode_list ]] || { echo "bandout modes listed no modes" >&2; exit 2; }
render="\"$bandout\" render -o stream.prn"
while read -r quality media; do
    # The A4 test page at both resolutions on sheets, and two smaller copies on roll paper, each
    # ended by a form feed of the page's own length.
    for resolution in 300 600; do
        add_case "render q$quality m$media $resolution sheet" "$render -q $quality -m $media -r $resolution"
        add_case "render q$quality m$media $resolution roll" "$render -q $quality -m $media -r $resolution -c --scale 0.5 --copies 2"
    done
    add_case "render q$quality m$media 600 x0" "$render -q $quality -m $media -r 600 -x 0 --scale 0.5"
    add_case "render q$quality m$media 300 images" "$render -q $quality -m $media -r 300 \"$inputs/noise.ppm\" \"$inputs/ramps.ppm\""
done <<<"$mode_list"

# Codes outside the table, other resolutions, explicit form-feed lengths.
for options in "-q 7 -m 0" "-q -1 -m 0" "-q 0 -m 3" "-q 15 -m 99" "-q 5 -m -1" "-q 0 -m 0 -r 360" "-q 10 -m 0 -r 1200" \
    "-q 0 -m 0 -c --feed-length 0" "-q 5 -m 21 -c --feed-length 1" "-q 15 -m 0 -c --feed-length 100000" \
    "-q 10 -m 0 -c -r 300 --feed-length 7017" "-q 0 -m 29 -c -r 600 \"$inputs/noise.ppm\"" \
    "-q 15 -m 8 -r 600 --copies 3 \"$inputs/noise.ppm\""; do
    add_case "render $options" "$render --scale 0.5 $options"
done

# The fixed job of the tests, through the library loaded by its path.
add_case "fixed job stream" "\"$fixed_job\" \"\${SIDE_LIBRARY_PATH%%:*}/libbandout.so.0\" fixed_job.stream"

# --- the CUPS filter ----------------------------------------------------------------------------

for raster in "$inputs"/raster/*.ras "$root"/fuzz/corpus/cups_raster/* "$root"/fuzz/findings/cups_raster/*; do
    [[ -f $raster ]] || continue
    name=${raster#"$root"/} name=${name#"$inputs"/}
    add_case "filter $name" "\"$filter\" 7 user title 1 '' \"$raster\" >stream.prn"
done

# --- tonecal calibrate --------------------------------------------------------------------------

# A case of calibration requests, one line of calibrate's options each, made in the case's own
# directory on its own copy of a source database (so that a write to the source would show) and
# its target directory, which may start with an index file.
cat >"$inputs/requests.sh" <<'EOF2'
# Runs tonecal calibrate once for every line of a requests file, then lists the target's index.
tonecal=$1
while read -r request; do
    echo "> $request"
    # The request's words are options of their own.
    # shellcheck disable=SC2086
    "$tonecal" calibrate --source tables.db --source-dir source --target-dir target --prefix TONEC $request
    echo "exit $?"
done <"$2"
"$tonecal" index target
EOF2
add_calibration_case() {  # name source-database index-file-or-empty requests-file
    local setup="mkdir -p source target && cp \"$2\" source/tables.db"
    [[ -n $3 ]] && setup+=" && cp \"$3\" target/TONEC007.ini"
    add_case "calibrate $1" "$setup && bash \"$inputs/requests.sh\" \"$tonecal\" \"$4\""
}
requests() {  # name: writes standard input to that requests file and names the file
    cat >"$inputs/requests-$1"
    echo "$inputs/requests-$1"
}
sample=$inputs/sample/tables.db

# Every adjustment of class 1 (each of the six slots at -3, 0 or +3), one key, into one target: a
# copy is made, found or rebuilt as the values change. Split by the first slot to run side by side.
for first in -3 0 3; do
    file=$(for b in -3 0 3; do for c in -3 0 3; do for d in -3 0 3; do for e in -3 0 3; do for f in -3 0 3; do
        echo "--device 7 --class 1 --keys 1,2,3 --adjust=$first,$b,$c,$d,$e,$f"
    done; done; done; done; done | requests "every-adjustment$first")
    add_calibration_case "sample: every adjustment, first slot $first" "$sample" "" "$file"
done
# Many keys for one source: new records, copy names running out and recycled, the index filling up.
file=$(for k in $(seq 1 200); do echo "--device 7 --class 1 --keys $k,$((k % 7)),$((k * 31)) --adjust=3,-3,0,3,-3,0"; done |
    requests keys)
add_calibration_case "sample: 200 keys" "$sample" "" "$file"
# The same requests again and again, and the same key with changing values.
file=$(for round in 1 2 3; do for k in 1 2 3; do
    echo "--device 7 --class 1 --keys $k,0,0 --adjust=3,0,0,0,0,0"
    echo "--device 7 --class 1 --keys $k,0,0 --adjust=-3,3,0,0,0,$((round % 2 * 3))"
done; done | requests repeated)
add_calibration_case "sample: repeated requests" "$sample" "" "$file"
# Skips, unsupported classes and values, other devices and keys at their limits.
file=$(requests limits <<EOF
--device 7 --class 1 --keys 1,2,3 --adjust=0,0,0,0,0,0
--device 7 --class 1 --keys 1,2,3 --adjust=-8,0,0,0,0,0
--device 7 --class 1 --keys 1,2,3 --adjust=3,3,3,3,3,-8
--device 7 --class 1 --keys 1,2,3 --adjust=3,3,3,3,3,3,-8
--device 7 --class 1 --keys 1,2,3 --adjust=1,0,0,0,0,0
--device 7 --class 1 --keys 1,2,3 --adjust=0,0,0,0,0,-9
--device 7 --class 1 --keys 1,2,3 --adjust=32767,0,0,0,0,0
--device 7 --class 1 --keys 1,2,3 --adjust=3
--device 7 --class 0 --keys 1,2,3 --adjust=3,0,0,0,0,0
--device 7 --class 2 --keys 1,2,3 --adjust=0,0,0,3,0,0
--device 7 --class 3 --keys 1,2,3 --adjust=3,0,0,0,0,0
--device 7 --class 6 --keys 1,2,3 --adjust=3,0,0,0,0,0
--device 7 --class -1 --keys 1,2,3 --adjust=3,0,0,0,0,0
--device 0 --class 1 --keys 0,0,0 --adjust=3,0,0,0,0,0
--device 999 --class 1 --keys -1,-2147483648,2147483647 --adjust=0,-3,0,0,0,0
--device 32767 --class 1 --keys 1,2,3 --adjust=0,0,-3,0,0,0
--device -1 --class 1 --keys 1,2,3 --adjust=0,0,0,-3,0,0
--device -32768 --class 1 --keys 1,2,3 --adjust=0,0,0,0,-3,0
EOF
)
add_calibration_case "sample: skips, refusals and limits" "$sample" "" "$file"
# A source that is missing, and one that is no database.
add_case "calibrate: missing source" "mkdir target && \"$tonecal\" calibrate --device 7 --class 1 --keys 1,2,3 \
    --adjust=3,0,0,0,0,0 --source absent.db --source-dir . --target-dir target --prefix TONEC; echo \"exit \$?\""
printf 'not a database\n' >"$inputs/text.db"
file=$(requests one <<<"--device 7 --class 1 --keys 1,2,3 --adjust=3,0,0,0,0,0")
add_calibration_case "text file as source" "$inputs/text.db" "" "$file"

# Every committed database as a source: values that calibrate every slot, another key, the first
# request again, and a class the library refuses.
file=$(requests databases <<EOF
--device 7 --class 1 --keys 1,2,3 --adjust=3,-3,3,-3,3,-3
--device 7 --class 1 --keys 1,2,4 --adjust=-3,0,0,0,0,3
--device 7 --class 1 --keys 1,2,3 --adjust=3,-3,3,-3,3,-3
--device 7 --class 2 --keys 1,2,3 --adjust=0,0,0,3
EOF
)
for database in "$root"/fuzz/corpus/tonecal_inspect/* "$root"/fuzz/findings/tonecal_inspect/*; do
    [[ -f $database ]] || continue
    add_calibration_case "database ${database#"$root"/}" "$database" "" "$file"
done
# Every committed index file as the target's index, before requests for keys its lines name.
file=$(requests indexes <<EOF
--device 7 --class 1 --keys 1,2,3 --adjust=3,-3,0,0,0,0
--device 7 --class 1 --keys 1,2,4 --adjust=3,-3,0,0,0,0
--device 7 --class 1 --keys 1,6,0 --adjust=0,0,3,0,0,0
--device 7 --class 1 --keys 1,2,3 --adjust=3,-3,0,0,0,0
EOF
)
for index in "$root"/fuzz/corpus/tonecal_index/*; do
    add_calibration_case "index ${index#"$root"/}" "$sample" "$index" "$file"
done

# --- running and comparing ----------------------------------------------------------------------

# Where two different files first differ, as a byte offset counted from 0.
first_difference() {  # old new
    local report
    report=$(cmp "$1" "$2" 2>&1 || true)
    if [[ $report =~ differ:\ (char|byte)\ ([0-9]+) ]]; then
        echo "first difference at offset $((BASH_REMATCH[2] - 1))"
    elif [[ $report =~ EOF\ on\ ([^ ]+).*after\ (char|byte)\ ([0-9]+) ]]; then
        echo "the same up to offset ${BASH_REMATCH[3]}, where the $([[ ${BASH_REMATCH[1]} == "$1" ]] && echo old || echo new) one ends"
    elif [[ $report =~ EOF\ on\ ([^ ]+)\ which\ is\ empty ]]; then
        echo "the $([[ ${BASH_REMATCH[1]} == "$1" ]] && echo old || echo new) one is empty"
    else
        echo "$report"
    fi
}

# Runs case number n on both sides and writes its result line.
run_case() {  # n
    local line name command side
    line=$(sed -n "$1p" "$cases")
    name=${line%%$'\t'*} command=${line#*$'\t'}
    for side in old new; do
        local dir=$work/$side/$1 path
        [[ $side == old ]] && path=$old_path || path=$new_path
        mkdir -p "$dir"
        (cd "$dir" && SIDE_LIBRARY_PATH=$path LD_LIBRARY_PATH=$path bash -c "$command" >stdout 2>stderr; echo $? >status) || true
        # The render summary gives its own run time.
        sed -i -E '/^time: [0-9.]+ s$/d' "$dir/stdout"
    done
    local differences="" file
    while IFS= read -r file; do
        local old=$work/old/$1/$file new=$work/new/$1/$file
        if [[ ! -e $new ]]; then
            differences+="; $file only on the old side"
        elif [[ ! -e $old ]]; then
            differences+="; $file only on the new side"
        elif ! cmp -s "$old" "$new"; then
            differences+="; $file: $(first_difference "$old" "$new") ($(stat -c %s "$old") bytes old, $(stat -c %s "$new") new)"
        fi
    done < <( (cd "$work/old/$1" && find . -type f; cd "$work/new/$1" && find . -type f) | sed 's|^\./||' | sort -u)
    local bytes
    bytes=$(find "$work/new/$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    if [[ -z $differences ]]; then
        printf 'same     %s (exit %s, %s bytes)\n' "$name" "$(cat "$work/new/$1/status")" "$bytes" >"$work/results/$1"
    else
        printf 'DIFFERS  %s: %s\n         command: %s\n' "$name" "${differences#; }" "$command" >"$work/results/$1"
    fi
    [[ $keep -eq 1 || -n $differences ]] || rm -rf "$work/old/$1" "$work/new/$1"
}
export -f run_case first_difference
export work cases old_path new_path keep

count=$(wc -l <"$cases")
echo "old libraries: $old_path"
echo "new libraries: $new_path"
echo "programs:      $build"
echo "$count cases, $jobs at a time"
# shellcheck disable=SC2016
seq 1 "$count" | xargs -P "$jobs" -n 1 bash -c 'run_case "$1"' _
for n in $(seq 1 "$count"); do cat "$work/results/$n"; done
same=$(cat "$work"/results/* | grep -c '^same' || true)
differ=$((count - same))
echo "summary: $count cases, $same the same, $differ differing"
[[ $differ -eq 0 ]]
