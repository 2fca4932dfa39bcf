// The light-ink split, a byte at a time through a table, or 32 bytes at a time through nibble
// lookups and a prefix XOR of the alternation flags.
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

// The nibble lookups of SplitPart and AlternatingBits (light_split.h).
inline constexpr auto kHighPart = SplitPart(true);
inline constexpr auto kLowPart = SplitPart(false);
inline constexpr auto kAlternatingBits = AlternatingBits();

BANDOUT_TARGET_AVX2 __m256i Lookup16(const std::array<std::uint8_t, 16> &table) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table.data()));
    return _mm256_broadcastsi128_si256(half);
}

// The inclusive prefix XOR of 32 bytes: byte j becomes the XOR of bytes 0 to j. Byte shifts work
// within 128-bit halves, so the low half's total is then carried into the high half.
BANDOUT_TARGET_AVX2 __m256i PrefixXor(__m256i x) {
    x = _mm256_xor_si256(x, _mm256_slli_si256(x, 1));
    x = _mm256_xor_si256(x, _mm256_slli_si256(x, 2));
    x = _mm256_xor_si256(x, _mm256_slli_si256(x, 4));
    x = _mm256_xor_si256(x, _mm256_slli_si256(x, 8));
    // Byte 15 of the low half, to every byte of the high half only.
    const __m256i lowTotal = _mm256_shuffle_epi8(_mm256_permute2x128_si256(x, x, 0x08), _mm256_set1_epi8(15));
    return _mm256_xor_si256(x, lowTotal);
}

}  // namespace

// Thirty-two bytes (64 pixels) a step. Each byte gets the flags its two pixels flip, one bit per
// alternating value; a prefix XOR over the bytes, with the flags before the step, gives the flags
// before each byte, and a pixel whose value's flag is set takes the lower code. Those lower codes
// differ only in the light pixel, 2 becoming 1, which flips both its bits.
BANDOUT_TARGET_AVX2 int SplitLightInkAvx2(const std::uint8_t *line, int n, std::uint8_t *dark, std::uint8_t *light) {
    const __m256i highPart = Lookup16(kHighPart), lowPart = Lookup16(kLowPart), bits = Lookup16(kAlternatingBits);
    const __m256i nibble = _mm256_set1_epi8(0x0F), lowHalf = _mm256_set1_epi16(0x0F), highHalf = _mm256_set1_epi16(0xF0);
    const __m256i highLight = _mm256_set1_epi8(static_cast<char>(0xC0)), lowLight = _mm256_set1_epi8(0x30);
    const __m256i zero = _mm256_setzero_si256();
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
        const __m256i highBits = _mm256_shuffle_epi8(bits, high), lowBits = _mm256_shuffle_epi8(bits, low);
        const __m256i marks = _mm256_or_si256(highBits, lowBits);
        if (!_mm256_testz_si256(marks, marks)) {
            const __m256i flips = _mm256_xor_si256(highBits, lowBits);
            const __m256i after = PrefixXor(flips);
            // The flags before each byte's high pixel; its low pixel also counts the high one.
            const __m256i before =
                _mm256_xor_si256(_mm256_xor_si256(after, flips), _mm256_set1_epi8(static_cast<char>(flags)));
            const __m256i highKept = _mm256_cmpeq_epi8(_mm256_and_si256(before, highBits), zero);
            const __m256i lowKept = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_xor_si256(before, highBits), lowBits), zero);
            entries = _mm256_xor_si256(entries, _mm256_or_si256(_mm256_andnot_si256(highKept, highLight),
                                                                _mm256_andnot_si256(lowKept, lowLight)));
            flags ^= static_cast<unsigned>(_mm256_extract_epi8(after, 31));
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
