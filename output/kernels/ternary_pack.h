// Ternary packing: a 2-bit line whose pixels take only the levels 0 to 2 is packed five pixels to
// a byte through the ternary table.
#pragma once

#include <cstdint>

// Re-packs the first n bytes of a 2-bit line in place, five pixels to a byte (four output bytes
// for five input bytes); returns the new byte count, ceil(4n / 5). table is the 1024-byte ternary
// table.
int PackTernary(std::uint8_t *line, int n, const std::uint8_t *table);
