// The platform layer on Windows: the heap and file calls of the libraries reach the system through
// these thin wrappers, which count live blocks and file handles and carry the test hooks that make
// a chosen allocation, open, read, write, delete, seek or size query fail. Everything else about
// a call is the system's own behaviour.
#define PLATFORM_CALLS_SYSTEM_DIRECTLY
#include "win32_subset.h"

#include <array>
#include <atomic>
#include <cstddef>

#include "fault_injection.h"

namespace {

std::atomic<long> allocationsUntilFailure{0};
std::atomic<long> liveAllocations{0};

constexpr std::size_t kOperationCount = 6;
std::array<std::atomic<long>, kOperationCount> operationsUntilFailure{};
std::atomic<long> liveHandles{0};

// True when a countdown hook says this call is the one to fail.
bool CountdownReachesOne(std::atomic<long> &counter) {
    if constexpr (!platform::kTestHooks) return false;
    long remaining = counter.load();
    while (remaining > 0) {
        if (counter.compare_exchange_weak(remaining, remaining - 1)) return remaining == 1;
    }
    return false;
}

bool FailsNow(platform::FileOperation operation) {
    return CountdownReachesOne(operationsUntilFailure[static_cast<std::size_t>(operation)]);
}

}  // namespace

#if defined(PLATFORM_TEST_HOOKS)
namespace platform {
void FailAllocationAfter(long n) { allocationsUntilFailure.store(n < 0 ? 0 : n); }
bool AllocationFaultPending() { return allocationsUntilFailure.load() > 0; }
long LiveAllocations() { return liveAllocations.load(); }

void FailFileOperationAfter(FileOperation operation, long n) {
    operationsUntilFailure[static_cast<std::size_t>(operation)].store(n < 0 ? 0 : n);
}
void ClearFileFaults() {
    for (auto &counter : operationsUntilFailure) counter.store(0);
}
bool FileFaultPending() {
    for (const auto &counter : operationsUntilFailure)
        if (counter.load() > 0) return true;
    return false;
}
long LiveFileHandles() { return liveHandles.load(); }
}  // namespace platform
#endif

extern "C" HGLOBAL PlatformGlobalAlloc(UINT flags, SIZE_T bytes) {
    if (CountdownReachesOne(allocationsUntilFailure)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HGLOBAL block = GlobalAlloc(flags, bytes);
    if (block) ++liveAllocations;
    return block;
}

extern "C" HGLOBAL PlatformGlobalFree(HGLOBAL block) {
    if (!block) return nullptr;
    HGLOBAL left = GlobalFree(block);
    if (!left) --liveAllocations;
    return left;
}

extern "C" HANDLE PlatformCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                      DWORD creation, DWORD flags, HANDLE templateFile) {
    if (FailsNow(platform::FileOperation::Open)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = CreateFileW(path, access, share, security, creation, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE) ++liveHandles;
    return file;
}

extern "C" BOOL PlatformReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    if (FailsNow(platform::FileOperation::Read)) {
        if (done) *done = 0;
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    return ReadFile(file, buffer, count, done, overlapped);
}

extern "C" BOOL PlatformWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done,
                                  LPOVERLAPPED overlapped) {
    if (FailsNow(platform::FileOperation::Write)) {
        if (done) *done = 0;
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return WriteFile(file, buffer, count, done, overlapped);
}

extern "C" DWORD PlatformSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    if (FailsNow(platform::FileOperation::Seek)) {
        SetLastError(ERROR_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    return SetFilePointer(file, distance, distanceHigh, method);
}

extern "C" DWORD PlatformGetFileSize(HANDLE file, LPDWORD sizeHigh) {
    if (FailsNow(platform::FileOperation::Size)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    return GetFileSize(file, sizeHigh);
}

extern "C" BOOL PlatformCloseHandle(HANDLE object) {
    // Only file handles are counted; whatever else is closed through here leaves the count alone.
    const bool isFile = GetFileType(object) == FILE_TYPE_DISK;
    const BOOL closed = CloseHandle(object);
    if (closed && isFile) --liveHandles;
    return closed;
}

extern "C" BOOL PlatformDeleteFileW(LPCWSTR path) {
    if (FailsNow(platform::FileOperation::Delete)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return DeleteFileW(path);
}
