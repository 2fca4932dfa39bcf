// Names of calibrated copies: the source database's name in lower case with one character varied,
// so that every copy made from one source for a different key has a name of its own.
#pragma once

#include <cstddef>
#include <string_view>

#include "context.h"
#include "status.h"

// The characters a copy name may take at its varied position, in the order they are tried: the
// alphabet "0123456789abcdefghijklmnopqrstuvwxyz" without its "0".
inline constexpr std::string_view kCopyNameCandidates = "123456789abcdefghijklmnopqrstuvwxyz";
static_assert(kCopyNameCandidates.size() == 35);

// The position that varies in a name of at most 16 characters: the one just before the
// last ".". A name without a usable "." (none, or only as its first character) varies at its end:
// one character is appended when the name is shorter than 16, else its last character varies.
[[nodiscard]] std::size_t VariedPosition(std::string_view name);

// True when name is the index file's name, letter case aside.
[[nodiscard]] bool NamesIndexFile(const CalibrationContext &context, std::string_view name);

// True when a copy must not take name: the index file's name, or the source database's (letter
// case aside), whatever the directories: the copy must never be the source or the index.
[[nodiscard]] bool IsReservedCopyName(const CalibrationContext &context, std::string_view name);

// Writes the copy name for a NewIndex or NewRecord outcome through context.copyName: the first
// candidate that no similar record holds and that no file in the target directory already has (for
// NewIndex the records are not looked at). For NewRecord, when none is free, the similar record
// nearest the top of the file that holds a candidate is dropped and its character reused; and when
// the records that stay would fill the index, the top one is dropped as well, so that the new line
// is read back. kFileFailed when no candidate is free and no record's copy can be recycled.
[[nodiscard]] Status MakeCopyName(CalibrationContext &context, Outcome outcome);
