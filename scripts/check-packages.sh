#!/usr/bin/env bash
# Makes the Debian packages from a release build and tries them on this machine as a user would:
# lintian finds no error in them; `apt-get install ./*.deb` installs them; hosts built against
# /usr (CMake package and pkg-config) and /usr/bin/bandout run; a PostScript page prints through
# the installed filter and PPD with `cupsfilter -e`, and the stream it makes decodes back with the
# ink where the page put it; the printer application's unit passes `systemd-analyze verify` and
# its command line serves a PDF job to a printer on socket://, whose bytes decode the same way;
# `apt-get purge` then removes them and no file of theirs, nor of the service's, is left.
# Safe to run again: packages left installed by an earlier run are purged first. Run as root.
#   scripts/check-packages.sh [PRESET]   a configure preset that installs into /usr (default release)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
build=build-$preset
names=(libbandout0 libbandout-dev printer-driver-bandout bandout-tools bandout-printer-app)

scripts/install-deps.sh --packaging
export DEBIAN_FRONTEND=noninteractive

purge() {
    local installed=()
    for name in "${names[@]}"; do
        dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null | grep -q -v not-installed && installed+=("$name")
    done
    ((${#installed[@]} == 0)) || apt-get purge -y -qq "${installed[@]}" >/dev/null
}
purge
work=$(mktemp -d)
# Processes the script starts, ended by their ids when it exits, whatever the way.
started=()
finish() {
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    purge
    rm -rf "$work"
}
trap finish EXIT

# The packages, from the release tree as it is (it is built first if need be).
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j 2
rm -rf "$build/packages"
cpack --config "$build/CPackConfig.cmake" -B "$build/packages" >/dev/null
debs=("$build"/packages/*.deb)
((${#debs[@]} == ${#names[@]})) || { echo "expected ${#names[@]} packages, made: ${debs[*]}"; exit 1; }
lintian --fail-on error "${debs[@]}" 2>&1 | { grep -v "running with root privileges" || true; }
echo "lintian: no errors in ${debs[*]##*/}"

apt-get install -y -qq "${debs[@]/#/./}" >/dev/null
echo "installed: ${names[*]}"

# The libraries as hosts and the tools use them, from /usr.
tests/check_install.sh "$PWD" cc /usr --tools

# A page with a magenta box (RGB, as the PPD asks Ghostscript for) through the PPD's filter chain
# (Ghostscript, then the installed filter).
printf '%%!PS\n1 0 1 setrgbcolor 72 72 200 100 rectfill showpage\n' >"$work/page.ps"
cupsfilter -p /usr/share/cups/model/bandout.ppd -m printer/bandout -e -o Resolution=300dpi -o PageSize=A5 \
    "$work/page.ps" >"$work/page.prn" 2>"$work/cupsfilter.log" || { cat "$work/cupsfilter.log"; exit 1; }
grep -q '^PAGE: 1 1$' "$work/cupsfilter.log" || { cat "$work/cupsfilter.log"; exit 1; }
# Quality 5 and media 0 (the PPD's defaults, and the application's for print-quality normal)
# print four planes; only magenta carries ink: every block of K, Y and C is empty.
check_magenta_box() {  # stream
    local decoded blocks
    decoded=$(/usr/bin/bandout decode "$1" -q 5 -m 0)
    echo "$decoded"
    blocks=$(grep 'blocks (empty)' <<<"$decoded")
    [[ $blocks =~ K\ ([0-9]+)\ \(([0-9]+)\).*Y\ ([0-9]+)\ \(([0-9]+)\).*M\ ([0-9]+)\ \(([0-9]+)\).*C\ ([0-9]+)\ \(([0-9]+)\) ]] &&
        ((BASH_REMATCH[1] == BASH_REMATCH[2] && BASH_REMATCH[3] == BASH_REMATCH[4] &&
          BASH_REMATCH[5] > BASH_REMATCH[6] && BASH_REMATCH[7] == BASH_REMATCH[8])) ||
        { echo "the stream's ink in $1 is not the page's magenta box"; exit 1; }
}
check_magenta_box "$work/page.prn"

# The printer application's package: its folders and enablement as the maintainer scripts made them,
# the unit as systemd reads it, and a job through the server the unit's command line starts.
unit=/lib/systemd/system/bandout-app.service
[[ $(stat -c '%U:%G %a' /var/spool/bandout-app) == "lp:lp 700" ]] ||
    { echo "postinst left /var/spool/bandout-app as $(stat -c '%U:%G %a' /var/spool/bandout-app)"; exit 1; }
# deb-systemd-helper enables the unit whether systemd runs or not.
[[ -L /etc/systemd/system/multi-user.target.wants/bandout-app.service ]] || { echo "postinst did not enable $unit"; exit 1; }
if command -v systemd-analyze >/dev/null; then
    # verify reads the unit and its programs offline, with no systemd running; security scores
    # the confinement (0 is the most confined, 10 none) and fails above 2.0.
    systemd-analyze verify --man="$(command -v man >/dev/null && echo yes || echo no)" "$unit"
    systemd-analyze security --offline=true --threshold=20 "$unit" | tail -1
    echo "systemd-analyze: $unit verified"
else
    echo "systemd-analyze is missing: the unit is not verified"
fi

# The server runs as the unit's ExecStart line says, on the system paths themselves: the script runs
# as root and the purge below removes what the server makes there, and the run also shows the
# package's folders fit the application. Only the port is another, a free one, so that a server
# already on 8631 does no harm. Where systemd runs, the service postinst started is stopped first.
if [[ -d /run/systemd/system ]]; then
    systemctl is-active --quiet bandout-app.service || { echo "postinst did not start the service"; exit 1; }
    systemctl stop bandout-app.service
fi
read -ra server < <(sed -e ':join' -e '/\\$/{N;s/\\\n//;b join' -e '}' "$unit" | sed -n 's/^ExecStart=//p')
socket=
for word in "${server[@]}"; do [[ $word == control-socket=* ]] && socket=${word#control-socket=}; done
[[ ${server[0]} == /usr/bin/bandout-app && ${server[1]} == server && -n $socket ]] ||
    { echo "unexpected ExecStart in $unit: ${server[*]}"; exit 1; }
free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
echo "server: ${server[*]} -o server-port=$port"
"${server[@]}" -o server-port="$port" >"$work/server.out" 2>&1 &
started+=($!)
server_pid=$!
log=/var/log/bandout-app/bandout-app.log
server_failed() {  # message
    echo "$1"; cat "$work/server.out"; [[ -f $log ]] && tail -40 "$log"; exit 1
}
for ((try = 0; try < 100; try++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || server_failed "the server stopped at start"
    sleep 0.1
done
((try < 100)) || server_failed "the server does not listen on port $port"
[[ $(stat -c %U /proc/"$server_pid") == lp ]] || server_failed "the server did not become lp"

# The printer: a listener on a port of its own choosing keeps every byte sent to it, and says when
# a connection that carried some has closed (the device closes once the printer has no job left).
mkdir "$work/listener"
/usr/bin/python3 - "$work/listener" <<'PYTHON' &
import os, socket, sys
folder = sys.argv[1]
with socket.create_server(("127.0.0.1", 0)) as server:
    with open(f"{folder}/port.new", "w") as port:
        port.write(str(server.getsockname()[1]))
    os.rename(f"{folder}/port.new", f"{folder}/port")
    with open(f"{folder}/received.prn", "ab") as received:
        while True:
            connection, _ = server.accept()
            carried = 0
            with connection:
                while chunk := connection.recv(65536):
                    received.write(chunk)
                    carried += len(chunk)
                received.flush()
            if carried:
                open(f"{folder}/closed", "a").close()
PYTHON
started+=($!)
for ((try = 0; try < 50; try++)); do [[ -f $work/listener/port ]] && break; sleep 0.1; done
printer_port=$(<"$work/listener/port")

app() { /usr/bin/bandout-app "$@" -o control-socket="$socket"; }
app add -d net -m bandout -v "socket://127.0.0.1:$printer_port" || server_failed "cannot add a printer on socket://"
# An A5 page with a magenta box, as the driver's check above prints, made a PDF by Ghostscript.
printf '%%!PS\n<< /PageSize [420 595] >> setpagedevice 1 0 1 setrgbcolor 72 72 200 100 rectfill showpage\n' >"$work/box.ps"
ps2pdf "$work/box.ps" "$work/box.pdf"
app submit -d net -o media=iso_a5_148x210mm -o print-quality=4 "$work/box.pdf" || server_failed "cannot submit"
for ((try = 0; try < 600; try++)); do
    [[ -f $work/listener/closed ]] && break
    sleep 0.1
done
((try < 600)) || server_failed "no stream came to socket://127.0.0.1:$printer_port in 60 s"
check_magenta_box "$work/listener/received.prn"
echo "bandout-app devices:"
app devices
app shutdown || true
for ((try = 0; try < 100; try++)); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$server_pid" 2>/dev/null && server_failed "the server did not stop at shutdown"
echo "printer application: a PDF printed through socket:// as the unit runs it"
# The installed program under the application's own tests: the test document as a PDF through a
# socket printer, byte for byte what a file: printer gets, and decoded within the quality limits.
quality=$(BANDOUT_APP_PROGRAM=/usr/bin/bandout-app "$build/tests/app/app_tests" \
    --gtest_filter='Devices.SocketPrinterGetsTheFilePrintersStreamByteForByte' 2>&1) &&
    grep -q '^\[  PASSED  \] 1 test' <<<"$quality" ||
    { echo "$quality"; echo "the installed bandout-app fails the socket printer's quality test"; exit 1; }
grep -E '^(Socket|\[  PASSED)' <<<"$quality" || true


# Every file of the packages goes with them; a directory stays only while another package owns it.
contents=$(for deb in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|'; done | sort -u)
apt-get purge -y -qq "${names[@]}" >/dev/null
left=()
while read -r path; do
    [[ $path == / ]] && continue
    # A folder of the packages that is a link here is the system's: /lib on a merged /usr.
    [[ $path == */ && -L ${path%/} ]] && continue
    path=${path%/}
    if [[ -L $path || -f $path ]] || { [[ -d $path ]] && ! dpkg-query -S "$path" >/dev/null 2>&1; }; then
        left+=("$path")
    fi
done <<<"$contents"
# What the service and its maintainer scripts made outside the packages' files.
for path in /var/lib/bandout-app /var/log/bandout-app /var/spool/bandout-app /run/bandout-app \
            /etc/systemd/system/bandout-app.service /etc/systemd/system/multi-user.target.wants/bandout-app.service \
            /var/lib/systemd/deb-systemd-helper-enabled/bandout-app.service.dsh-also \
            /var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants/bandout-app.service \
            /var/lib/systemd/deb-systemd-helper-masked/bandout-app.service; do
    [[ -e $path || -L $path ]] && left+=("$path")
done
((${#left[@]} == 0)) || { echo "left behind after purge: ${left[*]}"; exit 1; }
echo "purged: nothing of the packages is left"
