// The straightforward forms of the per-line code paths, kept for the tests only: a byte at a time,
// one pixel at a time, exactly as the rules read. The library's fast forms must give the same
// bytes for every input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reference {

// The run-length code of n zero bytes.
std::size_t EncodeZeroRun(std::uint8_t *out, int n);
// The run-length code of the n bytes at in, without the end-of-line byte.
std::size_t EncodeBytes(std::uint8_t *out, const std::uint8_t *in, int n);

// First non-zero byte in from to to - 1 (to when none); last one (from - 1 when none).
int FirstNonZeroByte(const std::uint8_t *bytes, int from, int to);
int LastNonZeroByte(const std::uint8_t *bytes, int from, int to);

// The pixel at p of a line of bitsPerPixel-bit pixels (1, 2, 4 or 8), the first in a byte's high bits.
unsigned Pixel(const std::uint8_t *line, int bitsPerPixel, int p);

// The inked pixel range of start to start + count - 1, one pixel at a time: start becomes the first
// inked pixel and count the pixels up to the last, or count 0 when none is inked. Refused, with
// nothing changed, for a null line, a depth other than 1, 2, 4 or 8, a negative start or count, or
// a range ending past pixel 32767.
std::int16_t FindInkedPixels(const std::uint8_t *line, int bitsPerPixel, std::int16_t &start, std::int16_t &count);

// Clears the pixels before first that share its byte and those after last that share its byte.
void ClearPixelsOutside(std::uint8_t *line, int bitsPerPixel, int first, int last);

// Five 2-bit pixels to a byte through the ternary table, in place; returns the packed byte count.
int PackTernary(std::uint8_t *line, int n, const std::uint8_t *table);

// The light-ink split of n bytes of 4-bit pixels, pixel by pixel from the code table.
int SplitLightInk(const std::uint8_t *line, int n, std::uint8_t *dark, std::uint8_t *light);

}  // namespace reference
