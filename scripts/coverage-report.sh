#!/usr/bin/env bash
# Line and branch coverage of the two libraries (the sources in output/, calibration/, memory/ and
# platform/) in a coverage build: runs the whole test suite, then every fuzz target over its
# committed corpus, merges the profiles every process wrote and prints llvm-cov's report per file.
# The lines that no test or input reached, file by file, go to BUILD/uncovered-lines.txt.
#   scripts/coverage-report.sh BUILD-DIRECTORY
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-targets.sh
build=$1
profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
# Every instrumented process, the tools and the filter the tests start included, writes here; a
# pool of four files per program keeps their number small.
export LLVM_PROFILE_FILE=$PWD/$profiles/%4m.profraw

status=0
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure || status=$?
for target in "${FUZZ_TARGETS[@]}"; do
    committed=$(FuzzCorpus "$target")
    [[ -d $committed ]] || continue
    echo "coverage: $target: $("$build/fuzz/fuzz_$target" "$committed" | tail -n 1)"
done

llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$build/coverage.profdata"
# Every program and library that carries coverage data: the first named on its own, the others
# with -object.
objects=()
while IFS= read -r file; do
    llvm-objdump-14 --section-headers "$file" 2>/dev/null | grep -q __llvm_covmap || continue
    ((${#objects[@]} == 0)) && objects=("$file") || objects+=(-object "$file")
done < <(find "$build" -type f \( -perm -u+x -o -name '*.so*' \) ! -name '*.sh' | sort)
# The in-memory file system lies in platform/ but only harnesses link it: it is no library code.
sources=(output calibration memory platform)
filter=(-ignore-filename-regex='memory_file_system')
llvm-cov-14 report -instr-profile "$build/coverage.profdata" "${objects[@]}" -show-branch-summary "${filter[@]}" "${sources[@]}"
llvm-cov-14 show -instr-profile "$build/coverage.profdata" "${objects[@]}" -show-line-counts "${filter[@]}" "${sources[@]}" |
    awk '/^\/.*:$/ { file = $0; next } /^ *[0-9]+\| *0\|/ { if (file != shown) { print file; shown = file } print }' \
    >"$build/uncovered-lines.txt"
echo "lines no test or input reached: $build/uncovered-lines.txt"
((status == 0)) || echo "coverage: some tests failed (ctest status $status); the figures above count what ran" >&2
exit $status
