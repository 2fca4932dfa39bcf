// Reads calibration index files as the calibration module reads them: lines end at CR, LF or NUL,
// a NUL ends the text, at most 128 lines count, and a line is five comma-separated fields (the
// device number and three keys, then the copy's name, a plain file name in the target directory).
// The listing says where the module would stop believing the file, so a person can see why a
// calibration started a new index.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tools {

inline constexpr std::size_t kIndexMaxRecords = 128;

struct IndexLine {
    std::size_t lineNumber = 0;  // among the lines taken, from 1
    std::string text;
    std::string problem;         // why the line is malformed; empty when it is a record
    std::int16_t deviceNumber = 0;
    std::int32_t key1 = 0, key2 = 0, key3 = 0;
    std::string name;            // at most 16 characters, as the module keeps it
};

struct IndexText {
    std::vector<IndexLine> lines;
    bool linesIgnored = false;      // more than 128 lines: the rest are never read
    bool unterminatedTail = false;  // text after the last line end, which is not a line
    // False when the module would start a new index: no text at all, or a malformed line.
    bool usable = false;
};

[[nodiscard]] IndexText ReadIndexText(std::span<const std::uint8_t> text);

// The name of the index file for a five-character prefix and a device number.
[[nodiscard]] std::string IndexFileName(const std::string &prefix, std::int16_t deviceNumber);

}  // namespace tools
