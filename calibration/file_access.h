// File access of the calibration module: every file is named by a host directory and a narrow file
// name, reached through a path built afresh for each open, and kept open only for one operation
// where it can be. Whole files are read into buffers from the global heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "memory_block.h"
#include "names.h"
#include "status.h"
#include "win32_subset.h"

// A heap block and the address it yields; a null data means the buffer is empty.
struct OwnedBuffer {
    MemoryBlock block;
    std::uint8_t *data;
};

inline constexpr std::size_t kSectionTagSize = 32;

// The slot in which the table database code names one section and keeps its loaded body. The file
// layer carries it and never looks inside.
struct SectionRequest {
    char tag[kSectionTagSize];  // up to 31 characters and a terminating zero
    std::int16_t number;
    std::uint32_t directorySlot;
    std::uint32_t size;
    std::uint8_t *data;         // the loaded body; null when none is held
    MemoryBlock block;          // owns the body
};

inline constexpr std::size_t kFileNameSize = 32;

struct FileRef {
    char fileName[kFileNameSize];  // without directory, NUL-terminated, at most 31 characters
    HANDLE handle;                 // of the last open or create; INVALID_HANDLE_VALUE once it failed or was closed
    const WCHAR *directory;        // the host's string, not owned
    SectionRequest section;
    std::uint32_t length;          // after ReadWhole the file's size; before WriteAt the bytes to write
    std::int32_t writeOffset;      // where WriteAt writes; kEndOfFile for the end
    OwnedBuffer buffer;            // ReadWhole fills it; WriteAt reads only its data
};

inline constexpr std::int32_t kEndOfFile = -1;

enum class OpenMode : std::int16_t {
    Reading,     // read; others may read; the file must exist
    ReadWrite,   // read and write; others may read and write; the file must exist
};

// Naming and opening. A null directory keeps the one already set. The name is copied up to its
// first NUL, at most 31 characters.
void SetFile(FileRef &ref, const WCHAR *directory, FileName name);
[[nodiscard]] Status OpenFile(FileRef &ref, const WCHAR *directory, FileName name, OpenMode mode);
[[nodiscard]] Status OpenReadWrite(FileRef &ref, const WCHAR *directory, FileName name);
// Leaves an empty, closed file of that name, deleting any file that could be opened for writing.
[[nodiscard]] Status CreateFresh(FileRef &ref, const WCHAR *directory, FileName name);
void CloseFile(FileRef &ref);
// Deletes the file; kFileFailed when it cannot be deleted (or its path cannot be built).
[[nodiscard]] Status RemoveFile(FileRef &ref, const WCHAR *directory, FileName name);

// True when a file of that name can be opened for reading; it is closed again at once.
[[nodiscard]] bool FileExists(const WCHAR *directory, FileName name);

// Whole-file operations: each opens, works and closes.
[[nodiscard]] Status ReadWhole(FileRef &ref, const WCHAR *directory, FileName name);
[[nodiscard]] Status WriteAt(FileRef &ref, const WCHAR *directory, FileName name);

// Primitives on an open file.
[[nodiscard]] Status SeekTo(FileRef &ref, std::int32_t position);
[[nodiscard]] Status ReadBytes(FileRef &ref, std::span<std::uint8_t> destination);
[[nodiscard]] Status WriteBytes(FileRef &ref, std::span<const std::uint8_t> source);
// The size of the open file, or kFileFailed when the system cannot tell it or it exceeds 2 GiB - 1.
[[nodiscard]] std::int32_t GetSize(FileRef &ref);

// Buffers.
[[nodiscard]] Status AllocateBuffer(std::uint32_t byteCount, OwnedBuffer &buffer);
// As AllocateBuffer, without the zero fill, for a buffer that a read fills whole at once.
[[nodiscard]] Status AllocateReadBuffer(std::uint32_t byteCount, OwnedBuffer &buffer);
void ClearBuffer(OwnedBuffer &buffer);
void ReleaseBuffer(OwnedBuffer &buffer);
