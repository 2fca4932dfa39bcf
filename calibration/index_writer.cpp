// Writing the calibration index file.
#include "index_writer.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "index_file.h"
#include "names.h"

namespace {

std::size_t WriteDecimal(std::uint32_t value, char *out) {
    char digits[10];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

std::span<const std::uint8_t> LineBytes(const IndexLineBuffer &line, std::size_t length) {
    return {reinterpret_cast<const std::uint8_t *>(line.data()), length};
}

std::size_t FormatNewLine(const CalibrationContext &context, IndexLineBuffer &line) {
    const DeviceInfo &device = *context.device;
    return FormatIndexLine(device.deviceNumber, device.key1, device.key2, device.key3,
                           CopyName(context), line);
}

bool IsLineEnd(std::uint8_t byte) { return byte == '\r' || byte == '\n' || byte == '\0'; }

// How an existing index file ends, as far as an appended line is concerned.
enum class IndexEnd {
    Empty,         // the line can go first
    LineEnded,     // the line can follow directly
    OpenLine,      // the last line has no end: the new line needs its own
    Unreachable,   // a NUL ends the text before its end, or 128 lines are there: an added line would not be read;
                   // or the unended last line, once ended, would be malformed and spoil the whole file, or
                   // would leave the new line no place among the lines read
};

// The text after the last line end; empty when the text ends with one.
std::string_view UnendedTail(std::span<const std::uint8_t> bytes) {
    std::size_t start = bytes.size();
    while (start > 0 && !IsLineEnd(bytes[start - 1])) --start;
    return {reinterpret_cast<const char *>(bytes.data()) + start, bytes.size() - start};
}

// Reads the whole open file to tell how it ends; kFileFailed when it cannot be read, memory for its
// text included.
Result<IndexEnd> InspectIndexEnd(const OwnedFile &file, std::uint32_t size) {
    if (size == 0) return IndexEnd::Empty;
    OwnedBlock text;
    if (!text.Allocate(size)) return Failed{kFileFailed};
    const std::span<std::uint8_t> bytes(text.As<std::uint8_t>(), size);
    if (SeekTo(file, 0) != kOk || ReadBytes(file, bytes) != kOk) return Failed{kFileFailed};
    const bool holdsNul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end();
    const std::size_t endedLines = SplitIndexLines(bytes).count;
    if (holdsNul || endedLines >= kMaxIndexRecords) return IndexEnd::Unreachable;
    if (IsLineEnd(bytes.back())) return IndexEnd::LineEnded;
    // The reader skips an unended last line; once ended it is read, and a malformed line makes the
    // next call replace the whole index. Ended, it also comes before the new line: when the two
    // would not both be among the lines read, the new one would never be found. Such a tail, which
    // no call has read, is dropped by a rewrite.
    IndexRecord tail{};
    if (endedLines + 2 > kMaxIndexRecords || !ParseIndexLine(UnendedTail(bytes), tail)) return IndexEnd::Unreachable;
    return IndexEnd::OpenLine;
}

// Appends the new line to the existing file so that it is read back: on a line of its own, and
// before any NUL, which would end the text ahead of it (the file is then written anew).
Status AppendIndexLine(CalibrationContext &context) {
    OwnedFile file;
    if (OpenFile(file, context.targetDir, context.indexName, OpenMode::ReadWrite) != kOk) return kFileFailed;
    const Result<std::uint32_t> size = GetSize(file);
    if (!size.Ok()) return kFileFailed;
    const Result<IndexEnd> end = InspectIndexEnd(file, *size);
    if (!end.Ok()) return kFileFailed;
    if (*end == IndexEnd::Unreachable) {
        // The rewrite creates the file anew: this handle goes first.
        file.Close();
        return RewriteIndex(context);
    }
    IndexLineBuffer line;
    const std::size_t length = FormatNewLine(context, line);
    static constexpr std::uint8_t kLineEnd[] = {'\r', '\n'};
    if (SeekTo(file, static_cast<std::int32_t>(*size)) != kOk ||
        (*end == IndexEnd::OpenLine && WriteBytes(file, kLineEnd) != kOk) ||
        WriteBytes(file, LineBytes(line, length)) != kOk) {
        return kFileFailed;
    }
    return kOk;
}

}  // namespace

std::size_t FormatIndexLine(std::int16_t deviceNumber, std::int32_t key1, std::int32_t key2, std::int32_t key3,
                            std::string_view name, IndexLineBuffer &line) {
    line.fill('\0');
    std::size_t at = 0;
    for (const std::int32_t value : {static_cast<std::int32_t>(deviceNumber), key1, key2, key3}) {
        at += WriteDecimal(static_cast<std::uint32_t>(value), line.data() + at);
        line[at++] = ',';
    }
    name = name.substr(0, std::min(name.find('\0'), std::size_t{kDatabaseNameSize}));
    std::memcpy(line.data() + at, name.data(), name.size());
    at += name.size();
    line[at++] = '\r';
    line[at++] = '\n';
    return at;
}

bool IsRecordableName(std::string_view name) {
    if (name.find_first_of(std::string_view(",\r\n\0", 4)) != std::string_view::npos) return false;
    return name.empty() || (name.front() != ' ' && name.back() != ' ');
}

Status AddIndexLine(CalibrationContext &context, Outcome outcome) {
    if (!IsRecordableName(CopyName(context))) return kFileFailed;
    if (outcome == Outcome::NewRecord) return AppendIndexLine(context);

    if (CreateFresh(context.targetDir, context.indexName) != kOk) return kFileFailed;
    IndexLineBuffer line;
    const std::size_t length = FormatNewLine(context, line);
    return WriteAt(context.targetDir, context.indexName, 0, LineBytes(line, length)) == kOk ? kOk : kFileFailed;
}

// Writing stops at the first failed write, so that no line can follow one written only in part.
Status RewriteIndex(CalibrationContext &context) {
    if (!IsRecordableName(CopyName(context))) return kFileFailed;
    if (CreateFresh(context.targetDir, context.indexName) != kOk) return kFileFailed;
    OwnedFile file;
    if (OpenFile(file, context.targetDir, context.indexName, OpenMode::ReadWrite) != kOk) return kFileFailed;
    Status status = SeekTo(file, 0);
    IndexLineBuffer line;
    for (const IndexRecord &record : context.records.All()) {
        if (status != kOk) break;
        if (record.dropped) continue;
        const std::size_t length = FormatIndexLine(record.deviceNumber, record.key1, record.key2, record.key3,
                                                   NameInField(record.name), line);
        status = WriteBytes(file, LineBytes(line, length));
    }
    if (status == kOk) status = WriteBytes(file, LineBytes(line, FormatNewLine(context, line)));
    return status == kOk ? kOk : kFileFailed;
}
