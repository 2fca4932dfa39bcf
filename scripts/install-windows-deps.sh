#!/usr/bin/env bash
# Installs what the Windows builds need when the machine lacks it (run as root): the MinGW-w64
# cross compilers for x86-64 and i686, and Wine to run the 64-bit test programs. GoogleTest's
# sources come with the googletest package, which the Linux build installs too.
set -euo pipefail

packages=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 googletest)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
