// The file system under the file calls of the Win32 subset on systems other than Windows: the few
// descriptor operations that CreateFileW, ReadFile, WriteFile, SetFilePointer, GetFileSize,
// CloseHandle and DeleteFileW are made of. The system's own calls serve every program; a test or
// fuzz harness may put another file system in their place (memory_file_system.h keeps files in
// memory), as it arms the fault hooks. The fault hooks and the handle count stay above this seam,
// so they work the same on either.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct FileStatus {
    bool regular = false;  // a plain file: not a directory
    std::uint64_t size = 0;
};

// Each operation answers as its POSIX namesake does: -1 with errno set when it fails. Paths are
// UTF-8 with '/' between directories; flags are open(2)'s access and creation flags.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual int Open(const char *path, int flags) = 0;
    virtual long Read(int descriptor, void *buffer, std::size_t count) = 0;
    virtual long Write(int descriptor, const void *buffer, std::size_t count) = 0;
    // The new position from the start of the file (lseek with SEEK_SET).
    virtual std::int64_t Seek(int descriptor, std::int64_t position) = 0;
    virtual int Status(int descriptor, FileStatus &status) = 0;
    virtual int Close(int descriptor) = 0;
    virtual int Unlink(const char *path) = 0;
};

// Test-only: the file calls use files from now on (null: the system's own again); returns the one
// they used before. Install it before the code under test opens a file and take it away only when
// every handle it gave is closed: a handle belongs to the file system that opened it.
FileSystem *UseFileSystem(FileSystem *files);

}  // namespace platform
