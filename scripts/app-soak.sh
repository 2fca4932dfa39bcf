#!/usr/bin/env bash
# A longer soak of the printer application than the suite's load test, run by hand: CLIENTS
# clients each submit JOBS jobs (PDF, JPEG and PWG raster in turn) as fast as the application takes
# them, to two printers of one application, then every job's end state and stream are checked.
# Prints the jobs, failures, wrong streams, the wall time and the application's peak memory.
#   scripts/app-soak.sh [build-dir]     (default build; CLIENTS=4 JOBS=50 LIMIT=600 seconds)
# An application that hangs is not waited for past LIMIT: the jobs not done by then count as failed.
# The second printer is made by an administrator: run as root, the script makes a throwaway user of
# the lpadmin group for it (and removes it at the end); otherwise ADMIN_USER and ADMIN_PASSWORD name one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
app=$build/app/bandout-app
bandout=$build/tools/bandout
clients=${CLIENTS:-4}
jobs=${JOBS:-50}
limit=${LIMIT:-600}
[[ -x $app && -x $bandout ]] || { echo "build $app and $bandout first" >&2; exit 2; }

dir=$(mktemp -d /tmp/app-soak.XXXXXX)
chmod 755 "$dir"  # started by root, the application works as lp inside it
# and makes its control socket beside its state file once it is lp
if [[ $(id -u) == 0 ]]; then chown lp "$dir"; fi
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$dir/out" "$dir/results"
admin=${ADMIN_USER:-} password=${ADMIN_PASSWORD:-} made_admin=""
if [[ -z $admin && $(id -u) == 0 ]]; then
    admin=bosoak$$ password=Soak-Adm1n-$$
    useradd -M -N -G lpadmin "$admin" && made_admin=$admin
    printf '%s:%s\n' "$admin" "$password" | chpasswd
fi
[[ -n $admin ]] || { echo "the second printer takes an administrator: set ADMIN_USER and ADMIN_PASSWORD" >&2; exit 2; }

# The documents: two A5 pages as PDF, the first as a small JPEG and as a 300 dpi sRGB PWG raster.
cat >"$dir/doc.ps" <<'EOF'
%!PS
<< /PageSize [419.5 595.3] >> setpagedevice
/Helvetica findfont 36 scalefont setfont
1 0 0 setrgbcolor 40 60 200 300 rectfill 0 0 1 setrgbcolor 160 240 220 260 rectfill
0 setgray 50 520 moveto (Soak page one) show showpage
0 0.6 0.3 setrgbcolor 80 80 260 200 rectfill 0.5 setgray 50 520 moveto (Soak page two) show showpage
EOF
gs_run() { gs -q -dNOPAUSE -dBATCH -dSAFER "$@" "$dir/doc.ps" >/dev/null 2>&1; }
gs_run -sDEVICE=pdfwrite -sOutputFile="$dir/doc.pdf"
gs_run -sDEVICE=jpeg -r50 -dFirstPage=1 -dLastPage=1 -sOutputFile="$dir/doc.jpg"
gs_run -sDEVICE=pwgraster -r300 -dcupsColorSpace=19 -dcupsBitsPerColor=8 -dFirstPage=1 -dLastPage=1 -sOutputFile="$dir/doc.pwg"
files=(doc.pdf doc.jpg doc.pwg)
formats=(application/pdf image/jpeg image/pwg-raster)
pages=(2 1 1)
printers=(bandout second)
outputs=("$dir/out" "$dir/out/second")

"$app" server -o server-port="$port" -o state-file="$dir/app.state" -o output-directory="$dir/out" \
    -o spool-directory="$dir/spool" -o log-file="$dir/app.log" -o log-level=info >"$dir/app.out" 2>&1 &
pid=$!
# A hung application does not end on SIGTERM: it is killed a moment later.
clean_up() {
    if kill "$pid" 2>/dev/null; then
        sleep 1
        kill -9 "$pid" 2>/dev/null || true
    fi
    if [[ -n $made_admin ]]; then userdel "$made_admin" || echo "cannot remove the user $made_admin" >&2; fi
}
trap clean_up EXIT
for _ in $(seq 100); do (: >/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break; sleep 0.1; done

request() {  # file operation target-attribute lines...
    local file=$1 operation=$2 target=$3
    shift 3
    {
        printf '{\nOPERATION %s\nGROUP operation-attributes-tag\n' "$operation"
        printf 'ATTR charset attributes-charset utf-8\nATTR naturalLanguage attributes-natural-language en\n'
        printf 'ATTR uri %s $uri\nATTR name requesting-user-name $user\n' "$target"
        printf '%s\n' "$@"
        printf 'STATUS successful-ok\n}\n'
    } >"$file"
}
request "$dir/create.test" Create-Printer system-uri "ATTR keyword printer-service-type print" \
    "ATTR keyword smi55357-driver bandout" "ATTR uri smi55357-device-uri file://$dir/out/second" \
    "GROUP printer-attributes-tag" "ATTR name printer-name second"
# The second printer's folder lies inside the output directory and belongs to the user the
# application runs as.
mkdir -p "$dir/out/second"
chown --reference="$dir/out" "$dir/out/second"
ipptool -T 30 -t "ipp://$admin:$password@localhost:$port/ipp/system" "$dir/create.test" >/dev/null ||
    { echo "Create-Printer of the second printer was refused" >&2; exit 1; }
request "$dir/print.test" Print-Job printer-uri 'ATTR mimeMediaType document-format $format' \
    "GROUP job-attributes-tag" "ATTR keyword media iso_a5_148x210mm" "ATTR resolution printer-resolution 300dpi" \
    'FILE $filename'
request "$dir/status.test" Get-Job-Attributes printer-uri 'ATTR integer job-id $job'

# Each client: its jobs one after the other; a line "printer document job-id" for each job taken,
# "refused" for each refused, "unsent" for each not sent before the deadline.
started=$(date +%s.%N)
deadline=$(($(date +%s) + limit))
for c in $(seq 0 $((clients - 1))); do
    (
        for i in $(seq 0 $((jobs - 1))); do
            d=$(((c + i) % 3)) p=$(((c + i / 2) % 2))
            if (($(date +%s) >= deadline)); then
                echo unsent
            elif out=$(ipptool -T 30 -tv -d format="${formats[d]}" -f "$dir/${files[d]}" \
                       "ipp://localhost:$port/ipp/print/${printers[p]}" "$dir/print.test" 2>&1); then
                echo "$p $d $(sed -n 's/.*job-id (integer) = //p' <<<"$out" | head -1)"
            else
                echo refused
            fi
        done >"$dir/results/client-$c"
    ) &
done
wait $(jobs -p | grep -v "^$pid$")

state() {  # printer job-id
    ipptool -T 10 -tv -d job="$2" "ipp://localhost:$port/ipp/print/${printers[$1]}" "$dir/status.test" 2>/dev/null |
        sed -n 's/.*job-state (enum) = //p' | head -1 || true
}
submitted=$((clients * jobs))
refused=$(cat "$dir"/results/* | grep -c refused || true)
unsent=$(cat "$dir"/results/* | grep -c unsent || true)
failures=$((refused + unsent)) wrong=0
declare -A reference
while read -r p d id; do
    [[ $p == refused || $p == unsent ]] && continue
    s=$(state "$p" "$id")
    while (($(date +%s) < deadline)); do
        [[ $s == completed || $s == aborted || $s == canceled ]] && break
        sleep 0.2
        s=$(state "$p" "$id")
    done
    if [[ $s != completed ]]; then
        failures=$((failures + 1))
        echo "job $id of ${printers[p]}: ${s:-no answer}" >&2
        continue
    fi
    stream=${outputs[p]}/job-$id.prn
    # Every stream of a document is the same bytes as the first, which must decode to its pages.
    if [[ -z ${reference[$d]:-} ]]; then
        reference[$d]=$stream
        if ! "$bandout" decode "$stream" -q 5 -m 0 --width 1748 --height 2480 --dump-levels "$dir/levels-$d" >/dev/null 2>&1 ||
           [[ ! -e $dir/levels-$d/page${pages[d]}-K.pgm || -e $dir/levels-$d/page$((pages[d] + 1))-K.pgm ]]; then
            wrong=$((wrong + 1))
            echo "job $id of ${printers[p]}: the stream does not decode to ${pages[d]} pages" >&2
        fi
    elif ! cmp -s "$stream" "${reference[$d]}"; then
        wrong=$((wrong + 1))
        echo "job $id of ${printers[p]}: the stream differs from ${reference[$d]}" >&2
    fi
done < <(cat "$dir"/results/*)
finished=$(date +%s.%N)
parts=$(find "$dir/out" -name '*.part' | wc -l)
alive=no
kill -0 $pid 2>/dev/null && alive=yes
peak=$(sed -n 's/^VmHWM:[[:space:]]*//p' /proc/$pid/status 2>/dev/null || echo unknown)
tsan=$(grep -c ThreadSanitizer "$dir/app.out" || true)

echo "jobs submitted:      $submitted ($clients clients x $jobs, two printers)"
echo "refused:             $refused"
echo "not sent (deadline): $unsent"
echo "failed, all told:    $failures"
echo "wrong streams:       $wrong"
echo "half-written (.part): $parts"
echo "application alive:   $alive"
echo "sanitizer reports:   $tsan"
echo "wall time:           $(python3 -c "print(f'{$finished - $started:.1f} s')")"
echo "peak RSS:            $peak"
if [[ $failures == 0 && $wrong == 0 && $parts == 0 && $alive == yes && $tsan == 0 ]]; then
    rm -rf "$dir"
else
    echo "kept for a look:     $dir" >&2
    exit 1
fi
