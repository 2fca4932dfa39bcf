// The global heap on systems other than Windows: zero-filled blocks from the C heap, counted, with
// the test hook that makes a chosen allocation fail.
#include <atomic>
#include <cstdlib>

#include "fault_injection.h"
#include "win32_subset.h"

namespace {
std::atomic<long> allocationsUntilFailure{0};
std::atomic<long> liveAllocations{0};

// True when the fault hook says this allocation is the one to fail.
bool AllocationFailsNow() {
    long remaining = allocationsUntilFailure.load();
    while (remaining > 0) {
        if (allocationsUntilFailure.compare_exchange_weak(remaining, remaining - 1)) {
            return remaining == 1;
        }
    }
    return false;
}
}  // namespace

namespace platform {
void FailAllocationAfter(long n) { allocationsUntilFailure.store(n < 0 ? 0 : n); }
bool AllocationFaultPending() { return allocationsUntilFailure.load() > 0; }
long LiveAllocations() { return liveAllocations.load(); }
}  // namespace platform

extern "C" HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (AllocationFailsNow()) return nullptr;
    // A zero-byte request still yields a distinct block, as on Windows.
    void *block = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (block) ++liveAllocations;
    return block;
}

extern "C" HGLOBAL GlobalFree(HGLOBAL block) {
    if (block) {
        std::free(block);
        --liveAllocations;
    }
    return nullptr;
}
