// The light-ink split, a byte at a time through a table, or 32 bytes at a time through nibble
// lookups.
#include "light_split.h"

#include <cstring>

#if defined(BANDOUT_X86_TIERS)
#include <immintrin.h>
#endif

namespace {

// The split of one byte given the alternation flags before it; the flags are carried from byte to
// byte by the flip table rather than read back from the split, so each lookup waits only for a
// one-cycle flip, not for the lookup before it.
inline unsigned SplitByte(std::uint8_t byte, unsigned &flags) {
    const unsigned entry = kLightSplitTable[flags * 256 + byte];
    flags ^= kLightSplitFlips[byte];
    return entry;
}

inline void SplitPair(const std::uint8_t *pair, std::uint8_t *dark, std::uint8_t *light, unsigned &flags) {
    const unsigned high = SplitByte(pair[0], flags);
    const unsigned low = SplitByte(pair[1], flags);
    *dark = static_cast<std::uint8_t>((high & 0x0F) << 4 | (low & 0x0F));
    *light = static_cast<std::uint8_t>((high & 0xF0) | (low & 0xF0) >> 4);
}

// Splits bytes i to n - 1 (i even, i / 2 output bytes written before) with the flags as they stand
// after byte i - 1; returns the output length.
int SplitFrom(const std::uint8_t *line, int i, int n, std::uint8_t *dark, std::uint8_t *light, unsigned flags) {
    int out = i / 2;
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
        for (int pair = 0; pair < 4; ++pair) SplitPair(line + i + 2 * pair, dark + out + pair, light + out + pair, flags);
    }
    for (; i + 1 < n; i += 2, ++out) SplitPair(line + i, dark + out, light + out, flags);
    if (i < n) {
        // An odd byte count leaves two pixels, in the top half of the last byte.
        const unsigned high = SplitByte(line[i], flags);
        dark[out] = static_cast<std::uint8_t>((high & 0x0F) << 4);
        light[out] = static_cast<std::uint8_t>(high & 0xF0);
        ++out;
    }
    return out;
}

}  // namespace

#if defined(BANDOUT_X86_TIERS)
namespace {

// The split table's entry for a byte, with the flags clear, is the sum of one part for its high
// pixel and one for its low pixel; these are the two parts for each pixel value, and a mark for
// the values that alternate.
constexpr std::array<std::uint8_t, 16> SplitPart(bool highPixel) {
    std::array<std::uint8_t, 16> part{};
    for (unsigned v = 0; v < 16; ++v) {
        const unsigned entry = kLightSplitTable[highPixel ? v << 4 : v] & 0xFF;
        part[v] = static_cast<std::uint8_t>(entry & (highPixel ? 0xCC : 0x33));
    }
    return part;
}
constexpr std::array<std::uint8_t, 16> AlternatingMarks() {
    std::array<std::uint8_t, 16> marks{};
    for (const int v : kAlternatingValues) marks[static_cast<std::size_t>(v)] = 0xFF;
    return marks;
}
inline constexpr auto kHighPart = SplitPart(true);
inline constexpr auto kLowPart = SplitPart(false);
inline constexpr auto kAlternating = AlternatingMarks();

BANDOUT_TARGET_AVX2 __m256i Lookup16(const std::array<std::uint8_t, 16> &table) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table.data()));
    return _mm256_broadcastsi128_si256(half);
}

// The inclusive prefix XOR of a 32-bit mask: bit j becomes the parity of bits 0 to j.
inline std::uint32_t PrefixXor(std::uint32_t m) {
    m ^= m << 1;
    m ^= m << 2;
    m ^= m << 4;
    m ^= m << 8;
    m ^= m << 16;
    return m;
}

// A byte of 0xFF for each set bit of a 32-bit mask, byte j for bit j.
BANDOUT_TARGET_AVX2 __m256i BytesOfBits(std::uint32_t mask) {
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask)),
                                               _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202,
                                                                  0x0303030303030303));
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

}  // namespace

// Thirty-two bytes (64 pixels) a step. For each alternating value, a mask of the bytes whose high
// pixel has it and one of those whose low pixel has it; the prefix XOR of the two together gives
// each byte the parity of the value's pixels before it, and with the line's parity before the
// step, the pixels of the value that take the lower code. Those lower codes differ only in the
// light pixel, 2 becoming 1, which flips both its bits.
BANDOUT_TARGET_AVX2 int SplitLightInkAvx2(const std::uint8_t *line, int n, std::uint8_t *dark, std::uint8_t *light) {
    const __m256i highPart = Lookup16(kHighPart), lowPart = Lookup16(kLowPart), alternating = Lookup16(kAlternating);
    const __m256i nibble = _mm256_set1_epi8(0x0F), lowHalf = _mm256_set1_epi16(0x0F), highHalf = _mm256_set1_epi16(0xF0);
    const __m256i highLight = _mm256_set1_epi8(static_cast<char>(0xC0)), lowLight = _mm256_set1_epi8(0x30);
    unsigned flags = 0;
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(line + i));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
        const __m256i low = _mm256_and_si256(bytes, nibble);
        __m256i entries = _mm256_or_si256(_mm256_shuffle_epi8(highPart, high), _mm256_shuffle_epi8(lowPart, low));
        // Each byte's entry: dark pixels in bits 3-0, light pixels in bits 7-4. A pair of bytes
        // (first in the low half of a 16-bit lane) makes one dark and one light output byte. Steps
        // without alternating pixels (blank paper, mostly) keep the entries and the flags as they
        // are.
        const __m256i marks =
            _mm256_or_si256(_mm256_shuffle_epi8(alternating, high), _mm256_shuffle_epi8(alternating, low));
        if (!_mm256_testz_si256(marks, marks)) {
            std::uint32_t lowerHigh = 0, lowerLow = 0;
            for (unsigned bit = 0; bit < 3; ++bit) {
                const __m256i value = _mm256_set1_epi8(static_cast<char>(kAlternatingValues[bit]));
                const auto inHigh = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, value)));
                const auto inLow = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, value)));
                const std::uint32_t parity = PrefixXor(inHigh ^ inLow);
                // The parity before each byte's high pixel; its low pixel also counts the high one.
                const std::uint32_t before = parity << 1 ^ (0u - (flags >> bit & 1u));
                lowerHigh |= inHigh & before;
                lowerLow |= inLow & (before ^ inHigh);
                flags ^= (parity >> 31) << bit;
            }
            const __m256i lower = _mm256_or_si256(_mm256_and_si256(BytesOfBits(lowerHigh), highLight),
                                                  _mm256_and_si256(BytesOfBits(lowerLow), lowLight));
            entries = _mm256_xor_si256(entries, lower);
        }
        const __m256i darkBytes = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(entries, lowHalf), 4),
                                                  _mm256_and_si256(_mm256_srli_epi16(entries, 8), lowHalf));
        const __m256i lightBytes = _mm256_or_si256(_mm256_and_si256(entries, highHalf),
                                                   _mm256_and_si256(_mm256_srli_epi16(entries, 12), lowHalf));
        // Packing works within 128-bit halves: dark 0-7, light 0-7, dark 8-15, light 8-15.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(darkBytes, lightBytes), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dark + i / 2), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(light + i / 2), _mm256_extracti128_si256(packed, 1));
    }
    return SplitFrom(line, i, n, dark, light, flags);
}
#endif

// Values 1, 3 and 5 spread their light ink over two levels: every second pixel of the same value
// gets the code one below, so a flat area of such a value prints light pixels of 2 and 1 in turn.
// Each value has its own flag, and the flags start afresh on every line so that a line's output
// does not depend on the lines before it.
int SplitLightInkPortable(const std::uint8_t *line, int n, std::uint8_t *dark, std::uint8_t *light) {
    return SplitFrom(line, 0, n, dark, light, 0);
}

namespace {

constexpr TierForm<LightSplit> kSplitForms[] = {
    {Tier::kPortable, SplitLightInkPortable},
#if defined(BANDOUT_X86_TIERS)
    {Tier::kAvx2, SplitLightInkAvx2},
#endif
};

LightSplit *const kSplit = ChooseForm<LightSplit>(kSplitForms);

}  // namespace

std::span<const TierForm<LightSplit>> SplitLightInkForms() { return kSplitForms; }

int SplitLightInk(const std::uint8_t *line, int n, std::uint8_t *dark, std::uint8_t *light) {
    return kSplit(line, n, dark, light);
}
