// Ternary packing and the light-ink split.
#include "pixel_conversions.h"

int PackTernary(std::uint8_t *line, int n, const std::uint8_t *table) {
    // A 10-bit window slides over the line two bits per output byte, so output byte k is taken
    // from input bytes k and k + 1 and never overtakes the bytes still to be read.
    int out = 0;
    int shift = 6;
    for (int c = 0; c < n;) {
        const unsigned word = static_cast<unsigned>(line[c]) << 8 | (c + 1 < n ? line[c + 1] : 0u);
        line[out++] = table[(word >> shift) & 0x3FF];
        if (shift == 0) {
            c += 2;
            shift = 6;
        } else {
            c += 1;
            shift -= 2;
        }
    }
    return out;
}

// Values 1, 3 and 5 spread their light ink over two levels: every second pixel of the same value
// gets the code one below, so a flat area of such a value prints light pixels of 2 and 1 in turn.
// Each value has its own flag, and the flags start afresh on every line so that a line's output
// does not depend on the lines before it.
int SplitLightInk(const std::uint8_t *line, int n, std::uint8_t *dark, std::uint8_t *light) {
    unsigned flags = 0;
    const auto split = [&flags](std::uint8_t byte) {
        const unsigned entry = kLightSplitTable[flags * 256 + byte];
        flags = entry >> 8;
        return entry;
    };
    int out = 0;
    int i = 0;
    for (; i + 1 < n; i += 2, ++out) {
        const unsigned high = split(line[i]);
        const unsigned low = split(line[i + 1]);
        dark[out] = static_cast<std::uint8_t>((high & 0x0F) << 4 | (low & 0x0F));
        light[out] = static_cast<std::uint8_t>((high & 0xF0) | (low & 0xF0) >> 4);
    }
    if (i < n) {
        // An odd byte count leaves two pixels, in the top half of the last byte.
        const unsigned high = split(line[i]);
        dark[out] = static_cast<std::uint8_t>((high & 0x0F) << 4);
        light[out] = static_cast<std::uint8_t>(high & 0xF0);
        ++out;
    }
    return out;
}
