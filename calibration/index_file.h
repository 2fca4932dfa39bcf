// The calibration index file: one text line per calibrated copy in the target directory, naming the
// device key the copy was made for. This file names it, reads it, parses it into the record table
// and looks a key up; copy_names.h and index_writer.h extend it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "context.h"
#include "file_access.h"
#include "index_record.h"
#include "status.h"

// Lines beyond this many are never read.
inline constexpr std::size_t kMaxIndexRecords = 128;

// The index file's name for a prefix and a device number: the prefix up to its first NUL (at most
// five characters), the number widened with its sign and written unsigned with at least three
// digits, and ".ini". A NUL in the prefix ends the whole name there. The field is always
// NUL-terminated: the longest name, of 19 characters, fits it.
void BuildIndexName(const char (&prefix)[kIndexPrefixSize], std::int16_t deviceNumber,
                    char (&indexName)[kIndexNameSize]);

// Builds indexName and reads the whole index file of targetDir into text, as ReadWhole reads.
[[nodiscard]] Result<FileRead> ReadIndex(CalibrationContext &context, FileBytes &text);

// The lines of an index text: ended by CR, LF or NUL, empty ones not taken, nothing read after a NUL
// or after the 128th line, and a last line without an end not taken. The views point into text.
struct IndexLines {
    std::array<std::string_view, kMaxIndexRecords> lines;
    std::size_t count;
};
[[nodiscard]] IndexLines SplitIndexLines(std::span<const std::uint8_t> text);

// Parses one line of five comma-separated fields into record (all but its dropped mark); false when
// the line is malformed: another number of fields, a character other than a digit or "-" in a
// number, or a name (whole, or cut to the 16 bytes a record keeps) that is not a plain file name.
[[nodiscard]] bool ParseIndexLine(std::string_view line, IndexRecord &record);

// What parsing found in an index text.
enum class ParsedIndex : std::uint8_t {
    Records,    // every line is a record (there may be none)
    Malformed,  // a line is not a record: no records are kept
};

// Turns the index text into the record table, replacing any table already held; the failure
// kOutOfMemory.
[[nodiscard]] Result<ParsedIndex> ParseIndex(CalibrationContext &context, std::span<const std::uint8_t> text);

// The table position of the first record with the request's key at or after from; none when no
// record there has it.
[[nodiscard]] std::optional<std::size_t> FindRecord(const CalibrationContext &context, std::size_t from = 0);
