// Finding the inked part of a raster line: the inked pixel range, the masked edge bytes around it,
// and the first and last non-zero byte that the coder is given.
#pragma once

#include <array>
#include <cstdint>

#include "zero_search.h"

inline constexpr std::int16_t kExtentOk = 0;
inline constexpr std::int16_t kExtentRefused = -1;

// Masks of the first (left) and last (right) pixel of a byte, indexed by bits per pixel.
inline constexpr std::array<std::uint8_t, 9> kLeftPixelMask = {0x00, 0x80, 0xC0, 0xE0, 0xF0,
                                                               0xF8, 0xFC, 0xFE, 0xFF};
inline constexpr std::array<std::uint8_t, 9> kRightPixelMask = {0x00, 0x01, 0x03, 0x07, 0x0F,
                                                                0x1F, 0x3F, 0x7F, 0xFF};

// Narrows the pixel range start, count to the smallest range holding every inked pixel in it, or
// leaves start and sets count 0 when none is inked. kExtentRefused, changing nothing, when line is
// null, bitsPerPixel is not 1, 2, 4 or 8, start or count is negative or their sum passes 32767.
// Reads only the bytes that hold pixels of the range.
[[nodiscard]] std::int16_t FindInkedPixels(const std::uint8_t *line, int bitsPerPixel, std::int16_t &start,
                                           std::int16_t &count);

// The byte-level view of the inked part of a pixel range. The caller writes firstEdge to byte
// firstByte when it is not 0, then lastEdge to byte firstByte + innerCount + 1 when it is not 0.
struct EdgeBytes {
    std::int16_t status;      // kExtentOk or kExtentRefused
    std::int32_t firstByte;   // byte of the first inked pixel
    std::int32_t innerCount;  // whole bytes between the two edge bytes
    std::uint8_t firstEdge;   // the first byte with the pixels before the range cleared
    std::uint8_t lastEdge;    // the last byte with the pixels after the range cleared; 0 for none
};
EdgeBytes MaskEdgeBytes(const std::uint8_t *line, int bitsPerPixel, std::int16_t start, std::int16_t count);

// Writes the masked edge bytes back into the line.
void WriteEdgeBytes(std::uint8_t *line, const EdgeBytes &edges);

// The inked bytes of a plane's line.
struct LineExtent {
    std::int32_t firstByte;
    std::int32_t lastByte;
    bool inked;  // false: a blank line, whose byte range is 0, 0
};

// The geometry of a plane's line as far as the extent needs it; wide enough for the working
// geometry of packed and split lines.
struct LineGeometry {
    const std::uint8_t *pixels;
    std::int32_t width;
    std::int32_t leftSkip;
    std::int32_t rightSkip;
};

// True when the printable range (leftSkip to width - rightSkip - 1) holds at least one pixel and
// no skip is negative: only then are the line's bytes read at all.
inline bool HasPrintableRange(const LineGeometry &geometry) {
    return geometry.pixels && geometry.leftSkip >= 0 && geometry.rightSkip >= 0 &&
           geometry.leftSkip + geometry.rightSkip < geometry.width;
}

// First and last non-zero byte among the bytes that hold the printable range. shift is log2 of
// the pixels per byte. A plane without pixels or without a printable range is blank.
// Inline: it runs for every plane of every line, and a small record returned from a call is put
// together in memory and read back whole, which the processor cannot forward from the stores.
inline LineExtent FindLineExtent(const LineGeometry &geometry, int shift) {
    LineExtent extent{0, 0, false};
    if (!HasPrintableRange(geometry) || shift < 0 || shift > 3) return extent;
    const std::uint8_t *bytes = geometry.pixels;
    const int first = geometry.leftSkip >> shift;
    const int last = (geometry.width - geometry.rightSkip - 1) >> shift;
    const int low = FirstNonZeroByte(bytes, first, last + 1);
    if (low > last) return extent;
    return {low, LastNonZeroByte(bytes, low, last + 1), true};
}
