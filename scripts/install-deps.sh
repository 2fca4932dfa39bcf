#!/usr/bin/env bash
# Installs the Debian packages the build needs when the machine lacks them (run as root).
set -euo pipefail

packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libpng-dev libtiff-dev pkg-config
          libcups2-dev ghostscript cups-client cups cups-filters poppler-utils
          libpappl-dev libpoppler-cpp-dev cups-ipp-utils)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
