// The calibration index file: one text line per calibrated copy in the target directory, naming the
// device key the copy was made for. This file names it, reads it, parses it into the record table
// and looks a key up; copy_names.h and index_writer.h extend it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "context.h"
#include "status.h"

struct IndexRecord {
    std::int16_t sequence;  // position among the parsed lines from 1; kDroppedRecord once dropped
    std::int16_t deviceNumber;
    std::int32_t key1;
    std::int32_t key2;
    std::int32_t key3;
    char name[kDatabaseNameSize];  // NUL-terminated when shorter than 16 characters
};

static_assert(sizeof(IndexRecord) == 32);
static_assert(offsetof(IndexRecord, deviceNumber) == 2 && offsetof(IndexRecord, key1) == 4);
static_assert(offsetof(IndexRecord, key3) == 12 && offsetof(IndexRecord, name) == 16);

// A record that MakeCopyName gave up to free a name or a place; a rewrite leaves it out.
inline constexpr std::int16_t kDroppedRecord = -1;

// Lines beyond this many are never read.
inline constexpr std::size_t kMaxIndexRecords = 128;

// The index file's name for a prefix and a device number: the prefix up to its first NUL (at most
// five characters), the number widened with its sign and written unsigned with at least three
// digits, and ".ini". A NUL in the prefix ends the whole name there. The field is always
// NUL-terminated: the longest name, of 19 characters, fits it.
void BuildIndexName(const char (&prefix)[kIndexPrefixSize], std::int16_t deviceNumber,
                    char (&indexName)[kIndexNameSize]);

// Builds indexName and reads the whole index file of targetDir into the buffer of indexFile, which
// the caller has marked empty. The statuses of ReadWhole: kOk, kCannotOpen, kOutOfMemory, kFileFailed.
[[nodiscard]] Status ReadIndex(CalibrationContext &context);

// The lines of an index text: ended by CR, LF or NUL, empty ones not taken, nothing read after a NUL
// or after the 128th line, and a last line without an end not taken. The views point into text.
struct IndexLines {
    std::array<std::string_view, kMaxIndexRecords> lines;
    std::size_t count;
};
[[nodiscard]] IndexLines SplitIndexLines(std::span<const std::uint8_t> text);

// Parses one line of five comma-separated fields into record (all but its sequence); false when
// the line is malformed: another number of fields, a character other than a digit or "-" in a
// number, or a name (whole, or cut to the 16 bytes a record keeps) that is not a plain file name.
[[nodiscard]] bool ParseIndexLine(std::string_view line, IndexRecord &record);

// Turns the text in the buffer of indexFile into the record table (replacing any table already
// held). kOk; kNegative when a line is malformed, with no records kept; kOutOfMemory.
[[nodiscard]] Status ParseIndex(CalibrationContext &context);

// The table position of the first record with the request's key in *position; kNegative when none.
[[nodiscard]] Status FindRecord(const CalibrationContext &context, std::int16_t *position);
