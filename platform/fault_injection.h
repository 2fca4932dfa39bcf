// Test-only hooks of the platform layer: make a chosen allocation or file operation fail, and count
// the blocks and file handles that are live, so that tests can prove every failure path releases
// what it took.
#pragma once

namespace platform {

// The hooks are built only into the platform layer of test and fuzz programs (the target
// platform_test_hooks); the libraries that are installed have none of the functions below, and
// their calls never fail on purpose.
#if defined(PLATFORM_TEST_HOOKS)
inline constexpr bool kTestHooks = true;
#else
inline constexpr bool kTestHooks = false;
#endif

// The n-th allocation from now fails (1: the next one); 0 switches the hook off.
void FailAllocationAfter(long n);

// True while an armed allocation failure has not happened yet: the code under test made fewer
// allocations than the hook waits for.
bool AllocationFaultPending();

// Allocations obtained and not yet returned, over the whole process.
long LiveAllocations();

// The file operations that can be made to fail, each counted on its own. Opens include creates.
enum class FileOperation { Open, Read, Write, Delete, Seek, Size };

// The n-th operation of that kind from now fails (1: the next one); 0 switches the hook off.
void FailFileOperationAfter(FileOperation operation, long n);

// True while an armed failure of any file operation has not happened yet.
bool FileFaultPending();

// Switches every file hook off.
void ClearFileFaults();

// File handles opened and not yet closed, over the whole process.
long LiveFileHandles();

}  // namespace platform
