/*
 * Turns lines of bytes and packed pixels into run-length codes, ink extents, ternary bytes and
 * dark/light planes, one byte or pixel at a time. The two encoders share one format: a header of 0
 * to 127 announces header + 1 literal bytes, and 0x81 to 0xFF, read as the signed value 1 - n,
 * repeats the next byte n times. Output goes to buffers the caller must size, since the functions
 * receive no capacity. Nothing is kept between calls, so each line is coded independently.
 */
#include "reference_coding.h"

#include "light_split.h"
#include "line_extent.h"
#include "ternary_pack.h"

namespace reference {

std::size_t EncodeZeroRun(std::uint8_t *out, int n) {
    if (n < 1) return 0;
    std::uint8_t *at = out;
    // For n = 300 this writes two full repeats, and the remaining 44 gives header 1 - 44 = -43, or
    // 0xD5. A remainder of 1 gives header 0, a literal of one zero byte.
    for (; n > 128; n -= 128) {
        *at++ = 0x81;
        *at++ = 0x00;
    }
    *at++ = static_cast<std::uint8_t>(1 - n);
    *at++ = 0x00;
    return static_cast<std::size_t>(at - out);
}

// A single byte joins the open literal until it holds 128 bytes; a pair joins it while it holds at
// most 125 and otherwise starts a literal of its own; a run of three or more closes it and goes out
// as repeats of at most 128; a pair with no literal open is a repeat.
std::size_t EncodeBytes(std::uint8_t *out, const std::uint8_t *in, int n) {
    std::uint8_t *at = out;
    // Points at the open literal's header inside out, which is raised in place as bytes join; null
    // means none is open.
    std::uint8_t *literal = nullptr;
    int i = 0;
    while (i < n) {
        const std::uint8_t c = in[i];
        int run = 1;
        while (i + run < n && in[i + run] == c) ++run;
        i += run;

        if (literal) {
            const int held = *literal + 1;
            if (run == 1) {
                ++*literal;
                *at++ = c;
                // Closing at 128 keeps the header at 127 or below, so it can't turn into a repeat
                // code.
                if (held + 1 == 128) literal = nullptr;
                continue;
            }
            if (run == 2) {
                if (held >= 126) {
                    literal = at;
                    *at++ = 0x01;
                } else {
                    *literal = static_cast<std::uint8_t>(*literal + 2);
                }
                *at++ = c;
                *at++ = c;
                continue;
            }
            literal = nullptr;
        }
        for (; run > 128; run -= 128) {
            *at++ = 0x81;
            *at++ = c;
        }
        // A run of 129 leaves one byte here, which opens a literal that following bytes may join.
        if (run >= 2) {
            *at++ = static_cast<std::uint8_t>(1 - run);
            *at++ = c;
        } else {
            literal = at;
            *at++ = 0x00;
            *at++ = c;
        }
    }
    return static_cast<std::size_t>(at - out);
}

int FirstNonZeroByte(const std::uint8_t *bytes, int from, int to) {
    while (from < to && bytes[from] == 0) ++from;
    return from;
}

int LastNonZeroByte(const std::uint8_t *bytes, int from, int to) {
    while (to > from && bytes[to - 1] == 0) --to;
    return to - 1;
}

unsigned Pixel(const std::uint8_t *line, int bitsPerPixel, int p) {
    const int perByte = 8 / bitsPerPixel;
    // With 2-bit pixels, p = 5 is the second pixel of byte 1: 8 - 2 * (1 + 1) = 4.
    const int shift = 8 - bitsPerPixel * (p % perByte + 1);
    return (line[p / perByte] >> shift) & ((1u << bitsPerPixel) - 1);
}

std::int16_t FindInkedPixels(const std::uint8_t *line, int bitsPerPixel, std::int16_t &start, std::int16_t &count) {
    const bool depth = bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 || bitsPerPixel == 8;
    // The sum is taken in int, so two large 16-bit values can't wrap past the check.
    if (!line || !depth || start < 0 || count < 0 || start + count > 0x7FFF) return kExtentRefused;
    int first = -1, last = -1;
    for (int p = start; p < start + count; ++p) {
        if (Pixel(line, bitsPerPixel, p) == 0) continue;
        if (first < 0) first = p;
        last = p;
    }
    if (first < 0) {
        count = 0;
        return kExtentOk;
    }
    start = static_cast<std::int16_t>(first);
    count = static_cast<std::int16_t>(last - first + 1);
    return kExtentOk;
}

void ClearPixelsOutside(std::uint8_t *line, int bitsPerPixel, int first, int last) {
    const int perByte = 8 / bitsPerPixel;
    const auto clear = [&](int p) {
        const int shift = 8 - bitsPerPixel * (p % perByte + 1);
        line[p / perByte] = static_cast<std::uint8_t>(line[p / perByte] & ~(((1u << bitsPerPixel) - 1) << shift));
    };
    // With 1-bit pixels, first 10 and last 20, this clears pixels 8 and 9, and the next loop 21 to
    // 23.
    for (int p = first / perByte * perByte; p < first; ++p) clear(p);
    for (int p = last + 1; p < (last / perByte + 1) * perByte; ++p) clear(p);
}

// Output byte k takes pixels 5k to 5k + 4 of the line; pixels past the end count as 0.
int PackTernary(std::uint8_t *line, int n, const std::uint8_t *table) {
    const int pixels = 4 * n;
    const int out = (pixels + 4) / 5;
    for (int k = 0; k < out; ++k) {
        // Five 2-bit values make a 10-bit index, the first pixel highest, so the table needs 1024
        // entries.
        unsigned index = 0;
        for (int p = 5 * k; p < 5 * k + 5; ++p) {
            const unsigned value = p < pixels ? (line[p / 4] >> (6 - 2 * (p % 4))) & 3u : 0u;
            index = index << 2 | value;
        }
        // Byte k is written only after bytes up to 5k + 4 pixels (byte (5k + 4) / 4 >= k) are read.
        line[k] = table[index];
    }
    return out;
}

int SplitLightInk(const std::uint8_t *line, int n, std::uint8_t *dark, std::uint8_t *light) {
    // One flag per value: successive pixels of value 1, 3 or 5 alternate between the table's code
    // and that code less one, starting afresh on each line.
    bool second[8] = {};
    const int out = (n + 1) / 2;
    // Both outputs are cleared before line is read, because pixels are ORed in; neither may
    // overlap line.
    for (int k = 0; k < out; ++k) {
        dark[k] = 0;
        light[k] = 0;
    }
    for (int p = 0; p < 2 * n; ++p) {
        const int value = SplitValue((line[p / 2] >> (p % 2 == 0 ? 4 : 0)) & 0x0F);
        unsigned code = kLightSplitCodes[static_cast<std::size_t>(value)];
        if (value == 1 || value == 3 || value == 5) {
            if (second[value]) --code;
            second[value] = !second[value];
        }
        const int shift = 6 - 2 * (p % 4);
        dark[p / 4] = static_cast<std::uint8_t>(dark[p / 4] | (code >> 2) << shift);
        light[p / 4] = static_cast<std::uint8_t>(light[p / 4] | (code & 3u) << shift);
    }
    return out;
}

}  // namespace reference
