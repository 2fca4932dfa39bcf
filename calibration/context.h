// The request of one ZRCalibration call and the working record that every step of the call works
// on. The context lives in a block of its own from the global heap, taken as the call starts and
// given back before it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "byte_order.h"
#include "database_image.h"
#include "file_access.h"
#include "index_record.h"
#include "loaded_section.h"
#include "names.h"
#include "owned_block.h"
#include "owned_file.h"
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

// What the find step learned about the copy.
enum class Outcome : std::uint8_t {
    Found,      // the index names a copy for the request's key
    NewIndex,   // the index is missing, empty, unreadable or malformed: a new one is written
    NewRecord,  // the index holds no record with the key: a line is added
    Rebuild,    // Found, but the copy is missing or not current: made again under its name
};

// The index file's name: five prefix characters, up to ten digits (a negative device number is
// written as its unsigned 32-bit form) and ".ini", with room for the terminating NUL.
inline constexpr std::size_t kIndexNameSize = kIndexPrefixSize + 10 + 4 + 1;
static_assert(kIndexNameSize - 1 <= kMaxFileNameLength, "the longest index name is used whole");

inline constexpr std::size_t kMaxTableIds = 256;

// The owners among the fields give back their blocks and close their files when the context is
// destroyed, so that a step that ends early on a failure cannot leave one behind.
struct CalibrationContext {
    CalibrationContext() = default;
    explicit CalibrationContext(const CalibrationRequest &request)
        : device(request.device), names(request.names), adjustments(request.adjustments),
          sourceDir(request.sourceDir), targetDir(request.targetDir) {}

    const DeviceInfo *device = nullptr;
    DatabaseNames *names = nullptr;
    const std::int16_t *adjustments = nullptr;
    const WCHAR *sourceDir = nullptr;
    const WCHAR *targetDir = nullptr;
    HostOrder hostOrder = kNativeHostOrder;
    char indexName[kIndexNameSize] = {};    // NUL-terminated
    IndexRecords records;                   // the index's lines, parsed by the find step
    char copyName[kDatabaseNameSize] = {};  // NUL-terminated when shorter than 16 characters; read it with CopyName
    OwnedFile database;                     // the copy while it is calibrated
    LoadedSection section;                  // the section body the walk holds
    DatabaseImage image;                    // the copy in memory while the walk runs; sections are found in it
    std::int16_t tableIdCount = 0;
    std::int32_t tableIds[kMaxTableIds] = {};
    bool copyBegun = false;  // this call has created the copy afresh: a failure from here on deletes it
};

// The copy name, read with its field's bound: a 16-character name fills the field and has no NUL.
[[nodiscard]] inline std::string_view CopyName(const CalibrationContext &context) {
    return NameInField(context.copyName);
}

// The context of one call in a block of its own: constructed there by Create, destroyed with its
// destructor and its block returned by Release or when the owner goes away.
class OwnedContext {
  public:
    OwnedContext() = default;
    OwnedContext(const OwnedContext &) = delete;
    OwnedContext &operator=(const OwnedContext &) = delete;
    ~OwnedContext() { Release(); }

    // Ends any context held and makes a new one for the request; kOutOfMemory, holding none, when
    // the heap refuses.
    [[nodiscard]] Status Create(const CalibrationRequest &request);
    void Release();

    CalibrationContext *Get() const { return context_; }
    CalibrationContext &operator*() const { return *context_; }
    CalibrationContext *operator->() const { return context_; }
    explicit operator bool() const { return context_ != nullptr; }

  private:
    OwnedBlock block_;
    CalibrationContext *context_ = nullptr;
};

// Fills names->resultName: with the copy name when there is a context and the status is kOk, else
// with sourceName. A 16-character name fills the field and has no NUL. Nothing when names is null.
void HandBackName(const CalibrationContext *context, DatabaseNames *names, Status status);
