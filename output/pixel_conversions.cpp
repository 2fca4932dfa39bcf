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
    bool alternate[8] = {};
    int outCount = 0;
    unsigned darkByte = 0;
    unsigned lightByte = 0;
    int pixelsInByte = 0;
    for (int i = 0; i < n; ++i) {
        for (const int value : {line[i] >> 4, line[i] & 0x0F}) {
            const int v = SplitValue(value);
            unsigned code = kLightSplitCodes[static_cast<std::size_t>(v)];
            if (v == 1 || v == 3 || v == 5) {
                if (alternate[v]) --code;
                alternate[v] = !alternate[v];
            }
            darkByte = darkByte << 2 | code >> 2;
            lightByte = lightByte << 2 | (code & 3u);
            if (++pixelsInByte == 4) {
                dark[outCount] = static_cast<std::uint8_t>(darkByte);
                light[outCount] = static_cast<std::uint8_t>(lightByte);
                ++outCount;
                darkByte = lightByte = 0;
                pixelsInByte = 0;
            }
        }
    }
    if (pixelsInByte != 0) {
        // An odd byte count leaves two pixels, in the top half of the last byte.
        dark[outCount] = static_cast<std::uint8_t>(darkByte << 4);
        light[outCount] = static_cast<std::uint8_t>(lightByte << 4);
        ++outCount;
    }
    return outCount;
}
