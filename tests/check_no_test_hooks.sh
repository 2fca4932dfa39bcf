#!/usr/bin/env bash
# The installed libraries carry none of the platform layer's test hooks: not among their dynamic
# symbols (nm -D), nor compiled in at all (nm). The build of the platform layer for the tests must
# define every hook, so that a check that finds none is known to look for the right names.
# usage: check_no_test_hooks.sh TEST_HOOKS_ARCHIVE LIBRARY...
set -euo pipefail
hooks=(FailAllocationAfter AllocationFaultPending LiveAllocations FailFileOperationAfter FileFaultPending
       ClearFileFaults LiveFileHandles UseFileSystem)
archive=$1; shift
# Symbol lists are read whole before they are searched (grep -q would close the pipe early).
archiveSymbols=$(nm -C --defined-only "$archive")
for hook in "${hooks[@]}"; do
    if ! grep -qF "platform::$hook(" <<<"$archiveSymbols"; then
        echo "$archive does not define platform::$hook: the list of hooks is out of date"
        exit 1
    fi
done
status=0
for library in "$@"; do
    dynamic=$(nm -D -C "$library")
    all=$(nm -C "$library" 2>/dev/null || true)
    for hook in "${hooks[@]}"; do
        if grep -qF "$hook" <<<"$dynamic"; then
            echo "$library exports the test hook $hook"
            status=1
        fi
        if grep -qF "platform::$hook(" <<<"$all"; then
            echo "$library holds the test hook $hook"
            status=1
        fi
    done
done
((status == 0)) && echo "no test hooks in: $*"
exit $status
