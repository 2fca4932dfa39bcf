// The zero-byte searches skip zero bytes whole, as many at a time as the tier's vectors hold.
#include "zero_search.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(BANDOUT_X86_TIERS)
#include <immintrin.h>
#endif

namespace {

// Blank stretches are the common case, so zero bytes are skipped eight at a time, and the first
// inked byte of a word is told by counting its zero bits. Counting from the low end of a word
// finds the first byte in memory on a little-endian machine; elsewhere the byte loops alone run.
inline constexpr bool kWordScan = std::endian::native == std::endian::little;

// The block of kSize bytes of memory (a power of two) that holds the byte at bytes: the vector
// searches load whole blocks, as a load that straddles two cache lines costs two.
template <std::uintptr_t kSize>
const std::uint8_t *BlockOf(const std::uint8_t *bytes) {
    static_assert((kSize & (kSize - 1)) == 0, "a block is a power of two bytes");
    return bytes - (reinterpret_cast<std::uintptr_t>(bytes) & (kSize - 1));
}

std::uint64_t Word(const std::uint8_t *bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether the 64 bytes at bytes are all zero.
bool ZeroBlock(const std::uint8_t *bytes) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 48));
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
    std::uint64_t any = 0;
    for (int k = 0; k < 64; k += 8) any |= Word(bytes + k);
    return any == 0;
#endif
}

// The same searches for processors with 256-bit vectors: 128 bytes a step, the rest as above.
#if defined(BANDOUT_X86_TIERS)
BANDOUT_TARGET_AVX2 inline bool ZeroBlock128(const std::uint8_t *bytes) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + 96));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    return _mm256_testz_si256(any, any) != 0;
}
#endif

}  // namespace

int FirstNonZeroBytePortable(const std::uint8_t *bytes, int from, int to) {
    if constexpr (kWordScan) {
        // Sixty-four bytes at a time over long blank stretches, then the word that holds the ink.
        for (; to - from >= 64 && ZeroBlock(bytes + from); from += 64) {
        }
        for (; to - from >= 8; from += 8) {
            if (const std::uint64_t word = Word(bytes + from); word != 0) return from + std::countr_zero(word) / 8;
        }
    }
    while (from < to && bytes[from] == 0) ++from;
    return from;
}

int LastNonZeroBytePortable(const std::uint8_t *bytes, int from, int to) {
    if constexpr (kWordScan) {
        for (; to - from >= 64 && ZeroBlock(bytes + to - 64); to -= 64) {
        }
        for (; to - from >= 8; to -= 8) {
            if (const std::uint64_t word = Word(bytes + to - 8); word != 0) return to - 1 - std::countl_zero(word) / 8;
        }
    }
    while (to > from && bytes[to - 1] == 0) --to;
    return to - 1;
}

#if defined(BANDOUT_X86_TIERS)
// Where 32 or more bytes are searched: the first 32 bytes of the range, then 32-byte blocks of
// memory (128 bytes a step over long blank stretches), and the last few bytes through one more
// load that ends with the range. The blocks overlap the first load, whose bytes are blank by then;
// no load reaches outside the range.
namespace {
BANDOUT_TARGET_AVX2 inline std::uint32_t InkedBytes32(const std::uint8_t *bytes) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}
}  // namespace

BANDOUT_TARGET_AVX2 int FirstNonZeroByteAvx2(const std::uint8_t *bytes, int from, int to) {
    if (to - from < 32) return FirstNonZeroBytePortable(bytes, from, to);
    if (const std::uint32_t inked = InkedBytes32(bytes + from); inked) return from + std::countr_zero(inked);
    const std::uint8_t *const end = bytes + to;
    // The blocks begin inside the first 32 bytes, past the range's first byte.
    const std::uint8_t *block = BlockOf<32>(bytes + from + 32);
    for (; end - block >= 128 && ZeroBlock128(block); block += 128) {
    }
    for (; end - block >= 32; block += 32)
        if (const std::uint32_t inked = InkedBytes32(block); inked)
            return static_cast<int>(block - bytes) + std::countr_zero(inked);
    if (block >= end) return to;
    // The bytes before block in the last 32 are blank already.
    const std::uint32_t inked = InkedBytes32(end - 32) >> (block - (end - 32));
    return inked ? static_cast<int>(block - bytes) + std::countr_zero(inked) : to;
}

BANDOUT_TARGET_AVX2 int LastNonZeroByteAvx2(const std::uint8_t *bytes, int from, int to) {
    if (to - from < 32) return LastNonZeroBytePortable(bytes, from, to);
    if (const std::uint32_t inked = InkedBytes32(bytes + to - 32); inked) return to - 1 - std::countl_zero(inked);
    const std::uint8_t *const begin = bytes + from;
    // Blocks end inside the last 32 bytes, before the range's end.
    const std::uint8_t *blockEnd = BlockOf<32>(bytes + to - 1);
    for (; blockEnd - begin >= 128 && ZeroBlock128(blockEnd - 128); blockEnd -= 128) {
    }
    for (; blockEnd - begin >= 32; blockEnd -= 32)
        if (const std::uint32_t inked = InkedBytes32(blockEnd - 32); inked)
            return static_cast<int>(blockEnd - bytes) - 1 - std::countl_zero(inked);
    if (blockEnd <= begin) return from - 1;
    // The bytes from blockEnd on in the first 32 are blank already.
    const std::uint32_t inked = InkedBytes32(begin) << (32 - (blockEnd - begin));
    return inked ? static_cast<int>(blockEnd - bytes) - 1 - std::countl_zero(inked) : from - 1;
}
#endif

// 512-bit vectors: 256 bytes a step over blank stretches, then 64. Every load is of a 64-byte
// block of memory, wherever the range lies (the host's line buffers are seldom aligned); the
// blocks at the range's ends are read with the bytes outside it left out.
#if defined(BANDOUT_X86_TIERS)
namespace {

BANDOUT_TARGET_AVX512BW inline std::uint64_t InkedBytes64(const std::uint8_t *bytes, std::uint64_t within = ~0ull) {
    const __m512i v = _mm512_maskz_loadu_epi8(within, bytes);
    return _mm512_test_epi8_mask(v, v);
}

BANDOUT_TARGET_AVX512BW inline bool ZeroBlock256(const std::uint8_t *bytes) {
    const __m512i a = _mm512_loadu_si512(bytes);
    const __m512i b = _mm512_loadu_si512(bytes + 64);
    const __m512i c = _mm512_loadu_si512(bytes + 128);
    const __m512i d = _mm512_loadu_si512(bytes + 192);
    // a | b | c, then that | d.
    const __m512i any = _mm512_or_si512(_mm512_ternarylogic_epi64(a, b, c, 0xFE), d);
    return _mm512_test_epi8_mask(any, any) == 0;
}

BANDOUT_TARGET_AVX512BW inline std::uint64_t LowBytes(int count) {
    return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
}

}  // namespace

BANDOUT_TARGET_AVX512BW int FirstNonZeroByteAvx512Bw(const std::uint8_t *bytes, int from, int to) {
    if (from >= to) return to;
    const std::uint8_t *const end = bytes + to;
    // The block that holds the range's first byte, and the bytes of it within the range.
    const std::uint8_t *block = BlockOf<64>(bytes + from);
    std::uint64_t within = ~std::uint64_t{0} << (bytes + from - block);
    if (end - block < 64) within &= LowBytes(static_cast<int>(end - block));
    if (const std::uint64_t inked = InkedBytes64(block, within); inked)
        return static_cast<int>(block - bytes) + std::countr_zero(inked);
    for (block += 64; end - block >= 256 && ZeroBlock256(block); block += 256) {
    }
    for (; end - block >= 64; block += 64)
        if (const std::uint64_t inked = InkedBytes64(block); inked)
            return static_cast<int>(block - bytes) + std::countr_zero(inked);
    if (block >= end) return to;
    const std::uint64_t inked = InkedBytes64(block, LowBytes(static_cast<int>(end - block)));
    return inked ? static_cast<int>(block - bytes) + std::countr_zero(inked) : to;
}

BANDOUT_TARGET_AVX512BW int LastNonZeroByteAvx512Bw(const std::uint8_t *bytes, int from, int to) {
    if (from >= to) return from - 1;
    const std::uint8_t *const begin = bytes + from;
    // The block that holds the range's last byte, and the bytes of it within the range.
    const std::uint8_t *block = BlockOf<64>(bytes + to - 1);
    std::uint64_t within = LowBytes(static_cast<int>(bytes + to - block));
    if (begin > block) within &= ~std::uint64_t{0} << (begin - block);
    if (const std::uint64_t inked = InkedBytes64(block, within); inked)
        return static_cast<int>(block - bytes) + 63 - std::countl_zero(inked);
    for (; block - begin >= 256 && ZeroBlock256(block - 256); block -= 256) {
    }
    for (; block - begin >= 64; block -= 64)
        if (const std::uint64_t inked = InkedBytes64(block - 64); inked)
            return static_cast<int>(block - 64 - bytes) + 63 - std::countl_zero(inked);
    if (block <= begin) return from - 1;
    const std::uint64_t inked = InkedBytes64(block - 64, ~std::uint64_t{0} << (64 - (block - begin)));
    return inked ? static_cast<int>(block - 64 - bytes) + 63 - std::countl_zero(inked) : from - 1;
}
#endif

namespace {

constexpr TierForm<ZeroSearch> kFirstNonZeroForms[] = {
    {Tier::kPortable, FirstNonZeroBytePortable},
#if defined(BANDOUT_X86_TIERS)
    {Tier::kAvx2, FirstNonZeroByteAvx2},
    {Tier::kAvx512Bw, FirstNonZeroByteAvx512Bw},
#endif
};
constexpr TierForm<ZeroSearch> kLastNonZeroForms[] = {
    {Tier::kPortable, LastNonZeroBytePortable},
#if defined(BANDOUT_X86_TIERS)
    {Tier::kAvx2, LastNonZeroByteAvx2},
    {Tier::kAvx512Bw, LastNonZeroByteAvx512Bw},
#endif
};

ZeroSearch *const kFirstNonZero = ChooseForm<ZeroSearch>(kFirstNonZeroForms);
ZeroSearch *const kLastNonZero = ChooseForm<ZeroSearch>(kLastNonZeroForms);

}  // namespace

std::span<const TierForm<ZeroSearch>> FirstNonZeroByteForms() { return kFirstNonZeroForms; }
std::span<const TierForm<ZeroSearch>> LastNonZeroByteForms() { return kLastNonZeroForms; }

int FirstNonZeroByte(const std::uint8_t *bytes, int from, int to) { return kFirstNonZero(bytes, from, to); }
int LastNonZeroByte(const std::uint8_t *bytes, int from, int to) { return kLastNonZero(bytes, from, to); }
