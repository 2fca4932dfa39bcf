// File access of the calibration module. Every system failure becomes kFileFailed; the system's own
// error is not kept. A path is the directory, one backslash and the converted name, built in heap
// blocks that live only for the one open or create.
#include "file_access.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "names.h"

namespace {

// The part of a name that names the file: up to its first NUL, at most kMaxFileNameLength characters.
std::string_view PathName(FileName name) {
    const std::string_view text = name.Text();
    return text.substr(0, std::min(text.find('\0'), kMaxFileNameLength));
}

// The wide path of a file, in a zero-filled block returned when the path goes out of scope.
class WidePath {
public:
    // Builds the path; kFileFailed when there is no directory, the name could leave the directory,
    // the name cannot be converted, or memory for either block cannot be had.
    [[nodiscard]] Status Build(const WCHAR *directory, FileName fileName) {
        if (!directory) return kFileFailed;
        const std::string_view name = PathName(fileName);
        if (!IsPlainFileName(name)) return kFileFailed;

        // A UTF-8 name never has more UTF-16 units than bytes.
        const int nameBytes = static_cast<int>(name.size());
        OwnedBlock nameBlock;
        if (!nameBlock.Allocate(2 * name.size() + 2)) return kFileFailed;
        auto *wideName = nameBlock.As<WCHAR>();
        if (MultiByteToWideChar(CP_ACP, 0, name.data(), nameBytes, wideName, nameBytes) <= 0) return kFileFailed;
        if (!block_.Allocate(2 * (WideLength(directory) + name.size()) + 4)) return kFileFailed;
        path_ = block_.As<WCHAR>();
        WideCopy(path_, directory);
        WideAppend(path_, PLATFORM_WIDE("\\"));
        WideAppend(path_, wideName);
        return kOk;
    }

    LPCWSTR Get() const { return path_; }

private:
    OwnedBlock block_;
    WCHAR *path_ = nullptr;
};

}  // namespace

Status OpenFile(OwnedFile &file, const WCHAR *directory, FileName name, OpenMode mode) {
    file.Close();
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
    if (path.Build(directory, name) != kOk) return kFileFailed;
    file = OwnedFile(CreateFileW(path.Get(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? kOk : kFileFailed;
}

Status CreateFresh(const WCHAR *directory, FileName name) {
    WidePath path;
    if (path.Build(directory, name) != kOk) return kFileFailed;

    // Only a file that may be written to is deleted; one that may not makes the create below fail.
    OwnedFile existing(
        CreateFileW(path.Get(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (existing) {
        existing.Close();
        if (!DeleteFileW(path.Get())) return kFileFailed;
    }
    const OwnedFile created(
        CreateFileW(path.Get(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    return created ? kOk : kFileFailed;
}

Status RemoveFile(const WCHAR *directory, FileName name) {
    WidePath path;
    if (path.Build(directory, name) != kOk) return kFileFailed;
    return DeleteFileW(path.Get()) ? kOk : kFileFailed;
}

bool FileExists(const WCHAR *directory, FileName name) {
    OwnedFile probe;
    return OpenFile(probe, directory, name, OpenMode::Reading) == kOk;
}

Result<FileRead> ReadWhole(const WCHAR *directory, FileName name, FileBytes &bytes) {
    bytes = FileBytes{};
    OwnedFile file;
    if (OpenFile(file, directory, name, OpenMode::Reading) != kOk) return FileRead::NotOpened;
    const Result<std::uint32_t> size = GetSize(file);
    if (!size.Ok() || *size == 0) return Failed{kFileFailed};
    if (!bytes.block.AllocateToFill(*size)) return Failed{kOutOfMemory};
    bytes.size = *size;
    if (SeekTo(file, 0) != kOk || ReadBytes(file, bytes.Bytes()) != kOk) {
        bytes = FileBytes{};
        return Failed{kFileFailed};
    }
    return FileRead::Read;
}

Status WriteAt(const WCHAR *directory, FileName name, std::int32_t offset, std::span<const std::uint8_t> bytes) {
    OwnedFile file;
    if (OpenFile(file, directory, name, OpenMode::ReadWrite) != kOk) return kFileFailed;
    if (offset == kEndOfFile) {
        const Result<std::uint32_t> size = GetSize(file);
        if (!size.Ok()) return kFileFailed;
        offset = static_cast<std::int32_t>(*size);
    }
    if (SeekTo(file, offset) != kOk || (!bytes.empty() && WriteBytes(file, bytes) != kOk)) return kFileFailed;
    return kOk;
}

Status SeekTo(const OwnedFile &file, std::int32_t position) {
    if (position < 0) return kFileFailed;
    return SetFilePointer(file.Handle(), position, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ? kFileFailed : kOk;
}

Status ReadBytes(const OwnedFile &file, std::span<std::uint8_t> destination) {
    if (destination.size() > std::numeric_limits<DWORD>::max()) return kFileFailed;
    const auto count = static_cast<DWORD>(destination.size());
    DWORD done = 0;
    if (!ReadFile(file.Handle(), destination.data(), count, &done, nullptr) || done != count) return kFileFailed;
    return kOk;
}

// A write that reports success but wrote fewer bytes is a failure too: the file would not hold
// what the caller meant it to.
Status WriteBytes(const OwnedFile &file, std::span<const std::uint8_t> source) {
    if (source.size() > std::numeric_limits<DWORD>::max()) return kFileFailed;
    const auto count = static_cast<DWORD>(source.size());
    DWORD done = 0;
    if (!WriteFile(file.Handle(), source.data(), count, &done, nullptr) || done != count) return kFileFailed;
    return kOk;
}

// The high word is asked for so that a file of 4 GiB or more is not mistaken for its low part.
Result<std::uint32_t> GetSize(const OwnedFile &file) {
    DWORD high = 0;
    const DWORD low = GetFileSize(file.Handle(), &high);
    if (low == INVALID_FILE_SIZE || high != 0 || low > static_cast<DWORD>(std::numeric_limits<std::int32_t>::max())) {
        return Failed{kFileFailed};
    }
    return static_cast<std::uint32_t>(low);
}
