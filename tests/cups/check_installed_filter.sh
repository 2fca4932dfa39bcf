#!/usr/bin/env bash
# Installs the build into a fresh prefix: the filter and the PPD land where CUPS looks for them, and
# the installed filter finds the installed library and prints a page that Ghostscript renders.
# usage: check_installed_filter.sh BUILD_DIR GHOSTSCRIPT
set -euo pipefail
build=$1 gs=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in lib/cups/filter/rastertobandout share/cups/model/bandout.ppd; do
    [[ -e "$prefix/$file" ]] || { echo "missing after install: $file"; exit 1; }
done
printf '%%!PS\n<</PageSize[72 36]>>setpagedevice 0 1 0 0 setcmykcolor 4 4 30 20 rectfill showpage\n' >"$prefix/page.ps"
"$gs" -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -sOutputFile="$prefix/page.ras" \
    -c '<</HWResolution[300 300]/cupsColorSpace 8/cupsColorOrder 1/cupsBitsPerColor 2/cupsCompression 5>>setpagedevice' \
    -f "$prefix/page.ps"
"$prefix/lib/cups/filter/rastertobandout" 1 user title 1 '' "$prefix/page.ras" >"$prefix/page.prn" 2>"$prefix/messages"
grep -q '^PAGE: 1 1$' "$prefix/messages" || { cat "$prefix/messages"; exit 1; }
# The stream begins with the page header, ESC ( I.
[[ $(head -c 3 "$prefix/page.prn" | od -An -tx1 | tr -d ' ') == 1b2849 ]] || { echo "no page header in the stream"; exit 1; }
