/*
 * Splits the bytes of an index file into numbered lines and turns each into a record or a stated
 * problem. ReadIndexText finds the line ends and hands every non-empty line to ParseLine, which
 * cuts it into fields, reads the four numbers and checks the name. A malformed line stays in the
 * list with its problem filled in and makes the whole index unusable, though the lines after it
 * are still parsed.
 */
#include "index_reader.h"

#include <algorithm>

#include "utf16.h"

namespace tools {

namespace {

constexpr std::size_t kFieldCount = 5;
constexpr std::size_t kNameSize = 16;

bool IsLineEnd(std::uint8_t byte) { return byte == '\r' || byte == '\n' || byte == '\0'; }

std::string Trimmed(std::string field) {
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = field.find_last_not_of(' ');
    return field.substr(first, last - first + 1);
}

// Digits accumulate with wrap-around; a '-' makes the value -1 and ends the reading.
bool ReadNumber(const std::string &field, std::uint32_t &value, std::string &problem) {
    // An empty field passes as 0, "7-x" gives -1 because the dash returns before the x is looked
    // at, and 4294967297 wraps to 1.
    value = 0;
    for (const char c : field) {
        if (c == '-') {
            value = 0xFFFFFFFFu;
            return true;
        }
        if (c < '0' || c > '9') {
            problem = "\"" + field + "\" is not a number";
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return true;
}

// A name the library joins to the target directory: not "." or "..", without a separator, a drive
// or a stream, and text (UTF-8) that names one file.
bool IsPlainName(const std::string &name) {
    std::u16string wide;
    return name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos && Utf8ToUtf16(name, wide);
}

// The numbers and the name are stored only after every check has passed, so a line with a problem
// keeps its zero defaults.
void ParseLine(IndexLine &line) {
    std::vector<std::string> fields;
    std::string rest = line.text;
    while (fields.size() < kFieldCount - 1) {
        const std::size_t comma = rest.find(',');
        if (comma == std::string::npos) {
            // The field after the last comma counts too: "1,2" has pushed one field by now and is
            // reported as 2 fields.
            line.problem = std::to_string(fields.size() + 1) + " fields, 5 needed";
            return;
        }
        fields.push_back(rest.substr(0, comma));
        rest.erase(0, comma + 1);
    }
    if (rest.find(',') != std::string::npos) {
        line.problem = "more than 5 fields";
        return;
    }
    fields.push_back(rest);
    std::uint32_t numbers[4] = {};
    for (std::size_t f = 0; f < 4; ++f) {
        std::string problem;
        if (!ReadNumber(Trimmed(fields[f]), numbers[f], problem)) {
            line.problem = "field " + std::to_string(f + 1) + ": " + problem;
            return;
        }
    }
    // The library keeps the first 16 bytes of a name; the whole name and what is kept must both be
    // plain names (not a character cut in two).
    const std::string name = Trimmed(fields[4]);
    const std::string kept = name.substr(0, kNameSize);
    // An empty name is accepted; only a name that is present has to be plain.
    if (!name.empty() && (!IsPlainName(name) || !IsPlainName(kept))) {
        line.problem = "copy name \"" + name + "\" is not a plain file name in the target directory";
        return;
    }
    // Only the low 16 bits count, so 65535 and a dash both give device number -1.
    line.deviceNumber = static_cast<std::int16_t>(numbers[0] & 0xFFFF);
    line.key1 = static_cast<std::int32_t>(numbers[1]);
    line.key2 = static_cast<std::int32_t>(numbers[2]);
    line.key3 = static_cast<std::int32_t>(numbers[3]);
    line.name = kept;
}

}  // namespace

IndexText ReadIndexText(std::span<const std::uint8_t> text) {
    IndexText index;
    std::size_t lineStart = 0;
    std::size_t at = 0;
    bool ended = false;
    for (; at < text.size(); ++at) {
        if (!IsLineEnd(text[at])) continue;
        // Empty lines are skipped without taking a number, which also lets CR LF act as one line
        // end.
        if (at > lineStart) {
            // Tested only when a further non-empty line has ended, so exactly 128 lines do not set
            // linesIgnored.
            if (index.lines.size() == kIndexMaxRecords) {
                index.linesIgnored = true;
                break;
            }
            IndexLine line;
            line.lineNumber = index.lines.size() + 1;
            line.text.assign(text.begin() + static_cast<std::ptrdiff_t>(lineStart), text.begin() + static_cast<std::ptrdiff_t>(at));
            ParseLine(line);
            index.lines.push_back(std::move(line));
        }
        lineStart = at + 1;
        if (text[at] == '\0') {
            ended = true;
            break;
        }
    }
    if (!ended && !index.linesIgnored && lineStart < text.size()) index.unterminatedTail = true;
    const bool malformed = std::any_of(index.lines.begin(), index.lines.end(),
                                       [](const IndexLine &line) { return !line.problem.empty(); });
    // Text made up of line ends alone is usable and has no records.
    index.usable = !text.empty() && !malformed;
    return index;
}

std::string IndexFileName(const std::string &prefix, std::int16_t deviceNumber) {
    // Widening through int32 keeps the sign bits, so -1 becomes 4294967295, while 7 is padded to
    // 007.
    std::string digits = std::to_string(static_cast<std::uint32_t>(static_cast<std::int32_t>(deviceNumber)));
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return prefix + digits + ".ini";
}

}  // namespace tools
