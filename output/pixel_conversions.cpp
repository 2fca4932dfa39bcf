// Ternary packing and the light-ink split.
#include "pixel_conversions.h"

#include <cstring>

int PackTernary(std::uint8_t *line, int n, const std::uint8_t *table) {
    // Five input bytes (twenty pixels) make four output bytes of five pixels each: the group is
    // read whole into one 40-bit number and cut into four 10-bit table indices. Output group g
    // lands on bytes 4g to 4g + 3, below the group's input 5g to 5g + 4, so working in place
    // never overwrites a byte still to be read.
    int out = 0;
    int c = 0;
    for (; c + 5 <= n; c += 5, out += 4) {
        const std::uint64_t group = std::uint64_t{line[c]} << 32 | std::uint64_t{line[c + 1]} << 24 |
                                    std::uint64_t{line[c + 2]} << 16 | std::uint64_t{line[c + 3]} << 8 | line[c + 4];
        line[out] = table[group >> 30];
        line[out + 1] = table[(group >> 20) & 0x3FF];
        line[out + 2] = table[(group >> 10) & 0x3FF];
        line[out + 3] = table[group & 0x3FF];
    }
    // The last few bytes: a 10-bit window slides two bits per output byte, reading past the end
    // as zero pixels.
    for (int shift = 6; c < n;) {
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
    // The flags are carried from byte to byte by the flip table rather than read back from the
    // split, so each lookup waits only for a one-cycle flip, not for the lookup before it.
    unsigned flags = 0;
    const auto split = [&flags](std::uint8_t byte) {
        const unsigned entry = kLightSplitTable[flags * 256 + byte];
        flags ^= kLightSplitFlips[byte];
        return entry;
    };
    int out = 0;
    int i = 0;
    // Blank pixels give code 0 and leave the flags alone, so eight blank bytes (a word of zero)
    // become four zero bytes of each line at once; sparse lines are mostly such words.
    for (; i + 8 <= n; i += 8, out += 4) {
        std::uint64_t word;
        std::memcpy(&word, line + i, sizeof word);
        if (word == 0) {
            std::memset(dark + out, 0, 4);
            std::memset(light + out, 0, 4);
            continue;
        }
        for (int pair = 0; pair < 4; ++pair) {
            const unsigned high = split(line[i + 2 * pair]);
            const unsigned low = split(line[i + 2 * pair + 1]);
            dark[out + pair] = static_cast<std::uint8_t>((high & 0x0F) << 4 | (low & 0x0F));
            light[out + pair] = static_cast<std::uint8_t>((high & 0xF0) | (low & 0xF0) >> 4);
        }
    }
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
