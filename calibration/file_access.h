// File access of the calibration module: every file is named by a host directory and a narrow file
// name, reached through a path built afresh for each open, and kept open only for one operation
// where it can be. Whole files are read into blocks from the global heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "names.h"
#include "owned_block.h"
#include "owned_file.h"
#include "status.h"
#include "win32_subset.h"

// The bytes of a whole file in a block of their own.
struct FileBytes {
    OwnedBlock block;        // empty when no bytes are held
    std::uint32_t size = 0;  // the file's size when it was read

    [[nodiscard]] std::span<std::uint8_t> Bytes() const { return {block.As<std::uint8_t>(), block ? size : 0}; }
};

// A file name is taken up to its first NUL, and at most this many characters of it.
inline constexpr std::size_t kMaxFileNameLength = 31;

// WriteAt's offset for the end of the file as it is found.
inline constexpr std::int32_t kEndOfFile = -1;

// How a whole-file read ended when nothing failed: the bytes are held, or the file could not be
// opened at all (missing, refused, or its path not to be had), which a caller may take as no file.
enum class FileRead : std::uint8_t {
    Read,
    NotOpened,
};

enum class OpenMode : std::int16_t {
    Reading,     // read; others may read; the file must exist
    ReadWrite,   // read and write; others may read and write; the file must exist
};

// Opens an existing file into file, closing what file held before; after a failure file is closed.
// kFileFailed when there is no directory, the name could leave it, or the file cannot be opened.
[[nodiscard]] Status OpenFile(OwnedFile &file, const WCHAR *directory, FileName name, OpenMode mode);
// Leaves an empty, closed file of that name, deleting any file that could be opened for writing.
[[nodiscard]] Status CreateFresh(const WCHAR *directory, FileName name);
// Deletes the file; kFileFailed when it cannot be deleted (or its path cannot be built).
[[nodiscard]] Status RemoveFile(const WCHAR *directory, FileName name);

// True when a file of that name can be opened for reading; it is closed again at once.
[[nodiscard]] bool FileExists(const WCHAR *directory, FileName name);

// Whole-file operations: each opens, works and closes.
//
// ReadWhole gives back whatever bytes were held before and reads the whole file into them: Read, or
// NotOpened; failures kFileFailed (the file is empty, its size cannot be had, a seek or read fails)
// and kOutOfMemory. Unless the file was read, no bytes are held.
[[nodiscard]] Result<FileRead> ReadWhole(const WCHAR *directory, FileName name, FileBytes &bytes);
// Writes bytes at offset (kEndOfFile: at the end) of an existing file: kOk or kFileFailed.
[[nodiscard]] Status WriteAt(const WCHAR *directory, FileName name, std::int32_t offset,
                             std::span<const std::uint8_t> bytes);

// Primitives on an open file.
[[nodiscard]] Status SeekTo(const OwnedFile &file, std::int32_t position);
[[nodiscard]] Status ReadBytes(const OwnedFile &file, std::span<std::uint8_t> destination);
[[nodiscard]] Status WriteBytes(const OwnedFile &file, std::span<const std::uint8_t> source);
// The size of the open file; kFileFailed when the system cannot tell it or it exceeds 2 GiB - 1.
[[nodiscard]] Result<std::uint32_t> GetSize(const OwnedFile &file);
