// File access of the calibration module. Every system failure becomes kFileFailed; the system's own
// error is not kept. A path is the directory, one backslash and the converted name, built in heap
// blocks that live only for the one open or create.
#include "file_access.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "names.h"

namespace {

// The wide path of a FileRef, in a zero-filled block released when the path goes out of scope.
class WidePath {
public:
    WidePath() = default;
    WidePath(const WidePath &) = delete;
    WidePath &operator=(const WidePath &) = delete;
    ~WidePath() {
        UnlockBlock(block_);
        ReleaseBlock(block_);
    }

    // Builds the path; kFileFailed when there is no directory, the name could leave the directory,
    // the name cannot be converted, or memory for either block cannot be had.
    [[nodiscard]] Status Build(const FileRef &ref) {
        if (!ref.directory) return kFileFailed;
        const std::string_view name = NameInField(ref.fileName);
        if (!IsPlainFileName(name)) return kFileFailed;

        // A UTF-8 name never has more UTF-16 units than bytes.
        const int nameBytes = static_cast<int>(name.size());
        MemoryBlock nameBlock{};
        if (!AllocateBlock(nameBlock, 2 * name.size() + 2)) return kFileFailed;
        auto *wideName = static_cast<WCHAR *>(LockBlock(nameBlock));
        const int converted = MultiByteToWideChar(CP_ACP, 0, name.data(), nameBytes, wideName, nameBytes);

        Status status = kOk;
        if (converted <= 0) {
            status = kFileFailed;
        } else if (!AllocateBlock(block_, 2 * (WideLength(ref.directory) + name.size()) + 4)) {
            status = kFileFailed;
        } else {
            path_ = static_cast<WCHAR *>(LockBlock(block_));
            WideCopy(path_, ref.directory);
            WideAppend(path_, PLATFORM_WIDE("\\"));
            WideAppend(path_, wideName);
        }
        UnlockBlock(nameBlock);
        ReleaseBlock(nameBlock);
        return status;
    }

    LPCWSTR Get() const { return path_; }

private:
    MemoryBlock block_{};
    WCHAR *path_ = nullptr;
};

bool IsOpen(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

void SetFile(FileRef &ref, const WCHAR *directory, FileName name) {
    if (directory) ref.directory = directory;
    std::string_view text = name.Text();
    text = text.substr(0, std::min(text.find('\0'), kFileNameSize - 1));
    std::memset(ref.fileName, 0, sizeof ref.fileName);
    std::memcpy(ref.fileName, text.data(), text.size());
}

Status OpenFile(FileRef &ref, const WCHAR *directory, FileName name, OpenMode mode) {
    SetFile(ref, directory, name);
    ref.handle = INVALID_HANDLE_VALUE;
    DWORD access, share;
    switch (mode) {
    case OpenMode::Reading:
        access = GENERIC_READ, share = FILE_SHARE_READ;
        break;
    case OpenMode::ReadWrite:
        access = GENERIC_READ | GENERIC_WRITE, share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    default:
        return kFileFailed;
    }
    WidePath path;
    if (path.Build(ref) != kOk) return kFileFailed;
    ref.handle = CreateFileW(path.Get(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen(ref.handle) ? kOk : kFileFailed;
}

Status OpenReadWrite(FileRef &ref, const WCHAR *directory, FileName name) {
    return OpenFile(ref, directory, name, OpenMode::ReadWrite);
}

Status CreateFresh(FileRef &ref, const WCHAR *directory, FileName name) {
    SetFile(ref, directory, name);
    ref.handle = INVALID_HANDLE_VALUE;
    WidePath path;
    if (path.Build(ref) != kOk) return kFileFailed;

    // Only a file that may be written to is deleted; one that may not makes the create below fail.
    HANDLE existing =
        CreateFileW(path.Get(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (IsOpen(existing)) {
        CloseHandle(existing);
        if (!DeleteFileW(path.Get())) return kFileFailed;
    }
    ref.handle =
        CreateFileW(path.Get(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!IsOpen(ref.handle)) return kFileFailed;
    CloseFile(ref);
    return kOk;
}

Status RemoveFile(FileRef &ref, const WCHAR *directory, FileName name) {
    SetFile(ref, directory, name);
    WidePath path;
    if (path.Build(ref) != kOk) return kFileFailed;
    return DeleteFileW(path.Get()) ? kOk : kFileFailed;
}

// A closed handle is marked invalid, so that closing twice (after a failed open, or on a path that
// closes in every case) never closes a handle that the system has since given to another file.
void CloseFile(FileRef &ref) {
    if (IsOpen(ref.handle)) CloseHandle(ref.handle);
    if (ref.handle) ref.handle = INVALID_HANDLE_VALUE;
}

bool FileExists(const WCHAR *directory, FileName name) {
    FileRef probe{};
    if (OpenFile(probe, directory, name, OpenMode::Reading) != kOk) return false;
    CloseFile(probe);
    return true;
}

Status ReadWhole(FileRef &ref, const WCHAR *directory, FileName name) {
    if (OpenFile(ref, directory, name, OpenMode::Reading) != kOk) return kCannotOpen;
    Status status = kOk;
    const std::int32_t size = GetSize(ref);
    if (size <= 0) {
        status = kFileFailed;
    } else if (AllocateReadBuffer(static_cast<std::uint32_t>(size), ref.buffer) != kOk) {
        status = kOutOfMemory;
    } else {
        ref.length = static_cast<std::uint32_t>(size);
        if (SeekTo(ref, 0) != kOk || ReadBytes(ref, {ref.buffer.data, ref.length}) != kOk) status = kFileFailed;
    }
    CloseFile(ref);
    return status;
}

Status WriteAt(FileRef &ref, const WCHAR *directory, FileName name) {
    if (OpenFile(ref, directory, name, OpenMode::ReadWrite) != kOk) return kFileFailed;
    Status status = kOk;
    if (ref.writeOffset == kEndOfFile) {
        const std::int32_t size = GetSize(ref);
        if (size < 0) {
            status = kFileFailed;
        } else {
            ref.writeOffset = size;
        }
    }
    if (status == kOk) {
        // Bytes to write that are not there cannot be written.
        if (!ref.buffer.data && ref.length) {
            status = kFileFailed;
        } else if (SeekTo(ref, ref.writeOffset) != kOk ||
                   (ref.length && WriteBytes(ref, {ref.buffer.data, ref.length}) != kOk)) {
            status = kFileFailed;
        }
    }
    CloseFile(ref);
    return status;
}

Status SeekTo(FileRef &ref, std::int32_t position) {
    if (position < 0) return kFileFailed;
    return SetFilePointer(ref.handle, position, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ? kFileFailed : kOk;
}

Status ReadBytes(FileRef &ref, std::span<std::uint8_t> destination) {
    if (destination.size() > std::numeric_limits<DWORD>::max()) return kFileFailed;
    const auto count = static_cast<DWORD>(destination.size());
    DWORD done = 0;
    if (!ReadFile(ref.handle, destination.data(), count, &done, nullptr) || done != count) return kFileFailed;
    return kOk;
}

// A write that reports success but wrote fewer bytes is a failure too: the file would not hold
// what the caller meant it to.
Status WriteBytes(FileRef &ref, std::span<const std::uint8_t> source) {
    if (source.size() > std::numeric_limits<DWORD>::max()) return kFileFailed;
    const auto count = static_cast<DWORD>(source.size());
    DWORD done = 0;
    if (!WriteFile(ref.handle, source.data(), count, &done, nullptr) || done != count) return kFileFailed;
    return kOk;
}

// The high word is asked for so that a file of 4 GiB or more is not mistaken for its low part.
std::int32_t GetSize(FileRef &ref) {
    DWORD high = 0;
    const DWORD low = GetFileSize(ref.handle, &high);
    if (low == INVALID_FILE_SIZE || high != 0 || low > static_cast<DWORD>(std::numeric_limits<std::int32_t>::max())) {
        return kFileFailed;
    }
    return static_cast<std::int32_t>(low);
}

Status AllocateBuffer(std::uint32_t byteCount, OwnedBuffer &buffer) {
    if (buffer.data) return kOutOfMemory;
    if (!AllocateBlock(buffer.block, byteCount)) return kOutOfMemory;
    buffer.data = static_cast<std::uint8_t *>(LockBlock(buffer.block));
    return kOk;
}

// The caller uses none of its bytes unless a read filled them all.
Status AllocateReadBuffer(std::uint32_t byteCount, OwnedBuffer &buffer) {
    if (buffer.data) return kOutOfMemory;
    if (!AllocateBlockToFill(buffer.block, byteCount)) return kOutOfMemory;
    buffer.data = static_cast<std::uint8_t *>(LockBlock(buffer.block));
    return kOk;
}

void ClearBuffer(OwnedBuffer &buffer) { buffer.data = nullptr; }

void ReleaseBuffer(OwnedBuffer &buffer) {
    if (!buffer.data) return;
    UnlockBlock(buffer.block);
    ReleaseBlock(buffer.block);
    buffer.data = nullptr;
}
