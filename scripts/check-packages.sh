#!/usr/bin/env bash
# Makes the Debian packages from a release build and tries them on this machine as a user would:
# lintian finds no error in them; `apt-get install ./*.deb` installs them; hosts built against
# /usr (CMake package and pkg-config) and /usr/bin/bandout run; a PostScript page prints through
# the installed filter and PPD with `cupsfilter -e`, and the stream it makes decodes back with the
# ink where the page put it; `apt-get purge` then removes them and no file of theirs is left.
# Safe to run again: packages left installed by an earlier run are purged first. Run as root.
#   scripts/check-packages.sh [PRESET]   a configure preset that installs into /usr (default release)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
build=build-$preset
names=(libbandout0 libbandout-dev printer-driver-bandout bandout-tools)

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
trap 'purge; rm -rf "$work"' EXIT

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
# The PPD's default quality 5 and media 0 print four planes; only magenta carries ink.
decoded=$(/usr/bin/bandout decode "$work/page.prn" -q 5 -m 0)
echo "$decoded"
blocks=$(grep 'blocks (empty)' <<<"$decoded")
[[ $blocks =~ K\ ([0-9]+)\ \(([0-9]+)\).*Y\ ([0-9]+)\ \(([0-9]+)\).*M\ ([0-9]+)\ \(([0-9]+)\).*C\ ([0-9]+)\ \(([0-9]+)\) ]] &&
    ((BASH_REMATCH[1] == BASH_REMATCH[2] && BASH_REMATCH[3] == BASH_REMATCH[4] &&
      BASH_REMATCH[5] > BASH_REMATCH[6] && BASH_REMATCH[7] == BASH_REMATCH[8])) ||
    { echo "the stream's ink is not the page's magenta box"; exit 1; }

# Every file of the packages goes with them; a directory stays only while another package owns it.
contents=$(for deb in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|'; done | sort -u)
apt-get purge -y -qq "${names[@]}" >/dev/null
left=()
while read -r path; do
    [[ $path == / ]] && continue
    path=${path%/}
    if [[ -L $path || -f $path ]] || { [[ -d $path ]] && ! dpkg-query -S "$path" >/dev/null 2>&1; }; then
        left+=("$path")
    fi
done <<<"$contents"
((${#left[@]} == 0)) || { echo "left behind after purge: ${left[*]}"; exit 1; }
echo "purged: nothing of the packages is left"
