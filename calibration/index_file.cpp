// The calibration index file: naming, reading, parsing and searching.
#include "index_file.h"

#include <algorithm>
#include <cstring>

#include "names.h"

namespace {

// Reads the index text of one device from the target directory and turns it into records that can
// be searched by device number and three keys. ReadIndex builds the file name and loads the bytes,
// ParseIndex splits them into lines and parses each into a heap array, and FindRecord scans that
// array. The steps pass their results through the CalibrationContext, so they run in that order.
// Parsing is all or nothing: one bad line leaves the context without records.
constexpr char kIndexExtension[] = ".ini";
constexpr std::size_t kMinimumDigits = 3;
constexpr std::size_t kFieldCount = 5;

bool IsLineEnd(std::uint8_t byte) { return byte == '\r' || byte == '\n' || byte == '\0'; }

// Strips spaces only; a tab stays in the field and makes a number field fail.
std::string_view TrimSpaces(std::string_view field) {
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return field.substr(first, field.find_last_not_of(' ') - first + 1);
}

// Digits accumulate in unsigned 32-bit arithmetic, wrapping as they go; a "-" anywhere makes the
// value all ones and ends the reading, so "-", "12-" and "4294967295" all read as -1.
bool ReadNumberField(std::string_view field, std::uint32_t &value) {
    // An empty field passes and reads as 0.
    value = 0;
    for (const char c : field) {
        if (c == '-') {
            value = 0xFFFFFFFFu;
            return true;
        }
        if (c < '0' || c > '9') return false;
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return true;
}

}  // namespace

void BuildIndexName(const char (&prefix)[kIndexPrefixSize], std::int16_t deviceNumber,
                    char (&indexName)[kIndexNameSize]) {
    std::memset(indexName, 0, sizeof indexName);
    const std::string_view prefixText = NameInField(prefix);
    std::memcpy(indexName, prefixText.data(), prefixText.size());
    // A prefix that does not fill its field is left as the whole name, without number or
    // extension.
    if (prefixText.size() < kIndexPrefixSize) return;

    char digits[10];
    std::size_t count = 0;
    // Widening through the signed type extends the sign, so -1 becomes 4294967295, whose ten
    // digits just fill the array.
    auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(deviceNumber));
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::size_t at = kIndexPrefixSize;
    // The digits were gathered lowest first; zeros go in front before they are copied backwards,
    // so 7 gives "007" and 1234 stays as it is.
    for (std::size_t padding = count; padding < kMinimumDigits; ++padding) indexName[at++] = '0';
    while (count > 0) indexName[at++] = digits[--count];
    std::memcpy(indexName + at, kIndexExtension, sizeof kIndexExtension - 1);
}

Result<FileRead> ReadIndex(CalibrationContext &context, FileBytes &text) {
    BuildIndexName(context.names->indexPrefix, context.device->deviceNumber, context.indexName);
    return ReadWhole(context.targetDir, context.indexName, text);
}

// The returned lines are views into text, which must outlive them. A line counts only once its end
// byte is found, so "a\r\nb" yields just "a".
IndexLines SplitIndexLines(std::span<const std::uint8_t> text) {
    IndexLines result{};
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at < text.size() && result.count < kMaxIndexRecords; ++at) {
        const std::uint8_t byte = text[at];
        if (!IsLineEnd(byte)) continue;
        // Skips empty lines, including the one between the two bytes of a CR LF pair.
        if (at > lineStart) {
            result.lines[result.count++] = {reinterpret_cast<const char *>(text.data()) + lineStart, at - lineStart};
        }
        if (byte == '\0') break;
        lineStart = at + 1;
    }
    return result;
}

bool ParseIndexLine(std::string_view line, IndexRecord &record) {
    std::array<std::string_view, kFieldCount> fields;
    std::size_t fieldCount = 0;
    while (fieldCount < kFieldCount - 1) {
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) return false;
        fields[fieldCount++] = line.substr(0, comma);
        line.remove_prefix(comma + 1);
    }
    if (line.find(',') != std::string_view::npos) return false;
    fields[fieldCount] = line;

    std::array<std::uint32_t, kFieldCount - 1> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (!ReadNumberField(TrimSpaces(fields[i]), numbers[i])) return false;
    }
    // A name is later joined to the target directory: one that could lead out of it, or name the
    // directory itself, makes the line unusable. So does one whose first 16 bytes, which are all a
    // record keeps, are no plain name (a character cut in two).
    const std::string_view name = TrimSpaces(fields[4]);
    const std::string_view kept = name.substr(0, std::min(name.size(), sizeof record.name));
    if (!name.empty() && (!IsPlainFileName(name) || !IsPlainFileName(kept))) return false;

    record.deviceNumber = static_cast<std::int16_t>(numbers[0] & 0xFFFFu);
    record.key1 = static_cast<std::int32_t>(numbers[1]);
    record.key2 = static_cast<std::int32_t>(numbers[2]);
    record.key3 = static_cast<std::int32_t>(numbers[3]);
    std::memset(record.name, 0, sizeof record.name);
    if (!kept.empty()) std::memcpy(record.name, kept.data(), kept.size());
    return true;
}

Result<ParsedIndex> ParseIndex(CalibrationContext &context, std::span<const std::uint8_t> text) {
    IndexRecords &table = context.records;
    table = IndexRecords{};
    const IndexLines split = SplitIndexLines(text);
    if (split.count == 0) return ParsedIndex::Records;

    if (!table.block.Allocate(split.count * sizeof(IndexRecord))) return Failed{kOutOfMemory};
    auto *records = table.block.As<IndexRecord>();
    for (std::size_t i = 0; i < split.count; ++i) {
        records[i].dropped = false;
        if (!ParseIndexLine(split.lines[i], records[i])) {
            table = IndexRecords{};
            return ParsedIndex::Malformed;
        }
    }
    table.count = static_cast<std::int16_t>(split.count);
    return ParsedIndex::Records;
}

std::optional<std::size_t> FindRecord(const CalibrationContext &context, std::size_t from) {
    const DeviceInfo &device = *context.device;
    const std::span<const IndexRecord> records = context.records.All();
    for (std::size_t i = from; i < records.size(); ++i) {
        const IndexRecord &record = records[i];
        if (record.deviceNumber == device.deviceNumber && record.key1 == device.key1 && record.key2 == device.key2 &&
            record.key3 == device.key3) {
            return i;
        }
    }
    return std::nullopt;
}
