// Files on systems other than Windows: the handle-based file calls of the Win32 subset over POSIX
// descriptors, with UTF-16 paths in which a backslash separates directories, and the test hooks
// that make a chosen open, read, write, delete, seek or size query fail. The descriptors come from
// the system, or from the file system a test harness installed in its place (file_system.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "fault_injection.h"
#include "file_system.h"
#include "win32_subset.h"

namespace {

constexpr std::size_t kOperationCount = 6;
std::array<std::atomic<long>, kOperationCount> operationsUntilFailure{};
std::atomic<long> liveHandles{0};

// The system's own files.
class SystemFiles final : public platform::FileSystem {
public:
    int Open(const char *path, int flags) override { return ::open(path, flags | O_CLOEXEC, 0666); }
    long Read(int descriptor, void *buffer, std::size_t count) override { return ::read(descriptor, buffer, count); }
    long Write(int descriptor, const void *buffer, std::size_t count) override {
        return ::write(descriptor, buffer, count);
    }
    std::int64_t Seek(int descriptor, std::int64_t position) override {
        return ::lseek(descriptor, static_cast<off_t>(position), SEEK_SET);
    }
    int Status(int descriptor, platform::FileStatus &status) override {
        struct stat facts {};
        if (::fstat(descriptor, &facts) != 0) return -1;
        status.regular = S_ISREG(facts.st_mode);
        status.size = static_cast<std::uint64_t>(facts.st_size);
        return 0;
    }
    int Close(int descriptor) override { return ::close(descriptor); }
    int Unlink(const char *path) override { return ::unlink(path); }
};

SystemFiles systemFiles;
std::atomic<platform::FileSystem *> installedFiles{nullptr};

platform::FileSystem &Files() {
    if constexpr (!platform::kTestHooks) return systemFiles;
    platform::FileSystem *installed = installedFiles.load(std::memory_order_acquire);
    return installed ? *installed : systemFiles;
}

// True when the fault hook says this operation is the one to fail.
bool FailsNow(platform::FileOperation operation) {
    if constexpr (!platform::kTestHooks) return false;
    auto &counter = operationsUntilFailure[static_cast<std::size_t>(operation)];
    long remaining = counter.load();
    while (remaining > 0) {
        if (counter.compare_exchange_weak(remaining, remaining - 1)) return remaining == 1;
    }
    return false;
}

// A handle is the descriptor plus one, so that no valid handle is null or INVALID_HANDLE_VALUE.
HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor) + 1); }

int DescriptorOf(HANDLE file) {
    const auto value = reinterpret_cast<std::intptr_t>(file);
    if (value <= 0 || value - 1 > INT32_MAX) return -1;
    return static_cast<int>(value - 1);
}

// The UTF-8 bytes of a code point beyond ASCII.
void AppendUtf8(std::string &text, char32_t code) {
    if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The UTF-8 path for a UTF-16 one, every backslash turned into '/'. A lone surrogate has no UTF-8
// form; replacing it would let two different names reach one file, so such a path is refused.
std::optional<std::string> NativePath(LPCWSTR path) {
    if (!path || !*path) return std::nullopt;
    std::string native;
    for (LPCWSTR c = path; *c; ++c) {
        char32_t code = *c;
        if (code < 0x80) {
            native += code == u'\\' ? '/' : static_cast<char>(code);
            continue;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (c[1] < 0xDC00 || c[1] > 0xDFFF) return std::nullopt;
            code = 0x10000 + ((code - 0xD800) << 10) + (c[1] - 0xDC00);
            ++c;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        AppendUtf8(native, code);
    }
    return native;
}

}  // namespace

#if defined(PLATFORM_TEST_HOOKS)
namespace platform {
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
FileSystem *UseFileSystem(FileSystem *files) { return installedFiles.exchange(files, std::memory_order_acq_rel); }
}  // namespace platform
#endif

extern "C" HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD,
                              HANDLE) {
    if (FailsNow(platform::FileOperation::Open)) return INVALID_HANDLE_VALUE;
    const auto native = NativePath(path);
    if (!native) return INVALID_HANDLE_VALUE;

    int flags = 0;
    const bool reads = access & GENERIC_READ, writes = access & GENERIC_WRITE;
    if (reads && writes) {
        flags |= O_RDWR;
    } else if (writes) {
        flags |= O_WRONLY;
    } else if (reads) {
        flags |= O_RDONLY;
    } else {
        return INVALID_HANDLE_VALUE;
    }
    switch (creation) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    default: return INVALID_HANDLE_VALUE;
    }

    platform::FileSystem &files = Files();
    const int descriptor = files.Open(native->c_str(), flags);
    if (descriptor < 0) return INVALID_HANDLE_VALUE;
    // Windows opens no directory as a file; neither does this layer.
    platform::FileStatus status;
    if (files.Status(descriptor, status) != 0 || !status.regular) {
        files.Close(descriptor);
        return INVALID_HANDLE_VALUE;
    }
    ++liveHandles;
    return HandleOf(descriptor);
}

extern "C" BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED) {
    if (done) *done = 0;
    const int descriptor = DescriptorOf(file);
    if (descriptor < 0 || (!buffer && count) || FailsNow(platform::FileOperation::Read)) return FALSE;
    DWORD total = 0;
    while (total < count) {
        const long got = Files().Read(descriptor, static_cast<char *>(buffer) + total, count - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return FALSE;
        if (got == 0) break;
        total += static_cast<DWORD>(got);
    }
    if (done) *done = total;
    return TRUE;
}

extern "C" BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED) {
    if (done) *done = 0;
    const int descriptor = DescriptorOf(file);
    if (descriptor < 0 || (!buffer && count) || FailsNow(platform::FileOperation::Write)) return FALSE;
    DWORD total = 0;
    while (total < count) {
        const long put = Files().Write(descriptor, static_cast<const char *>(buffer) + total, count - total);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return FALSE;
        total += static_cast<DWORD>(put);
    }
    if (done) *done = total;
    return TRUE;
}

extern "C" DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    const int descriptor = DescriptorOf(file);
    if (descriptor < 0 || method != FILE_BEGIN || FailsNow(platform::FileOperation::Seek)) {
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high word the distance is a signed 32-bit position; with one, the two form 64 bits.
    const std::int64_t position =
        distanceHigh ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh))
                                                  << 32) |
                                                 static_cast<std::uint32_t>(distance))
                     : distance;
    if (position < 0) return INVALID_SET_FILE_POINTER;
    const std::int64_t reached = Files().Seek(descriptor, position);
    if (reached < 0) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(reached) >> 32);
    return static_cast<DWORD>(reached);
}

extern "C" DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    const int descriptor = DescriptorOf(file);
    platform::FileStatus status;
    if (descriptor < 0 || FailsNow(platform::FileOperation::Size) || Files().Status(descriptor, status) != 0) {
        return INVALID_FILE_SIZE;
    }
    const std::uint64_t size = status.size;
    if (sizeHigh) {
        *sizeHigh = static_cast<DWORD>(size >> 32);
    } else if (size >> 32) {
        return INVALID_FILE_SIZE;
    }
    return static_cast<DWORD>(size);
}

extern "C" BOOL CloseHandle(HANDLE object) {
    const int descriptor = DescriptorOf(object);
    if (descriptor < 0) return FALSE;
    // The descriptor is gone after close() even when it reports an error, so count it as closed.
    const bool closed = Files().Close(descriptor) == 0;
    if (closed || errno != EBADF) --liveHandles;
    return closed ? TRUE : FALSE;
}

extern "C" BOOL DeleteFileW(LPCWSTR path) {
    if (FailsNow(platform::FileOperation::Delete)) return FALSE;
    const auto native = NativePath(path);
    if (!native) return FALSE;
    return Files().Unlink(native->c_str()) == 0 ? TRUE : FALSE;
}
