// The run-length code of raster lines inside an ESC ( F block: leading zero bytes as zero repeats,
// the inked bytes as literals and repeats, and 0x80 to end each line. Every byte appended is added
// to the block's 16-bit length at once, so a block buffer always holds a well-formed block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session.h"
#include "vector_support.h"

inline constexpr std::uint8_t kEndOfLine = 0x80;
inline constexpr int kMaxRunLength = 128;

// Bytes of the length field in a block header (low byte first).
inline constexpr std::size_t kBlockLengthLow = 3;
inline constexpr std::size_t kBlockLengthHigh = 4;

// The code of n zero bytes (1 to 32767); returns the bytes written, 0 for n below 1.
std::size_t EncodeZeroRun(std::uint8_t *out, int n);

// The run-length code of the n bytes at in (1 to 32767), without the end-of-line byte; returns the
// length of the code, 0 for n below 1. The coder reads only the n bytes, but it may write up to
// kCodeSlack bytes of scratch past the code, so out needs MaxCodedLineSize(n) + kCodeSlack bytes.
std::size_t EncodeBytes(std::uint8_t *out, const std::uint8_t *in, int n);
inline constexpr std::uint32_t kCodeSlack = 16;

// EncodeBytes takes one of two forms of the coder, which write the same bytes: the portable one,
// and on processors with byte compress (HasCompressVectors) one that codes 64 bytes a step.
std::size_t EncodeBytesPortable(std::uint8_t *out, const std::uint8_t *in, int n);
#if defined(BANDOUT_COMPRESS_VECTORS)
std::size_t EncodeBytesCompressed(std::uint8_t *out, const std::uint8_t *in, int n);
#endif

// The data length of the block that begins at block.
inline std::uint16_t BlockLength(const std::uint8_t *block) {
    return static_cast<std::uint16_t>(block[kBlockLengthLow] | block[kBlockLengthHigh] << 8);
}

// Adds n to the little-endian length of the block that begins at block, modulo 65536.
inline void AddBlockLength(std::uint32_t n, std::uint8_t *block) {
    const std::uint32_t length = (BlockLength(block) + n) & 0xFFFF;
    block[kBlockLengthLow] = static_cast<std::uint8_t>(length & 0xFF);
    block[kBlockLengthHigh] = static_cast<std::uint8_t>(length >> 8);
}

// Appends a blank line (0x80). Returns false and writes nothing only when the buffer has no byte
// left, which a block kept within kMaxBlockDataLength never reaches.
inline bool AppendBlankLine(BufferNode &buffer) {
    if (BytesInUse(buffer) >= buffer.capacity) return false;
    *buffer.cursor++ = kEndOfLine;
    AddBlockLength(1, buffer.start);
    return true;
}

// Appends the coded line that state describes; line holds its bytes in their final form. The
// caller guarantees MaxCodedLineSize(state.lastByte + 1) + kCodeSlack bytes of room at the cursor;
// bytes past the line's end byte may be left changed.
void AppendLine(const LineState &state, BufferNode &buffer, const std::uint8_t *line);

// The most bytes a coded line of n bytes (zero prefix and inked part) takes, end byte included.
// A literal costs one control byte per 126 bytes or more (a full literal holds 128; a pair only
// starts a new one after 126); a shorter literal is closed by a run of three or more, which saves
// at least that byte; so only the last literal, a one-byte zero prefix and the end byte add more.
constexpr std::uint32_t MaxCodedLineSize(std::uint32_t n) { return n + n / 126 + 3; }

// A block's data length must leave its piece describable by the command list's 16-bit piece
// length, which also counts the 5 header bytes; so a block carries at most 65530 data bytes.
inline constexpr std::uint32_t kMaxBlockDataLength = 0xFFFF - kBlockHeaderSize;

// Band and carry buffers hold the largest block allowed plus the largest line that may be written
// past it before the check refuses it; so no write ever leaves the buffer.
static_assert(kBandBufferSize >= kBlockHeaderSize + kMaxBlockDataLength + MaxCodedLineSize(kMaxLineBytes) + kCodeSlack,
              "a band buffer holds the largest block and one line coded past it, with the coder's scratch");

// Where a block buffer stood, so that a refused line can be taken back in every plane.
struct BlockMark {
    std::uint8_t *cursor;
    std::uint16_t length;
};
inline BlockMark MarkBlock(const BufferNode &buffer) { return {buffer.cursor, BlockLength(buffer.start)}; }
inline void RestoreBlock(BufferNode &buffer, BlockMark mark) {
    buffer.cursor = mark.cursor;
    buffer.start[kBlockLengthLow] = static_cast<std::uint8_t>(mark.length & 0xFF);
    buffer.start[kBlockLengthHigh] = static_cast<std::uint8_t>(mark.length >> 8);
}

// AppendLine for the band collector: appends the line only when the block then still has room for
// linesToFollow blank lines within kMaxBlockDataLength, and the buffer has room for the coded line
// at all. Otherwise returns false with the buffer (cursor, length and the bytes of the block) as it
// was.
[[nodiscard]] bool AppendLineWithinBlock(const LineState &state, BufferNode &buffer, const std::uint8_t *line,
                                         int linesToFollow);
