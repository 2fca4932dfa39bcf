// Writing the calibration index file: one line per record, five comma-separated fields ended by
// CR LF, either added to the file or written with the whole table anew.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "context.h"
#include "status.h"

inline constexpr std::size_t kIndexLineSize = 128;
using IndexLineBuffer = std::array<char, kIndexLineSize>;

// The longest line: four ten-digit numbers with their commas, a 16-character name, CR LF.
inline constexpr std::size_t kLongestIndexLine = 4 * 11 + 16 + 2;
static_assert(kLongestIndexLine == 62 && kLongestIndexLine + 2 <= kIndexLineSize);

// Fills line with zeros and writes one record's line into it, the numbers as unsigned 32-bit
// decimals (so -1 is 4294967295) and at most 16 characters of the name; gives the length, CR LF
// included.
[[nodiscard]] std::size_t FormatIndexLine(std::int16_t deviceNumber, std::int32_t key1, std::int32_t key2,
                                          std::int32_t key3, std::string_view name, IndexLineBuffer &line);

// True when a name comes back unchanged from a line it is written into: no comma, CR, LF or NUL
// inside it and no space at either end.
[[nodiscard]] bool IsRecordableName(std::string_view name);

// Writes the new record's line (the request's key and the copy name): into a fresh index file for
// NewIndex, after the existing lines for NewRecord. kOk or kFileFailed.
[[nodiscard]] Status AddIndexLine(CalibrationContext &context, Outcome outcome);

// Writes the index file anew: every record that was not dropped, then the new record's line.
// kOk or kFileFailed; any failed write is a failure.
[[nodiscard]] Status RewriteIndex(CalibrationContext &context);
