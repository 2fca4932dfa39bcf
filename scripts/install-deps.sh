#!/usr/bin/env bash
# Installs the Debian packages the build needs when the machine lacks them (run as root).
#   scripts/install-deps.sh              what building and testing need
#   scripts/install-deps.sh --packaging  also what making and trying the Debian packages needs:
#                                        dpkg-shlibdeps and file for CPack, lintian, CUPS with
#                                        its filters to print through the installed driver, and
#                                        python3 for the printer the application prints to
set -euo pipefail

packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libpng-dev libtiff-dev pkg-config
          libcups2-dev ghostscript cups-client cups cups-filters poppler-utils
          libpappl-dev libpoppler-cpp-dev libjpeg-dev cups-ipp-utils)
if [[ ${1:-} == --packaging ]]; then
    packages+=(dpkg-dev file lintian python3)
fi
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
