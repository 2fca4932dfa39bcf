// The line coder: one forward pass over the inked bytes, written straight into the block buffer.
#include "run_length_coder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(BANDOUT_X86_TIERS)
#include <immintrin.h>
#endif

namespace {

inline constexpr std::uint8_t kFullZeroRun[2] = {0x81, 0x00};

}  // namespace

std::size_t EncodeZeroRun(std::uint8_t *out, int n) {
    if (n < 1) return 0;
    std::uint8_t *at = out;
    for (; n > kMaxRunLength; n -= kMaxRunLength) {
        *at++ = kFullZeroRun[0];
        *at++ = kFullZeroRun[1];
    }
    // A single zero becomes a one-byte literal (00 00), two to 128 a repeat (FF down to 81).
    *at++ = static_cast<std::uint8_t>(1 - n);
    *at++ = 0x00;
    return static_cast<std::size_t>(at - out);
}

namespace {

// The coder looks at 64 bytes at a time through a mask of the places where a byte equals the one
// after it: runs are the stretches of set bits, singles the bytes between them, and both are read
// off the mask with bit counts instead of being compared byte by byte.
inline constexpr int kWindow = 64;

// Bit k: in[k] == in[k + 1]. Needs 65 readable bytes.
std::uint64_t EqualNeighboursOf65(const std::uint8_t *in) {
#if defined(__SSE2__)
    std::uint64_t mask = 0;
    for (int part = 0; part < kWindow; part += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + part));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + part + 1));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
        mask |= static_cast<std::uint64_t>(bits) << part;
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int k = 0; k < kWindow; ++k) mask |= static_cast<std::uint64_t>(in[k] == in[k + 1]) << k;
    return mask;
#endif
}

// How many bytes from from on equal c, the byte at from: eight at a time on a little-endian
// machine, where the low end of a word is its first byte in memory.
int RunLength(const std::uint8_t *in, int from, int n, std::uint8_t c) {
    int i = from + 1;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t pattern = 0x0101010101010101ull * c;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, in + i, sizeof word);
            if (const std::uint64_t differ = word ^ pattern; differ) return i + std::countr_zero(differ) / 8 - from;
        }
    }
    while (i < n && in[i] == c) ++i;
    return i - from;
}

// Literal bytes move sixteen at a time: a short literal, the usual one on text, takes one load and
// one store whatever its length. The store may run past the literal into the coder's scratch
// margin, and the load past it into the window's read-ahead.
inline constexpr int kChunk = 16;
static_assert(kChunk <= static_cast<int>(kCodeSlack), "a chunk written at the code's end stays in the margin");

inline void CopyChunk(std::uint8_t *to, const std::uint8_t *from) { std::memcpy(to, from, kChunk); }

#if defined(BANDOUT_X86_TIERS)
struct WindowPieces;
#endif

// The code has two pieces of state: whether a literal is open and where its control byte stands.
// A single byte joins the open literal until it holds 128 bytes. A pair joins it only while it
// holds at most 125 bytes; later, the pair starts a literal of its own (01 c c), so a pair is never
// split across two literals and never closes one. A run of three or more closes the literal and
// goes out as repeats of at most 128; a pair met with no literal open is a repeat (FF c).
class Coder {
  public:
    explicit Coder(std::uint8_t *out) : at_(out) {}

    // count bytes (1 or more), each differing from its neighbours; bytes holds kChunk - 1
    // readable bytes past them.
    void Singles(const std::uint8_t *bytes, int count) {
        const bool open = literal_ != nullptr;
        const int held = open ? static_cast<int>(control_) + 1 : 0;
        if (count > kChunk || held + count > kMaxRunLength) [[unlikely]] {
            LongSingles(bytes, count);
            return;
        }
        std::uint8_t *control = open ? literal_ : at_;
        at_ += open ? 0 : 1;
        CopyChunk(at_, bytes);
        at_ += count;
        control_ = static_cast<unsigned>(held + count - 1);
        *control = static_cast<std::uint8_t>(control_);
        literal_ = control_ == 0x7F ? nullptr : control;
    }

    // A run of run bytes c (2 or more).
    void Run(std::uint8_t c, int run) {
        if (run > kMaxRunLength) [[unlikely]] {
            LongRun(c, run);
            return;
        }
        // A pair with a literal open joins it, or opens a literal of its own when it is full;
        // anything else is a repeat (1 - run, c) that closes the literal.
        const bool pair = run == 2 && literal_ != nullptr;
        const bool fresh = pair && control_ >= 125;
        const std::uint8_t first = !pair ? static_cast<std::uint8_t>(1 - run) : fresh ? std::uint8_t{0x01} : c;
        const std::uint32_t bytes = first | static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(c) << 16;
        std::memcpy(at_, &bytes, sizeof bytes);
        literal_ = !pair ? nullptr : fresh ? at_ : literal_;
        control_ = !pair ? control_ : fresh ? 0x01u : control_ + 2;
        // The joined literal's control byte is rewritten; a repeat stores it into the scratch
        // margin past its two bytes instead.
        *(pair ? literal_ : at_ + 3) = static_cast<std::uint8_t>(control_);
        at_ += fresh ? 3 : 2;
    }

    std::uint8_t *End() const { return at_; }

#if defined(BANDOUT_X86_TIERS)
    // Codes the whole tokens of the 64-byte window at window, of a line with left bytes from
    // there on, or a run that covers the window to its end; returns the bytes taken, or 0 when the
    // portable steps must code the window.
    int CompressWindow(const std::uint8_t *window, int left);
    // The same with 256-bit vectors and byte shuffles.
    int ShuffleWindow(const std::uint8_t *window, int left);
#endif

  private:
#if defined(BANDOUT_X86_TIERS)
    // The first steps of a wide form's window, from its masks of equal neighbours and of the bytes
    // it holds: two kinds of window are coded as the portable steps code them, which is quicker
    // there (64 singles of dense dither, copied in chunks, and a run that covers the window and
    // goes on), and their bytes taken returned; otherwise 0, with the ends of the window's whole
    // tokens.
    [[gnu::always_inline]] int StartWindow(const std::uint8_t *window, int left, std::uint64_t equal, std::uint64_t valid,
                                           std::uint64_t &ends);
    // After the pieces of a window are written (at_ past them): the literal left open before it
    // takes the bytes it gained, and the one open at its end is the last begun here (its control
    // byte at begunAt) or the carried one when it takes the whole window. Then a run that takes up a
    // good part of the window's end and goes on past it, likely long, is coded here to its end
    // rather than be the whole of the next window. Returns the bytes taken.
    [[gnu::always_inline]] int EndWindow(const WindowPieces &pieces, std::uint8_t *begunAt, const std::uint8_t *window, int left);
#endif

    void LongSingles(const std::uint8_t *bytes, int count) {
        while (count > 0) {
            int held = 0;
            if (literal_)
                held = static_cast<int>(control_) + 1;
            else
                literal_ = at_++;
            const int take = std::min(count, kMaxRunLength - held);
            for (int copied = 0; copied < take; copied += kChunk) CopyChunk(at_ + copied, bytes + copied);
            at_ += take;
            bytes += take;
            count -= take;
            control_ = static_cast<unsigned>(held + take - 1);
            *literal_ = static_cast<std::uint8_t>(control_);
            if (control_ == 0x7F) literal_ = nullptr;
        }
    }

    void LongRun(std::uint8_t c, int run) {
        literal_ = nullptr;
        for (; run > kMaxRunLength; run -= kMaxRunLength) {
            *at_++ = 0x81;
            *at_++ = c;
        }
        // What is left is two or more bytes, or one that opens a literal.
        if (run >= 2) {
            *at_++ = static_cast<std::uint8_t>(1 - run);
            *at_++ = c;
        } else if (run == 1) {
            literal_ = at_;
            control_ = 0;
            *at_++ = 0x00;
            *at_++ = c;
        }
    }

    std::uint8_t *at_;
    std::uint8_t *literal_ = nullptr;  // the open literal's control byte; null when none is open
    // That control byte's value, kept in a register as well as in the output: the output may
    // alias the input as far as the compiler knows, so reading it back would cost a load.
    unsigned control_ = 0;
};

// A window is read directly from the line when the line goes on for the mask's one byte and the
// literal chunks' read-ahead past it; the line's last bytes are read from a zero-padded copy.
inline constexpr int kWindowReach = kWindow + kChunk;

// Codes the tokens that begin in the 64-byte window at in + i, the last one to its end even when
// it reaches past the window; returns the bytes taken.
int CodeWindow(Coder &coder, const std::uint8_t *in, int i, int n) {
    const int left = n - i;
    const std::uint8_t *window = in + i;
    std::uint8_t tail[kWindowReach];
    std::uint64_t equal;
    if (left >= kWindowReach) {
        equal = EqualNeighboursOf65(window);
    } else {
        std::memset(tail, 0, sizeof tail);
        std::memcpy(tail, window, static_cast<std::size_t>(left));
        window = tail;
        // Pairs that reach past the line's end are clear, so the last byte ends its token.
        equal = EqualNeighboursOf65(tail);
        if (left - 1 < kWindow) equal &= (std::uint64_t{1} << (left - 1)) - 1;
    }
    const int windowEnd = std::min(kWindow, left);
    int k = 0;
    while (k < kWindow) {
        const std::uint64_t ahead = equal >> k;
        if (ahead == 0) {
            // No run begins before the window ends: singles up to it, or to the line's end.
            if (k < windowEnd) coder.Singles(window + k, windowEnd - k);
            return windowEnd;
        }
        const int singles = std::countr_zero(ahead);
        if (singles > 0) coder.Singles(window + k, singles);
        k += singles;
        // A run starts at i + k; its equal pairs are the set bits from k on.
        const int pairs = std::countr_one(equal >> k);
        const std::uint8_t c = window[k];
        const int run = k + pairs < kWindow ? pairs + 1 : RunLength(in, i + k, n, c);
        coder.Run(c, run);
        k += run;
    }
    return k;
}

}  // namespace

std::size_t EncodeBytesPortable(std::uint8_t *out, const std::uint8_t *in, int n) {
    Coder coder(out);
    for (int i = 0; i < n;) i += CodeWindow(coder, in, i, n);
    return static_cast<std::size_t>(coder.End() - out);
}

#if defined(BANDOUT_X86_TIERS)
namespace {

constexpr auto kByteIndex = [] {
    std::array<std::uint8_t, 64> index{};
    for (std::size_t k = 0; k < index.size(); ++k) index[k] = static_cast<std::uint8_t>(k);
    return index;
}();

// Picks for a two-table byte permute that lays the control bytes (first table) and the data bytes
// (second) of positions 0 to 31, and of 32 to 63, side by side: control k, data k, control k + 1...
constexpr auto kSideBySide = [] {
    std::array<std::array<std::uint8_t, 64>, 2> picks{};
    for (std::size_t half = 0; half < 2; ++half) {
        for (std::size_t j = 0; j < 32; ++j) {
            picks[half][2 * j] = static_cast<std::uint8_t>(32 * half + j);
            picks[half][2 * j + 1] = static_cast<std::uint8_t>(64 + 32 * half + j);
        }
    }
    return picks;
}();

// The bytes of an unfinished run at a window's end from which the run is coded along with it.
inline constexpr int kLongRunAhead = 16;

// The pieces of a window's whole tokens: a piece is a repeat, or a literal that takes a stretch of
// singles and of the pairs that join them as one. Bit k of each mask stands for byte k.
struct WindowPieces {
    int top;                      // the last byte of the last whole token
    std::uint64_t literal;        // bytes that go into literals
    std::uint64_t repeats;        // the first byte of each repeat
    std::uint64_t literalStarts;  // the first byte of each literal's stretch
    std::uint64_t continued;      // bit 0 when the literal left open before the window goes on
    std::uint64_t opens;          // where a literal begun in the window starts
    std::uint64_t pieceStarts, pieceEnds;
    // The control byte of the literal left open, with the bytes it gains here; 0 when none is open
    // (its value is then never used).
    unsigned carried;
};

// ends: bit k where byte k is the last of its token, not 0; open: whether a literal is open before
// the window, with the control byte control.
inline WindowPieces PiecesOf(std::uint64_t ends, bool open, unsigned control) {
    WindowPieces pieces{};
    pieces.top = 63 - std::countl_zero(ends);
    const std::uint64_t within = ~std::uint64_t{0} >> (63 - pieces.top);

    const std::uint64_t starts = (ends << 1 | 1) & within;
    const std::uint64_t singles = starts & ends;
    const std::uint64_t runStarts = starts & ~ends;
    const std::uint64_t pairStarts = runStarts & ends >> 1;
    const std::uint64_t pairBytes = pairStarts | pairStarts << 1;
    // A pair joins a literal when the token before it is a single or a pair that joined one: each
    // stretch of pairs that follows a single (or the literal left open) is taken whole by a carry
    // that runs through it.
    const std::uint64_t seeds = pairBytes & (singles << 1 | (open ? 1 : 0));
    const std::uint64_t joined = pairBytes & ~(pairBytes + seeds);
    pieces.literal = singles | joined;
    pieces.repeats = runStarts & ~joined;
    pieces.literalStarts = pieces.literal & ~(pieces.literal << 1);
    const std::uint64_t literalEnds = pieces.literal & ~(pieces.literal >> 1);
    pieces.continued = pieces.literal & (open ? 1 : 0);
    pieces.opens = pieces.literalStarts & ~pieces.continued;
    const unsigned firstLength = static_cast<unsigned>(std::countr_zero(literalEnds)) + 1;
    pieces.carried = (open ? control : 0u) + (pieces.continued ? firstLength : 0u);
    // A literal's tokens are taken as one piece, so that every piece is a repeat or a literal whose
    // control byte follows from its length: 1 - length for a repeat, length - 1 for a literal.
    pieces.pieceStarts = pieces.repeats | pieces.literalStarts;
    pieces.pieceEnds = (ends & ~pieces.literal) | literalEnds;
    return pieces;
}

// A literal begun in a window holds at most 64 bytes; the one left open may take at most this
// control byte here, past which the rules for full literals come in and the portable steps code
// the window.
inline constexpr unsigned kLargestCarriedControl = 126;

// The count low bits set; all 64 from a count of 64 up, or of -1.
BANDOUT_TARGET_AVX2 inline std::uint64_t LowBits(int count) {
    return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
}

// The window's code is its control bytes and its own bytes laid side by side (control k, byte k,
// control k + 1...) with some taken out: a position keeps its control byte where a repeat or a
// literal begins, and its own byte where it is a literal byte or a repeat's value.
struct SideBySideKeep {
    std::uint64_t marks, data;  // by position: control byte kept, own byte kept
    std::uint64_t low, high;    // by side-by-side byte, of positions 0 to 31 and 32 to 63
};

BANDOUT_TARGET_AVX2 inline SideBySideKeep KeepOf(const WindowPieces &pieces) {
    SideBySideKeep keep{};
    keep.marks = pieces.opens | pieces.repeats;
    keep.data = pieces.literal | pieces.repeats;
    constexpr std::uint64_t kEven = 0x5555555555555555ull;
    keep.low = _pdep_u64(keep.marks, kEven) | _pdep_u64(keep.data, kEven << 1);
    keep.high = _pdep_u64(keep.marks >> 32, kEven) | _pdep_u64(keep.data >> 32, kEven << 1);
    return keep;
}

// Where the control byte of the last literal begun in the window lands, its code starting at
// before; meaningful only when one is begun there.
BANDOUT_TARGET_AVX2 inline std::uint8_t *LastBegunAt(std::uint8_t *before, const WindowPieces &pieces, const SideBySideKeep &keep) {
    const std::uint64_t earlier = LowBits(63 - std::countl_zero(pieces.literalStarts));
    return before + std::popcount(keep.marks & earlier) + std::popcount(keep.data & earlier);
}

// For each byte mask, the places of its set bits in order: the picks of a byte shuffle that keeps
// those bytes of eight.
constexpr auto kKeptPicks = [] {
    std::array<std::uint64_t, 256> picks{};
    for (unsigned mask = 0; mask < 256; ++mask)
        for (unsigned bit = 0, kept = 0; bit < 8; ++bit)
            if (mask >> bit & 1) picks[mask] |= std::uint64_t{bit} << (8 * kept++);
    return picks;
}();

BANDOUT_TARGET_AVX2 inline __m256i Load32(const std::uint8_t *bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
}

// Byte k: 0xFF where bit k of bits is set, else 0.
BANDOUT_TARGET_AVX2 inline __m256i BytesOfBits(std::uint32_t bits) {
    const __m256i byteOfBit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bitOfByte = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), byteOfBit);
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bitOfByte), bitOfByte);
}

// The place of each of 32 bytes, from first on.
BANDOUT_TARGET_AVX2 inline __m256i PlacesFrom(int first) {
    return _mm256_add_epi8(_mm256_set1_epi8(static_cast<char>(first)),
                           _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                            23, 24, 25, 26, 27, 28, 29, 30, 31));
}

inline constexpr char kNoEnd = 127;  // past every place of a window

// Byte k: byte k + kShift of bytes, then of later.
template <int kShift>
BANDOUT_TARGET_AVX2 inline __m256i Ahead(__m256i bytes, __m256i later) {
    const __m256i upper = _mm256_permute2x128_si256(bytes, later, 0x21);  // bytes 16 on
    if constexpr (kShift == 16) return upper;
    else return _mm256_alignr_epi8(upper, bytes, kShift);
}

// For the 32 places from first on, with ends marking places of a window: the nearest marked place
// at or after each, or what later holds for the places after them. A minimum over the places
// ahead, taken in steps that double.
BANDOUT_TARGET_AVX2 inline __m256i NearestAtOrAfter(std::uint32_t ends, int first, __m256i later) {
    __m256i nearest = _mm256_blendv_epi8(_mm256_set1_epi8(kNoEnd), PlacesFrom(first), BytesOfBits(ends));
    nearest = _mm256_min_epu8(nearest, Ahead<1>(nearest, later));
    nearest = _mm256_min_epu8(nearest, Ahead<2>(nearest, later));
    nearest = _mm256_min_epu8(nearest, Ahead<4>(nearest, later));
    nearest = _mm256_min_epu8(nearest, Ahead<8>(nearest, later));
    nearest = _mm256_min_epu8(nearest, Ahead<16>(nearest, later));
    return _mm256_min_epu8(nearest, later);
}

// Where a piece begins among the 32 places from first on: length - 1 for a literal, 1 - length for
// a repeat, from the nearest end of a piece.
BANDOUT_TARGET_AVX2 inline __m256i ControlsOf(__m256i ends, int first, std::uint32_t repeats) {
    const __m256i literal = _mm256_sub_epi8(ends, PlacesFrom(first));
    const __m256i negate = BytesOfBits(repeats);
    return _mm256_sub_epi8(_mm256_xor_si256(literal, negate), negate);
}

// Stores the bytes of 32 that keep marks, in order, at at. Up to eight bytes past their end may
// change. Each eight go to a place of their own, found from the bits before them, so that no store
// waits for the one before.
BANDOUT_TARGET_AVX2 inline void StoreKept(std::uint8_t *at, __m256i bytes, std::uint32_t keep) {
    constexpr std::uint64_t kSecondEight = 0x0808080808080808ull;
    for (int half = 0; half < 2; ++half) {
        const __m128i lane = half == 0 ? _mm256_castsi256_si128(bytes) : _mm256_extracti128_si256(bytes, 1);
        const unsigned first = keep >> (16 * half) & 0xFF, second = keep >> (16 * half + 8) & 0xFF;
        const __m128i picks = _mm_set_epi64x(static_cast<long long>(kKeptPicks[second] + kSecondEight),
                                             static_cast<long long>(kKeptPicks[first]));
        const __m128i kept = _mm_shuffle_epi8(lane, picks);
        std::uint8_t *const to = at + std::popcount(keep & ((1u << (16 * half)) - 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(to), kept);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(to + std::popcount(first)), _mm_srli_si128(kept, 8));
    }
}

// 32 control bytes and 32 of the window's bytes side by side, in order, at at, as keep keeps them;
// returns their end.
BANDOUT_TARGET_AVX2 inline std::uint8_t *StoreSideBySide(std::uint8_t *at, __m256i controls, __m256i bytes, std::uint64_t keep) {
    const __m256i low = _mm256_unpacklo_epi8(controls, bytes), high = _mm256_unpackhi_epi8(controls, bytes);
    const auto firstKeep = static_cast<std::uint32_t>(keep);
    StoreKept(at, _mm256_permute2x128_si256(low, high, 0x20), firstKeep);
    StoreKept(at + std::popcount(firstKeep), _mm256_permute2x128_si256(low, high, 0x31), static_cast<std::uint32_t>(keep >> 32));
    return at + std::popcount(keep);
}

// Bit k: bytes[k] == bytes[k + 1], for 32 bytes.
BANDOUT_TARGET_AVX2 inline std::uint64_t EqualNeighboursOf33(const std::uint8_t *bytes) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + 1));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, next)));
}

BANDOUT_TARGET_AVX512VBMI2 inline __m512i Load64(const std::uint8_t *bytes) { return _mm512_loadu_si512(bytes); }

}  // namespace

// The window's tokens are told apart with bit operations on its masks; the control bytes of all of
// them are worked out at once from compressed lists of where tokens and literals begin and end; and
// the code comes out of two byte compresses of control and data bytes laid side by side.
BANDOUT_TARGET_AVX512VBMI2 int Coder::CompressWindow(const std::uint8_t *window, int left) {
    const std::uint64_t valid = LowBits(std::min(left, kWindow));
    // Pair k compares bytes k and k + 1; a pair that reaches past the line's end is left clear.
    const std::uint64_t comparable = LowBits(std::min(left, kWindow + 1) - 1);
    __m512i bytes, next;
    if (left > kWindow) {
        bytes = Load64(window);
        next = Load64(window + 1);
    } else {
        bytes = _mm512_maskz_loadu_epi8(valid, window);
        next = _mm512_maskz_loadu_epi8(comparable, window + 1);
    }
    const std::uint64_t equal = _mm512_cmpeq_epi8_mask(bytes, next) & comparable;
    std::uint64_t ends = 0;
    if (const int taken = StartWindow(window, left, equal, valid, ends)) return taken;
    const WindowPieces pieces = PiecesOf(ends, literal_ != nullptr, control_);
    if (pieces.carried > kLargestCarriedControl) return 0;
    const std::uint64_t repeats = pieces.repeats, pieceStarts = pieces.pieceStarts, pieceEnds = pieces.pieceEnds;

    const __m512i index = Load64(kByteIndex.data());
    const __m512i lengths = _mm512_sub_epi8(_mm512_maskz_compress_epi8(pieceEnds, index),
                                            _mm512_maskz_compress_epi8(pieceStarts, index));  // length - 1
    const __m512i pieceCodes = _mm512_maskz_expand_epi8(pieceStarts, lengths);
    const __m512i controls = _mm512_mask_sub_epi8(pieceCodes, repeats, _mm512_setzero_si512(), pieceCodes);

    const SideBySideKeep keep = KeepOf(pieces);
    const std::uint64_t keepLow = keep.low, keepHigh = keep.high;
    const __m512i low = _mm512_permutex2var_epi8(controls, Load64(kSideBySide[0].data()), bytes);
    const __m512i high = _mm512_permutex2var_epi8(controls, Load64(kSideBySide[1].data()), bytes);
    const int lowCount = std::popcount(keepLow);
    const int highCount = std::popcount(keepHigh);
    std::uint8_t *const before = at_;
    _mm512_mask_storeu_epi8(at_, LowBits(lowCount), _mm512_maskz_compress_epi8(keepLow, low));
    _mm512_mask_storeu_epi8(at_ + lowCount, LowBits(highCount), _mm512_maskz_compress_epi8(keepHigh, high));
    at_ += lowCount + highCount;

    return EndWindow(pieces, LastBegunAt(before, pieces, keep), window, left);
}

inline int Coder::StartWindow(const std::uint8_t *window, int left, std::uint64_t equal, std::uint64_t valid, std::uint64_t &ends) {
    if (equal == 0 && left >= kWindowReach) {
        Singles(window, kWindow);
        return kWindow;
    }
    // Bit k: byte k is the last of its token. Only whole tokens are coded here: the window ends
    // with the last token that ends in it.
    ends = ~equal & valid;
    if (ends == 0) {
        const int run = RunLength(window, 0, left, window[0]);
        Run(window[0], run);
        return run;
    }
    return 0;
}

inline int Coder::EndWindow(const WindowPieces &pieces, std::uint8_t *begunAt, const std::uint8_t *window, int left) {
    // The control byte of the literal left open keeps its value when it gains nothing; with none
    // open the byte goes to scratch. Written whichever the case, so that no branch hangs on it.
    std::uint8_t scratch;
    *(literal_ ? literal_ : &scratch) = static_cast<std::uint8_t>(pieces.carried);
    const int top = pieces.top;
    const bool endsOpen = (pieces.literal >> top & 1) != 0;
    const int last = 63 - std::countl_zero(pieces.literalStarts);
    const bool begun = endsOpen && (last != 0 || !pieces.continued);
    literal_ = begun ? begunAt : endsOpen ? literal_ : nullptr;
    control_ = begun ? static_cast<unsigned>(top - last) : pieces.carried;
    int taken = top + 1;
    if (kWindow - taken >= kLongRunAhead && left > kWindow) {
        const std::uint8_t c = window[taken];
        const int run = RunLength(window, taken, left, c);
        Run(c, run);
        taken += run;
    }
    return taken;
}

// The window's masks come from two 256-bit compares, its control bytes from a minimum over the ends
// of its pieces, and its code from byte shuffles of control and data bytes laid side by side,
// eight bytes at a time.
BANDOUT_TARGET_AVX2 int Coder::ShuffleWindow(const std::uint8_t *line, int left) {
    // The line's last bytes are read from a zero-padded copy, as in the portable steps.
    std::uint8_t tail[kWindowReach];
    const std::uint8_t *window = line;
    if (left < kWindowReach) {
        std::memset(tail, 0, sizeof tail);
        std::memcpy(tail, line, static_cast<std::size_t>(left));
        window = tail;
    }
    const std::uint64_t all = ~std::uint64_t{0};
    const std::uint64_t valid = left >= kWindow ? all : (std::uint64_t{1} << left) - 1;
    // Pair k compares bytes k and k + 1; a pair that reaches past the line's end is left clear.
    const std::uint64_t comparable = left > kWindow ? all : (std::uint64_t{1} << (left - 1)) - 1;
    const std::uint64_t equal = (EqualNeighboursOf33(window) | EqualNeighboursOf33(window + 32) << 32) & comparable;
    std::uint64_t ends = 0;
    if (const int taken = StartWindow(window, left, equal, valid, ends)) return taken;
    const WindowPieces pieces = PiecesOf(ends, literal_ != nullptr, control_);
    if (pieces.carried > kLargestCarriedControl) return 0;
    // The control byte of each piece, in the place where the piece begins: its length runs to the
    // nearest end of a piece at or after it.
    const __m256i secondEnds = NearestAtOrAfter(static_cast<std::uint32_t>(pieces.pieceEnds >> 32), 32, _mm256_set1_epi8(kNoEnd));
    const __m256i firstEnds = NearestAtOrAfter(static_cast<std::uint32_t>(pieces.pieceEnds), 0, secondEnds);
    const SideBySideKeep keep = KeepOf(pieces);
    std::uint8_t *const before = at_;
    std::uint8_t *const middle =
        StoreSideBySide(before, ControlsOf(firstEnds, 0, static_cast<std::uint32_t>(pieces.repeats)), Load32(window), keep.low);
    at_ = StoreSideBySide(middle, ControlsOf(secondEnds, 32, static_cast<std::uint32_t>(pieces.repeats >> 32)), Load32(window + 32),
                          keep.high);
    return EndWindow(pieces, LastBegunAt(before, pieces, keep), window, left);
}

namespace {

// The coder of a line with a wide form's window: where that form leaves a window to the portable
// steps, they code it, on a copy so that the compiler can keep this coder's state in registers.
// Inlined into each form, whose target it then takes.
template <int (Coder::*kWindow)(const std::uint8_t *, int)>
[[gnu::always_inline]] inline std::size_t EncodeByWindows(std::uint8_t *out, const std::uint8_t *in, int n) {
    Coder coder(out);
    for (int i = 0; i < n;) {
        int taken = (coder.*kWindow)(in + i, n - i);
        if (taken == 0) [[unlikely]] {
            Coder portable = coder;
            taken = CodeWindow(portable, in, i, n);
            coder = portable;
        }
        i += taken;
    }
    return static_cast<std::size_t>(coder.End() - out);
}

}  // namespace

BANDOUT_TARGET_AVX2 std::size_t EncodeBytesAvx2(std::uint8_t *out, const std::uint8_t *in, int n) {
    return EncodeByWindows<&Coder::ShuffleWindow>(out, in, n);
}

BANDOUT_TARGET_AVX512VBMI2 std::size_t EncodeBytesAvx512Vbmi2(std::uint8_t *out, const std::uint8_t *in, int n) {
    return EncodeByWindows<&Coder::CompressWindow>(out, in, n);
}
#endif

namespace {

constexpr TierForm<ByteCoder> kEncodeBytesForms[] = {
    {Tier::kPortable, EncodeBytesPortable},
#if defined(BANDOUT_X86_TIERS)
    {Tier::kAvx2, EncodeBytesAvx2},
    {Tier::kAvx512Vbmi2, EncodeBytesAvx512Vbmi2},
#endif
};

ByteCoder *const kEncodeBytes = ChooseForm<ByteCoder>(kEncodeBytesForms);

}  // namespace

std::span<const TierForm<ByteCoder>> EncodeBytesForms() { return kEncodeBytesForms; }

std::size_t EncodeBytes(std::uint8_t *out, const std::uint8_t *in, int n) { return kEncodeBytes(out, in, n); }
