// The table database container: a header that points to an identification block and to one
// directory per section kind, directories of (kind, number, offset) entries, and sections made of
// a size word and an opaque body. The module reads the identification string, loads one section
// body at a time and writes a body back in place; it never restructures a database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "byte_order.h"
#include "context.h"
#include "file_access.h"
#include "loaded_section.h"
#include "status.h"

// Section kinds: the header offset through which the kind's directory is reached, and its tag.
inline constexpr std::uint32_t kModeDirectorySlot = 8;
inline constexpr std::uint32_t kToneDirectorySlot = 20;
inline constexpr std::string_view kModeSectionTag = "ZRDB";
inline constexpr std::string_view kToneSectionTag = "ZRHT";

// Header word 4: the offset of the identification block.
inline constexpr std::uint32_t kIdentOffsetSlot = 4;
inline constexpr std::size_t kDirectoryEntrySize = 12;

// The callers' identification buffers: 31 characters and a terminating zero.
inline constexpr std::size_t kIdentSize = 32;
using IdentBuffer = std::span<char, kIdentSize>;

// Reads the identification string of a database file into ident (zero-filled by the caller),
// terminated by a zero. A stored string longer than 31 characters is cut to its first 31. A length
// of 0 or less gives the empty string. kFileFailed when the file cannot be opened, a seek or read
// fails, or the string's block lies outside the file; the file is closed in every case.
[[nodiscard]] Status ReadDatabaseIdent(FileName fileName, const WCHAR *directory, IdentBuffer ident,
                                       HostOrder hostOrder = kNativeHostOrder);

// Finds the section that request names (directorySlot and number) in the open file: the body size,
// with the file positioned at the body's first byte; or kFileFailed (no match, a count of 0 or
// less, a failed seek or read, a directory or section reaching past the end of the file) or
// kOutOfMemory. The first matching entry in directory order wins.
[[nodiscard]] Result<std::uint32_t> LocateSection(const OwnedFile &database, const SectionRequest &request,
                                                  HostOrder hostOrder = kNativeHostOrder);

// The three operations below work on the walk's image of the database while context.image holds
// one (found, loaded and stored in memory; WriteChanges then writes the stores to the file), and
// on the open file otherwise. Both give the same statuses for the same bytes, except that the
// image needs no directory entry buffer and so never runs out of memory for one.

// Finds one section of the open database as LoadSection does, without reading its body: kOk when
// LoadSection would find it, else the status LocateSection gives.
[[nodiscard]] Status FindSection(CalibrationContext &context, std::string_view tag, std::int16_t number,
                                 std::uint32_t directorySlot);

// Loads the body of one section of the open database into context.section, giving up any body held
// before. After a failure no body is held.
[[nodiscard]] Status LoadSection(CalibrationContext &context, std::string_view tag, std::int16_t number,
                                 std::uint32_t directorySlot);

// Writes the loaded body over the section named, only when the section's size in the file (or the
// image) is the loaded size; nothing else is written. The body stays loaded.
[[nodiscard]] Status StoreSection(CalibrationContext &context, std::string_view tag, std::int16_t number,
                                  std::uint32_t directorySlot);

// Frees the loaded body, if any.
void ReleaseSection(CalibrationContext &context);
