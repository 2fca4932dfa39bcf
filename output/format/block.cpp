// Writing lines into raster blocks.
#include "block.h"

#include <cstring>

namespace {

// A line the coder can describe: inked, and its byte range lying within a line of at most
// kMaxLineBytes. Anything else goes out as a blank line rather than being read.
bool HasCodableData(const LineExtent &extent, const std::uint8_t *line) {
    return extent.inked && line && extent.firstByte >= 0 && extent.firstByte <= extent.lastByte &&
           extent.lastByte < static_cast<std::int32_t>(kMaxLineBytes);
}

}  // namespace

void StartBlock(BufferNode &buffer) {
    std::memcpy(buffer.start, kEmptyBlockHeader, kBlockHeaderSize);
    buffer.cursor = buffer.start + kBlockHeaderSize;
}

void ResetBlock(BufferNode &buffer) {
    buffer.cursor = buffer.start + kBlockHeaderSize;
    SetBlockLength(buffer.start, 0);
}

void AppendLine(const LineExtent &extent, BufferNode &buffer, const std::uint8_t *line) {
    if (!HasCodableData(extent, line)) {
        AppendBlankLine(buffer);
        return;
    }
    const std::size_t zeros = extent.firstByte > 0 ? EncodeZeroRun(buffer.cursor, extent.firstByte) : 0;
    const std::size_t coded =
        EncodeBytes(buffer.cursor + zeros, line + extent.firstByte, extent.lastByte - extent.firstByte + 1);
    buffer.cursor += static_cast<std::uint16_t>(zeros + coded);
    *buffer.cursor++ = kEndOfLine;
    AddBlockLength(static_cast<std::uint32_t>(zeros + coded + 1), buffer.start);
}

bool AppendLineWithinBlock(const LineExtent &extent, BufferNode &buffer, const std::uint8_t *line,
                           int linesToFollow) {
    const std::uint32_t reserved = linesToFollow > 0 ? static_cast<std::uint32_t>(linesToFollow) : 0;
    if (!HasCodableData(extent, line)) {
        // A blank line is one byte, so whether it fits is known before it is written; most lines of
        // most planes are blank.
        if (BytesInUse(buffer) >= buffer.capacity || BlockLength(buffer.start) + 1u + reserved > kMaxBlockDataLength)
            return false;
        return AppendBlankLine(buffer);
    }
    const std::uint32_t worst = MaxCodedLineSize(static_cast<std::uint32_t>(extent.lastByte) + 1) + kCodeSlack;
    if (buffer.capacity - BytesInUse(buffer) < worst) return false;

    const BlockMark mark = MarkBlock(buffer);
    AppendLine(extent, buffer, line);
    // Counted from the mark, not read back from the header, which wraps at 65536.
    const std::uint32_t length = mark.length + static_cast<std::uint32_t>(buffer.cursor - mark.cursor);
    if (length + reserved > kMaxBlockDataLength) {
        RestoreBlock(buffer, mark);
        return false;
    }
    return true;
}
