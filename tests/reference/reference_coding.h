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

// Five 2-bit pixels to a byte through the ternary table, in place; returns the packed byte count.
int PackTernary(std::uint8_t *line, int n, const std::uint8_t *table);

// The light-ink split of n bytes of 4-bit pixels, pixel by pixel from the code table.
int SplitLightInk(const std::uint8_t *line, int n, std::uint8_t *dark, std::uint8_t *light);

}  // namespace reference
