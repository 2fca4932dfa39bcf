// The request of one ZRCalibration call and the working record that every step of the call works
// on. The context is allocated as the call starts and released before it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "byte_order.h"
#include "database_image.h"
#include "file_access.h"
#include "memory_block.h"
#include "names.h"
#include "status.h"
#include "tonecal.h"
#include "win32_subset.h"

static_assert(std::is_same_v<TonecalPathChar, WCHAR>, "the host's directories are the platform's wide strings");

// The five arguments of ZRCalibration, in their order.
struct CalibrationRequest {
    const DeviceInfo *device;
    DatabaseNames *names;
    const std::int16_t *adjustments;
    const WCHAR *sourceDir;
    const WCHAR *targetDir;
};

// What the find step learned about the copy; Undecided until it has run.
enum class Outcome : std::int16_t {
    Undecided = 0,
    Found = 1,      // the index names a copy for the request's key
    NewIndex = 2,   // the index is missing, empty, unreadable or malformed: a new one is written
    NewRecord = 3,  // the index holds no record with the key: a line is added
    Rebuild = 4,    // Found, but the copy is missing or not current: made again under its name
};

// The index file's name: five prefix characters, up to ten digits (a negative device number is
// written as its unsigned 32-bit form) and ".ini", with room for the terminating NUL.
inline constexpr std::size_t kIndexNameSize = kIndexPrefixSize + 10 + 4 + 1;

inline constexpr std::size_t kMaxTableIds = 256;

struct IndexRecord;  // one parsed line of the index file

struct CalibrationContext {
    const DeviceInfo *device;
    DatabaseNames *names;
    const std::int16_t *adjustments;
    const WCHAR *sourceDir;
    const WCHAR *targetDir;
    HostOrder hostOrder;
    Outcome outcome;
    char indexName[kIndexNameSize];  // NUL-terminated
    FileRef indexFile;          // its buffer holds the index text during the find step only
    std::int16_t recordCount;
    IndexRecord *records;
    OwnedBuffer recordBuffer;   // owns records
    char copyName[kDatabaseNameSize];  // NUL-terminated when shorter than 16 characters; read it with CopyName
    FileRef database;           // the copy while it is calibrated; its section slot names the section
    std::uint8_t *sectionData;
    std::uint32_t sectionSize;
    DatabaseImage image;        // the copy in memory while the walk runs; sections are found in it
    std::int16_t tableIdCount;
    std::int32_t tableIds[kMaxTableIds];
    bool copyBegun;             // this call has created the copy afresh: a failure from here on deletes it
    MemoryBlock self;           // the context's own allocation
};

static_assert(kIndexNameSize < kFileNameSize, "the longest index name fits a FileRef");

// The copy name, read with its field's bound: a 16-character name fills the field and has no NUL.
[[nodiscard]] inline std::string_view CopyName(const CalibrationContext &context) {
    return NameInField(context.copyName, kDatabaseNameSize);
}

// Allocates the zero-filled context and fills it from the request; kOutOfMemory when the heap
// refuses, with *context null.
[[nodiscard]] Status CreateContext(const CalibrationRequest &request, CalibrationContext **context);

// Fills names->resultName: with the copy name when there is a context and the status is kOk, else
// with sourceName. A 16-character name fills the field and has no NUL. Nothing when names is null.
void HandBackName(const CalibrationContext *context, DatabaseNames *names, Status status);

// Releases the record table, any buffers the steps left behind, and the context itself.
void ReleaseContext(CalibrationContext *context);
