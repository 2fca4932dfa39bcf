// Raster blocks: ESC ( F, a little-endian 16-bit data length, then the coded lines of one plane's
// band, each ended by 0x80. Every byte appended is added to the block's length at once, so a block
// buffer always holds a well-formed block. The header and its length field are written here only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer_chain.h"
#include "line_extent.h"
#include "run_length_coder.h"

// A line has at most 32767 pixels (a signed 16-bit width), so at most 16384 bytes at 4 bits each.
inline constexpr std::uint32_t kMaxLineBytes = 16384;

// The 5-byte header of an empty raster block: ESC ( F with data length 0.
inline constexpr std::uint8_t kEmptyBlockHeader[5] = {0x1B, 0x28, 0x46, 0x00, 0x00};
inline constexpr std::uint32_t kBlockHeaderSize = sizeof kEmptyBlockHeader;

inline constexpr std::uint8_t kEndOfLine = 0x80;

// The most bytes a coded line of n bytes (zero prefix and inked part) takes, end byte included.
// A literal costs one control byte per 126 bytes or more (a full literal holds 128; a pair only
// starts a new one after 126); a shorter literal is closed by a run of three or more, which saves
// at least that byte; so only the last literal, a one-byte zero prefix and the end byte add more.
constexpr std::uint32_t MaxCodedLineSize(std::uint32_t n) { return n + n / 126 + 3; }

// A block's data length must leave its piece describable by the command list's 16-bit piece
// length, which also counts the 5 header bytes; so a block carries at most 65530 data bytes.
inline constexpr std::uint32_t kMaxBlockDataLength = 0xFFFF - kBlockHeaderSize;

// Size of every block buffer: the header and the largest data length a block may carry, plus room
// for the largest coded line written past it before the band collector's check takes it back, and
// the coder's scratch past that; so no write ever leaves the buffer.
inline constexpr std::uint32_t kBlockBufferSize = kBlockHeaderSize + kMaxBlockDataLength + MaxCodedLineSize(kMaxLineBytes) + kCodeSlack;

// Writes an empty block into a buffer that has room for the header.
void StartBlock(BufferNode &buffer);
// Empties the block a buffer holds: cursor behind the header, data length 0.
void ResetBlock(BufferNode &buffer);

// The length field of a block header, low byte first.
inline constexpr std::size_t kBlockLengthLow = 3;
inline constexpr std::size_t kBlockLengthHigh = 4;

// The data length of the block that begins at block.
inline std::uint16_t BlockLength(const std::uint8_t *block) {
    return static_cast<std::uint16_t>(block[kBlockLengthLow] | block[kBlockLengthHigh] << 8);
}

inline void SetBlockLength(std::uint8_t *block, std::uint32_t length) {
    block[kBlockLengthLow] = static_cast<std::uint8_t>(length & 0xFF);
    block[kBlockLengthHigh] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
}

// Adds n to the length of the block that begins at block, modulo 65536.
inline void AddBlockLength(std::uint32_t n, std::uint8_t *block) { SetBlockLength(block, BlockLength(block) + n); }

// Appends a blank line (0x80). Returns false and writes nothing only when the buffer has no byte
// left, which a block kept within kMaxBlockDataLength never reaches.
inline bool AppendBlankLine(BufferNode &buffer) {
    if (BytesInUse(buffer) >= buffer.capacity) return false;
    *buffer.cursor++ = kEndOfLine;
    AddBlockLength(1, buffer.start);
    return true;
}

// Appends the coded line that extent describes; line holds its bytes in their final form. The
// caller guarantees MaxCodedLineSize(extent.lastByte + 1) + kCodeSlack bytes of room at the cursor;
// bytes past the line's end byte may be left changed.
void AppendLine(const LineExtent &extent, BufferNode &buffer, const std::uint8_t *line);

// Where a block buffer stood, so that a refused line can be taken back in every plane.
struct BlockMark {
    std::uint8_t *cursor;
    std::uint16_t length;
};
inline BlockMark MarkBlock(const BufferNode &buffer) { return {buffer.cursor, BlockLength(buffer.start)}; }
inline void RestoreBlock(BufferNode &buffer, BlockMark mark) {
    buffer.cursor = mark.cursor;
    SetBlockLength(buffer.start, mark.length);
}

// AppendLine for the band collector: appends the line only when the block then still has room for
// linesToFollow blank lines within kMaxBlockDataLength, and the buffer has room for the coded line
// at all. Otherwise returns false with the buffer (cursor, length and the bytes of the block) as it
// was.
[[nodiscard]] bool AppendLineWithinBlock(const LineExtent &extent, BufferNode &buffer, const std::uint8_t *line,
                                         int linesToFollow);
