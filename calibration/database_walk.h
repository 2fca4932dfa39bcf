// The walk that calibrates a copy of the table database in place: the print-mode sections ("ZRDB")
// name the tone tables in use; each of those tables ("ZRHT") is loaded, given its built-in curves
// and written back over itself. Everything is read from the copy, never from the source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context.h"
#include "status.h"

// The record layouts of a print-mode section.
inline constexpr std::size_t kModeBodyHeaderSize = 12;
inline constexpr std::int32_t kMaxModeRecords = 32767;  // records are counted with a 16-bit index

struct ModeSection {
    std::uint16_t layout;
    std::int32_t count;       // records that lie wholly inside the body
    std::size_t recordSize;   // 0 for a layout the module does not know
    std::uint8_t *records;
};

// What a print-mode section's body was found to be.
enum class ModeBody : std::uint8_t {
    Usable,     // its header and the records it counts lie inside it: the body stays loaded for the caller
    Malformed,  // too short for its header or its records, or more than 32767 records: nothing is held
};

// Loads "ZRDB" section number from the open copy and, when usable, converts its numbers to host
// order. The failures are LoadSection's, with nothing held.
[[nodiscard]] Result<ModeBody> LoadModeSection(CalibrationContext &context, std::int16_t number, ModeSection &section);

// The tone-table id of record i of a loaded section; false for a layout without ids.
[[nodiscard]] bool RecordTableId(const ModeSection &section, std::int32_t i, std::int32_t &id);

// Collects the distinct tone-table ids the print modes name, in first-seen order; a section the
// copy does not hold, or cannot give, adds nothing. kOk; kFileFailed when 256 ids are reached
// (nothing may be calibrated then) or a print-mode body is malformed.
[[nodiscard]] Status CollectTableIds(CalibrationContext &context);

[[nodiscard]] Status LoadToneSection(CalibrationContext &context, std::int32_t id);
[[nodiscard]] Status StoreToneSection(CalibrationContext &context, std::int32_t id);

// Calibrates every collected tone table of the open copy: the copy is read once into an image, the
// walk works on the image, and what the stores changed is written back in one write. kOk, or
// kFileFailed for every reason the walk stops: no usable ids, a table the copy cannot give or the
// curves refuse, and a copy that cannot be read (memory for its image included) or written back.
[[nodiscard]] Status UpdateToneTables(CalibrationContext &context);

// Opens the copy named copyName in targetDir read-write, calibrates it and closes it: kOk or
// kFileFailed.
[[nodiscard]] Status CalibrateCopy(CalibrationContext &context);
