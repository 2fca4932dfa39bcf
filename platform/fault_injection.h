// Test-only hooks of the platform layer: make a chosen allocation fail, and count the blocks that
// are live, so that tests can prove every failure path releases what it took.
#pragma once

namespace platform {

// The n-th allocation from now fails (1: the next one); 0 switches the hook off.
void FailAllocationAfter(long n);

// Allocations obtained and not yet returned, over the whole process.
long LiveAllocations();

}  // namespace platform
