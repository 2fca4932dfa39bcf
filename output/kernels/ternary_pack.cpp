// Ternary packing, five input bytes to four output bytes a step.
#include "ternary_pack.h"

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
