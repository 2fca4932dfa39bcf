// The light-ink split: a 4-bit line of a seven-plane page becomes a dark and a light 2-bit line.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tiers.h"

// The light-ink code of a 4-bit pixel value: the top two bits are the dark pixel, the low two the
// light pixel. Values 1, 3 and 5 alternate between two codes; the table holds the first code of
// each pair, the second being one less.
inline constexpr std::array<std::uint8_t, 8> kLightSplitCodes = {0, 2, 3, 6, 7, 14, 15, 15};

// The value the split treats a pixel as. Values 8 to 15 carry more ink than the darkest row of the
// code table and print as the darkest (7).
constexpr int SplitValue(int value) { return value > 7 ? 7 : value; }

// The split of one input byte (two pixels) for each state of the three alternation flags (bit 0
// for value 1, bit 1 for 3, bit 2 for 5): the dark pixels in bits 3-0, the light pixels in bits
// 7-4, the flags after the byte in bits 10-8. Built from the code table, so the split handles a
// byte in one lookup.
inline constexpr int kAlternatingValues[3] = {1, 3, 5};

constexpr std::array<std::uint16_t, 256 * 8> MakeLightSplitTable() {
    std::array<std::uint16_t, 256 * 8> table{};
    for (unsigned flags = 0; flags < 8; ++flags) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            unsigned state = flags, dark = 0, light = 0;
            for (const unsigned value : {byte >> 4, byte & 0x0Fu}) {
                const int v = SplitValue(static_cast<int>(value));
                unsigned code = kLightSplitCodes[static_cast<std::size_t>(v)];
                for (unsigned bit = 0; bit < 3; ++bit) {
                    if (v != kAlternatingValues[bit]) continue;
                    if (state & (1u << bit)) --code;
                    state ^= 1u << bit;
                }
                dark = dark << 2 | code >> 2;
                light = light << 2 | (code & 3u);
            }
            table[flags * 256 + byte] = static_cast<std::uint16_t>(dark | light << 4 | state << 8);
        }
    }
    return table;
}
inline constexpr auto kLightSplitTable = MakeLightSplitTable();

// The alternation flags a byte flips: the flags after a byte are the flags before it with these
// bits flipped, whatever they were. Knowing them apart from the split lets the flags of the next
// byte be known before the split of this one is looked up.
constexpr std::array<std::uint8_t, 256> MakeLightSplitFlips() {
    std::array<std::uint8_t, 256> flips{};
    for (unsigned byte = 0; byte < 256; ++byte) flips[byte] = static_cast<std::uint8_t>(kLightSplitTable[byte] >> 8);
    return flips;
}
inline constexpr auto kLightSplitFlips = MakeLightSplitFlips();
static_assert(kLightSplitFlips[0x11] == 0 && kLightSplitFlips[0x13] == 3 && kLightSplitFlips[0x05] == 4,
              "two pixels of one value flip its flag twice");

// The split table's entry for a byte, with the flags clear, is the sum of one part for its high
// pixel and one for its low pixel; these are the two parts for each pixel value, and a mark for
// the values that alternate. The 32-byte form of the split looks them up a nibble at a time.
constexpr std::array<std::uint8_t, 16> SplitPart(bool highPixel) {
    std::array<std::uint8_t, 16> part{};
    for (unsigned v = 0; v < 16; ++v) {
        const unsigned entry = kLightSplitTable[highPixel ? v << 4 : v] & 0xFF;
        part[v] = static_cast<std::uint8_t>(entry & (highPixel ? 0xCC : 0x33));
    }
    return part;
}
// The alternation flag a pixel value flips: bit 0 for value 1, bit 1 for 3, bit 2 for 5.
constexpr std::array<std::uint8_t, 16> AlternatingBits() {
    std::array<std::uint8_t, 16> bits{};
    for (unsigned bit = 0; bit < 3; ++bit) bits[static_cast<std::size_t>(kAlternatingValues[bit])] = static_cast<std::uint8_t>(1u << bit);
    return bits;
}

// Splits the first n bytes of a 4-bit line into dark and light 2-bit lines of ceil(n / 2) bytes
// each, which it returns. dark and light must not overlap the line.
using LightSplit = int(const std::uint8_t *line, int n, std::uint8_t *dark, std::uint8_t *light);
int SplitLightInk(const std::uint8_t *line, int n, std::uint8_t *dark, std::uint8_t *light);

// The forms of the split, portable first, which write the same bytes; SplitLightInk is the widest
// the processor has.
std::span<const TierForm<LightSplit>> SplitLightInkForms();
int SplitLightInkPortable(const std::uint8_t *line, int n, std::uint8_t *dark, std::uint8_t *light);
#if defined(BANDOUT_X86_TIERS)
// Thirty-two bytes a step, the alternation flags found by a prefix XOR over the bytes.
int SplitLightInkAvx2(const std::uint8_t *line, int n, std::uint8_t *dark, std::uint8_t *light);
#endif
