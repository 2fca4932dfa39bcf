// The vector forms of the error diffusion: the operations each form's lanes offer, and the kernel
// (diffusion_kernel.inc) compiled once per form. The portable form uses the compiler's generic
// vectors and runs anywhere; SSE2 is the x86 base; AVX2 and AVX-512 are compiled for those
// processors alone (each in a target region, so nothing of theirs runs elsewhere) and chosen at run
// time. All forms do the same 16-bit arithmetic and give the same levels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diffusion_group.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The portable Store and PackUnsigned copy lanes with memcpy, so a lane's low byte must come
// first; SplatPair, MultiplyAddPairs and PackSigned32 likewise rely on the even lane being the low
// half of a 32-bit value.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packed 16-bit rows are stored as bytes low first");

namespace render::diffusion {

namespace portable {
namespace {

using I16x8 = std::int16_t __attribute__((vector_size(16)));
using U16x8 = std::uint16_t __attribute__((vector_size(16)));
using U32x8 = std::uint32_t __attribute__((vector_size(32)));
using U8x8 = std::uint8_t __attribute__((vector_size(8)));

// Wrapping arithmetic on the unsigned lanes, as the processors' vector instructions do.
inline I16x8 Wrap(U16x8 v) { return reinterpret_cast<I16x8 &>(v); }
inline U16x8 Bits(I16x8 v) { return reinterpret_cast<U16x8 &>(v); }

// The kernel is included inside each form's namespace and picks up that form's Lanes, Half and
// Rows by name. They must therefore stand before the include, and an operation changed here must
// keep the same name and result in the x86 versions.
struct Lanes {
    using V = I16x8;
    static constexpr int kCount = 8;
    static V Zero() { return V{}; }
    // Adding a scalar to a generic vector spreads it over the lanes, so zero plus value is value
    // in all eight.
    static V Splat(std::int16_t value) { return V{} + value; }
    static V Load(const std::int16_t *from) {
        V v;
        // The copy lets from have any 16-bit alignment, as the unaligned loads of the x86 forms
        // do.
        std::memcpy(&v, from, sizeof v);
        return v;
    }
    static void Store(std::int16_t *to, V v) { std::memcpy(to, &v, sizeof v); }
    // Signed overflow is undefined, so the sum is taken on unsigned lanes: 32767 + 1 gives 0x8000,
    // which reads back as -32768, the same as the processor's 16-bit add.
    static V Add(V a, V b) { return Wrap(Bits(a) + Bits(b)); }
    static V Sub(V a, V b) { return Wrap(Bits(a) - Bits(b)); }
    static V And(V a, V b) { return a & b; }
    static V Or(V a, V b) { return a | b; }
    static V Min(V a, V b) {
        // A comparison gives a lane of all ones where it holds and 0 where it does not, so the
        // masks pick whole lanes: for a = -5 and b = 3 the mask is 0xFFFF and a is kept.
        const V less = a < b;
        return (a & less) | (b & ~less);
    }
    static V Max(V a, V b) {
        const V less = a < b;
        return (b & less) | (a & ~less);
    }
    // Copies the sign into the vacated bits and so rounds down: -5 shifted by 1 gives -3. In all
    // three shifts n must stay below 16, the width of a lane.
    template <int n> static V ShiftRight(V a) { return a >> n; }
    // Fills with zeros instead: -5 is 0xFFFB, and shifted by 1 it gives 0x7FFD, or 32765.
    template <int n> static V ShiftRightLogical(V a) { return Wrap(Bits(a) >> n); }
    template <int n> static V ShiftLeftLogical(V a) { return Wrap(Bits(a) << n); }
};

// One row of eight 16-bit lanes held as unsigned bits. Operations that need signed values, such as
// the packs and MultiplyAddPairs, cast each lane back themselves.
struct Half {
    using V = U16x8;
    // The number of eight-lane rows in one V. Part(v, i), for i below this number, gives row i as
    // a vector of the form's Half; here there is only the one.
    static constexpr int kOctets = 1;
    static V Part(V v, int) { return v; }
    static V Load(const std::uint16_t *from) {
        V v;
        std::memcpy(&v, from, sizeof v);
        return v;
    }
    static V Load(const std::int16_t *from) { return Load(reinterpret_cast<const std::uint16_t *>(from)); }
    // Writes all 16 bytes of the vector, so to must have room for 16 packed bytes, such as
    // PackUnsigned returns.
    static void Store(std::uint8_t *to, V v) { std::memcpy(to, &v, sizeof v); }
    static void StoreLowHalf(void *to, V v) { std::memcpy(to, &v, sizeof v / 2); }
    // Writes lanes 4 to 7, eight bytes; StoreLowHalf writes lanes 0 to 3.
    static void StoreHighHalf(void *to, V v) { std::memcpy(to, reinterpret_cast<const char *>(&v) + sizeof v / 2, sizeof v / 2); }
    // Writes four bytes, lanes 0 and 1.
    static void StoreLowQuarter(void *to, V v) { std::memcpy(to, &v, sizeof v / 4); }
    static V LoadBytesHigh(const std::uint8_t *from) {
        U8x8 bytes;
        std::memcpy(&bytes, from, sizeof bytes);
        // Reads exactly eight bytes and widens them before the shift, which would otherwise push
        // the bits out of an 8-bit lane: 0x80 becomes 0x8000.
        return __builtin_convertvector(bytes, V) << 8;
    }
    static V MulHiUnsigned(V a, V b) {
        // Keeps the upper 16 bits of each product. The widening to unsigned 32 bits holds even the
        // largest one: 0xFFFF * 0xFFFF is 0xFFFE0001 and gives 0xFFFE.
        return __builtin_convertvector((__builtin_convertvector(a, U32x8) * __builtin_convertvector(b, U32x8)) >> 16, V);
    }
    static V And(V a, V b) { return a & b; }
    static V Or(V a, V b) { return a | b; }
    static V Splat(std::uint16_t value) { return V{} + value; }
    // As the second operand of MultiplyAddPairs, this gives lane 2i the factor even and lane 2i +
    // 1 the factor odd, the same in each pair.
    static V SplatPair(std::uint16_t even, std::uint16_t odd) { return V{even, odd, even, odd, even, odd, even, odd}; }
    template <int n> static V ShiftRightLogical(V a) { return a >> n; }
    template <int n> static V ShiftLeftLogical(V a) { return a << n; }
    // Signed 16-bit products of neighbouring lanes added into 32 bits.
    static V MultiplyAddPairs(V a, V b) {
        std::int32_t sums[4];
        // The lanes (3, -2) times (10, 5) give 30 - 10 = 20.
        for (int i = 0; i < 4; ++i)
            sums[i] = static_cast<std::int16_t>(a[2 * i]) * static_cast<std::int16_t>(b[2 * i]) +
                      static_cast<std::int16_t>(a[2 * i + 1]) * static_cast<std::int16_t>(b[2 * i + 1]);
        // The four 32-bit sums travel in a V of eight 16-bit lanes, two lanes to a sum. Only
        // operations that read 32-bit lanes, such as PackSigned32, see them whole.
        V v;
        std::memcpy(&v, sums, sizeof v);
        return v;
    }
    // 32-bit lanes of a, then of b, to 16 bits with signed saturation.
    static V PackSigned32(V a, V b) {
        std::int32_t wide[8];
        std::memcpy(wide, &a, sizeof a);
        std::memcpy(wide + 4, &b, sizeof b);
        V v;
        // Saturation must come before the narrowing, which would otherwise wrap: 70000 becomes
        // 32767 and -40000 becomes -32768. The cast to unsigned only keeps the bits.
        for (int i = 0; i < 8; ++i) v[i] = static_cast<std::uint16_t>(std::clamp(wide[i], -32768, 32767));
        return v;
    }
    // Signed 16-bit lanes of a, then of b, to bytes with unsigned saturation.
    static V PackUnsigned(V a, V b) {
        std::uint8_t bytes[16];
        for (int i = 0; i < 8; ++i) {
            // The lane is read as signed, so 0xFFFF is -1 and gives 0, while 300 gives 255.
            bytes[i] = static_cast<std::uint8_t>(std::clamp<int>(static_cast<std::int16_t>(a[i]), 0, 255));
            bytes[i + 8] = static_cast<std::uint8_t>(std::clamp<int>(static_cast<std::int16_t>(b[i]), 0, 255));
        }
        V v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    static void Transpose(V rows[8]) {
        // The result is built aside because each new row takes a lane from all eight old ones;
        // writing in place would lose lanes still to be read. Lane c of row r ends up as lane r of
        // row c.
        V t[8];
        for (int i = 0; i < 8; ++i) t[i] = V{rows[0][i], rows[1][i], rows[2][i], rows[3][i], rows[4][i], rows[5][i], rows[6][i], rows[7][i]};
        for (int i = 0; i < 8; ++i) rows[i] = t[i];
    }
};

using Rows = Half;

#include "diffusion_kernel.inc"

}  // namespace
}  // namespace portable

// The kernel sits in an unnamed namespace, so other files reach this form only through this
// function. It is compiled on every target, with or without SSE2.
void HalftonePortable(Group &group) { portable::Halftone(group); }

#if defined(__SSE2__)

// The operations on rows of eight 16-bit lanes that work within each 128-bit half, from the
// prefix of the intrinsics (_mm, _mm256) and the suffix of whole-vector operations (si128, si256).
#define RENDER_X86_ROW_OPERATIONS(prefix, whole)                                                                   \
    static V And(V a, V b) { return prefix##_and_##whole(a, b); }                                                 \
    static V Or(V a, V b) { return prefix##_or_##whole(a, b); }                                                   \
    static V Splat(std::uint16_t value) { return prefix##_set1_epi16(static_cast<short>(value)); }                \
    static V SplatPair(std::uint16_t even, std::uint16_t odd) {                                                   \
        return prefix##_set1_epi32(static_cast<int>(std::uint32_t{odd} << 16 | even));                            \
    }                                                                                                             \
    template <int n> static V ShiftRightLogical(V a) { return prefix##_srli_epi16(a, n); }                        \
    template <int n> static V ShiftLeftLogical(V a) { return prefix##_slli_epi16(a, n); }                         \
    static V MultiplyAddPairs(V a, V b) { return prefix##_madd_epi16(a, b); }                                     \
    static V PackSigned32(V a, V b) { return prefix##_packs_epi32(a, b); }                                        \
    static V PackUnsigned(V a, V b) { return prefix##_packus_epi16(a, b); }                                       \
    static void Transpose(V rows[8]) {                                                                            \
        V t[8], u[8];                                                                                             \
        for (int i = 0; i < 4; ++i) {                                                                             \
            t[2 * i] = prefix##_unpacklo_epi16(rows[2 * i], rows[2 * i + 1]);                                     \
            t[2 * i + 1] = prefix##_unpackhi_epi16(rows[2 * i], rows[2 * i + 1]);                                 \
        }                                                                                                         \
        for (int i = 0; i < 2; ++i) {                                                                             \
            u[4 * i] = prefix##_unpacklo_epi32(t[4 * i], t[4 * i + 2]);                                           \
            u[4 * i + 1] = prefix##_unpackhi_epi32(t[4 * i], t[4 * i + 2]);                                       \
            u[4 * i + 2] = prefix##_unpacklo_epi32(t[4 * i + 1], t[4 * i + 3]);                                   \
            u[4 * i + 3] = prefix##_unpackhi_epi32(t[4 * i + 1], t[4 * i + 3]);                                   \
        }                                                                                                         \
        for (int i = 0; i < 4; ++i) {                                                                             \
            rows[2 * i] = prefix##_unpacklo_epi64(u[i], u[i + 4]);                                                \
            rows[2 * i + 1] = prefix##_unpackhi_epi64(u[i], u[i + 4]);                                            \
        }                                                                                                         \
    }

namespace {

// Eight 16-bit lanes on SSE2, for the rows of every x86 form.
struct HalfSse2 {
    using V = __m128i;
    static constexpr int kOctets = 1;
    static V Part(V v, int) { return v; }
    static V Load(const std::uint16_t *from) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(from)); }
    static V Load(const std::int16_t *from) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(from)); }
    static void Store(std::uint8_t *to, V v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(to), v); }
    static void StoreLowHalf(void *to, V v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(to), v); }
    // SSE2 offers the store of the upper eight bytes only as an operation on doubles. The cast
    // changes the type and no bits.
    static void StoreHighHalf(void *to, V v) { _mm_storeh_pd(static_cast<double *>(to), _mm_castsi128_pd(v)); }
    static void StoreLowQuarter(void *to, V v) {
        // Takes lanes 0 and 1 as one int; the copy then writes four bytes at any alignment.
        const int low = _mm_cvtsi128_si32(v);
        std::memcpy(to, &low, sizeof low);
    }
    static V LoadBytesHigh(const std::uint8_t *from) {
        // With zero as the first operand, each loaded byte lands in the upper half of its lane:
        // 0x12 becomes 0x1200, as the portable shift by 8 gives. Only eight bytes are read.
        return _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_loadl_epi64(reinterpret_cast<const __m128i *>(from)));
    }
    static V MulHiUnsigned(V a, V b) { return _mm_mulhi_epu16(a, b); }
    // The transpose interleaves three times, by 16, 32 and 64 bits. For rows a to h, t[0] starts
    // a0 b0 a1 b1, u[0] holds a0 b0 c0 d0 a1 b1 c1 d1 and u[4] the same lanes of e to h; their low
    // halves make rows[0] = a0 to h0, their high halves rows[1].
    RENDER_X86_ROW_OPERATIONS(_mm, si128)
};

}  // namespace

// The lanes of an x86 form, from the prefix of its intrinsics (_mm, _mm256, _mm512), its vector
// type, the suffix of its whole-vector operations (si128, ...) and its count of 16-bit lanes.
#define RENDER_X86_LANES(prefix, vector, whole, count)                                                             \
    struct Lanes {                                                                                                  \
        using V = vector;                                                                                           \
        static constexpr int kCount = count;                                                                        \
        static V Zero() { return prefix##_setzero_##whole(); }                                                      \
        static V Splat(std::int16_t value) { return prefix##_set1_epi16(value); }                                   \
        static V Load(const std::int16_t *from) { return prefix##_loadu_##whole(reinterpret_cast<const V *>(from)); } \
        static void Store(std::int16_t *to, V v) { prefix##_storeu_##whole(reinterpret_cast<V *>(to), v); }         \
        static V Add(V a, V b) { return prefix##_add_epi16(a, b); }                                                 \
        static V Sub(V a, V b) { return prefix##_sub_epi16(a, b); }                                                 \
        static V And(V a, V b) { return prefix##_and_##whole(a, b); }                                               \
        static V Or(V a, V b) { return prefix##_or_##whole(a, b); }                                                 \
        static V Min(V a, V b) { return prefix##_min_epi16(a, b); }                                                 \
        static V Max(V a, V b) { return prefix##_max_epi16(a, b); }                                                 \
        template <int n> static V ShiftRight(V a) { return prefix##_srai_epi16(a, n); }                             \
        template <int n> static V ShiftRightLogical(V a) { return prefix##_srli_epi16(a, n); }                      \
        template <int n> static V ShiftLeftLogical(V a) { return prefix##_slli_epi16(a, n); }                       \
    }

namespace sse2 {
namespace {

using Half = HalfSse2;
using Rows = HalfSse2;

// All the intrinsics named by the macro at this width belong to SSE2, signed 16-bit minimum and
// maximum included, so this form needs no target region.
RENDER_X86_LANES(_mm, __m128i, si128, 8);

#include "diffusion_kernel.inc"

}  // namespace
}  // namespace sse2

// Compiled only where the build already assumes SSE2, so a caller needs no check of the processor.
void HalftoneSse2(Group &group) { sse2::Halftone(group); }

#endif

#if defined(__x86_64__)

// The code of a target region is compiled for that processor only: functions defined inside it
// (the lanes and the kernel's, templates included) carry its target.
#if defined(__clang__)
#define RENDER_BEGIN_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
// avx512f brings the 512-bit loads, stores and logic, avx512bw the 16-bit arithmetic and shifts on
// them. Whoever chooses this form must have found both.
#define RENDER_BEGIN_AVX512 _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512bw\"))), apply_to = function)")
#define RENDER_END_TARGET _Pragma("clang attribute pop")
#else
// The push saves the options in force, so each begin needs its matching end; without it the rest
// of the file would be compiled for AVX2 as well.
#define RENDER_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define RENDER_BEGIN_AVX512 _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512bw\")")
#define RENDER_END_TARGET _Pragma("GCC pop_options")
#endif

namespace avx2 {
namespace {

// HalfSse2 was defined before the region and keeps the base target. Its functions can still be
// inlined into the code here, since AVX2 includes all that they use.
RENDER_BEGIN_AVX2

using Half = HalfSse2;

// Two rows of eight 16-bit lanes side by side: the operations of HalfSse2 on each half at once.
struct RowsAvx2 {
    using V = __m256i;
    static constexpr int kOctets = 2;
    // Part 0 is the lower half, which costs no instruction; another index takes the upper half.
    static __m128i Part(V v, int part) { return part == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1); }
    // Reads 16 consecutive values: the first eight become row 0, the next eight row 1.
    static V Load(const std::uint16_t *from) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from)); }
    // The 256-bit packs and unpacks stay within their 128-bit halves. So Transpose turns two
    // separate 8 by 8 blocks at once, and a pack's lower half holds lanes from the lower halves of
    // a and b, not the whole of a.
    RENDER_X86_ROW_OPERATIONS(_mm256, si256)
};
using Rows = RowsAvx2;

// Sixteen lanes, as many as two rows hold. Each operation works lane by lane, so the width does
// not change a lane's result.
RENDER_X86_LANES(_mm256, __m256i, si256, 16);

#include "diffusion_kernel.inc"

// Closes the region before the entry function below, which is thereby compiled for the base
// target.
RENDER_END_TARGET

}  // namespace
}  // namespace avx2

// Call it only after finding AVX2 on the processor: nothing here checks, and the kernel it enters
// uses those instructions at once.
void HalftoneAvx2(Group &group) { avx2::Halftone(group); }

namespace avx512 {
namespace {

// AVX-512F includes AVX2, so code in this region may also use RowsAvx2, which was compiled for the
// narrower target.
RENDER_BEGIN_AVX512

using Half = HalfSse2;
using Rows = avx2::RowsAvx2;

// Only the lanes widen to 32 here; Rows stays at two rows of eight, so kCount is twice the number
// of 16-bit lanes in a Rows vector.
RENDER_X86_LANES(_mm512, __m512i, si512, 32);

#include "diffusion_kernel.inc"

RENDER_END_TARGET

}  // namespace
}  // namespace avx512

// Needs both avx512f and avx512bw on the processor, which the caller must have established.
void HalftoneAvx512(Group &group) { avx512::Halftone(group); }

#endif

}  // namespace render::diffusion
