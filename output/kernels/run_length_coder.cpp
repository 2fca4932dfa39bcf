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
    // The same with 256-bit vectors, a piece at a time.
    int PieceWindow(const std::uint8_t *window, int left);
#endif

  private:
#if defined(BANDOUT_X86_TIERS)
    // The first steps of a wide form's window, from its masks of equal neighbours and of the bytes
    // it holds: two kinds of window are coded as the portable steps code them, which is quicker
    // there (64 singles of dense dither, copied in chunks, and a run that covers the window and
    // goes on), and their bytes taken returned; otherwise pieces are found and 0 returned.
    int StartWindow(const std::uint8_t *window, int left, std::uint64_t equal, std::uint64_t valid, WindowPieces &pieces);
    // After the pieces of a window are written (at_ past them): the literal left open before it
    // takes the bytes it gained, and the one open at its end is the last begun here (its control
    // byte at begunAt) or the carried one when it takes the whole window. Then a run that takes up a
    // good part of the window's end and goes on past it, likely long, is coded here to its end
    // rather than be the whole of the next window. Returns the bytes taken.
    int EndWindow(const WindowPieces &pieces, std::uint8_t *begunAt, const std::uint8_t *window, int left);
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

// Bit k: bytes[k] == bytes[k + 1], for 32 bytes.
BANDOUT_TARGET_AVX2 inline std::uint64_t EqualNeighboursOf33(const std::uint8_t *bytes) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + 1));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, next)));
}

BANDOUT_TARGET_AVX512VBMI2 inline __m512i Load64(const std::uint8_t *bytes) { return _mm512_loadu_si512(bytes); }
BANDOUT_TARGET_AVX512VBMI2 inline std::uint64_t LowBits(int count) {
    return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
}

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
    WindowPieces pieces;
    if (const int taken = StartWindow(window, left, equal, valid, pieces)) return taken;
    if (pieces.carried > kLargestCarriedControl) return 0;
    const std::uint64_t literal = pieces.literal, repeats = pieces.repeats, opens = pieces.opens;
    const std::uint64_t pieceStarts = pieces.pieceStarts, pieceEnds = pieces.pieceEnds;

    const __m512i index = Load64(kByteIndex.data());
    const __m512i lengths = _mm512_sub_epi8(_mm512_maskz_compress_epi8(pieceEnds, index),
                                            _mm512_maskz_compress_epi8(pieceStarts, index));  // length - 1
    const __m512i pieceCodes = _mm512_maskz_expand_epi8(pieceStarts, lengths);
    const __m512i controls = _mm512_mask_sub_epi8(pieceCodes, repeats, _mm512_setzero_si512(), pieceCodes);

    // A position gives its control byte where a repeat or a literal begins, and its own byte where
    // it is a literal byte or a repeat's value.
    const std::uint64_t marks = opens | repeats;
    const std::uint64_t data = literal | repeats;
    constexpr std::uint64_t kEven = 0x5555555555555555ull;
    const std::uint64_t keepLow = _pdep_u64(marks, kEven) | _pdep_u64(data, kEven << 1);
    const std::uint64_t keepHigh = _pdep_u64(marks >> 32, kEven) | _pdep_u64(data >> 32, kEven << 1);
    const __m512i low = _mm512_permutex2var_epi8(controls, Load64(kSideBySide[0].data()), bytes);
    const __m512i high = _mm512_permutex2var_epi8(controls, Load64(kSideBySide[1].data()), bytes);
    const int lowCount = std::popcount(keepLow);
    const int highCount = std::popcount(keepHigh);
    std::uint8_t *const before = at_;
    _mm512_mask_storeu_epi8(at_, LowBits(lowCount), _mm512_maskz_compress_epi8(keepLow, low));
    _mm512_mask_storeu_epi8(at_ + lowCount, LowBits(highCount), _mm512_maskz_compress_epi8(keepHigh, high));
    at_ += lowCount + highCount;

    // Where the last literal begun here has its control byte, when there is one.
    const std::uint64_t earlier = LowBits(63 - std::countl_zero(pieces.literalStarts));
    return EndWindow(pieces, before + std::popcount(marks & earlier) + std::popcount(data & earlier), window, left);
}

int Coder::StartWindow(const std::uint8_t *window, int left, std::uint64_t equal, std::uint64_t valid, WindowPieces &pieces) {
    if (equal == 0 && left >= kWindowReach) {
        Singles(window, kWindow);
        return kWindow;
    }
    // Bit k: byte k is the last of its token. Only whole tokens are coded here: the window ends
    // with the last token that ends in it.
    const std::uint64_t ends = ~equal & valid;
    if (ends == 0) {
        const int run = RunLength(window, 0, left, window[0]);
        Run(window[0], run);
        return run;
    }
    pieces = PiecesOf(ends, literal_ != nullptr, control_);
    return 0;
}

int Coder::EndWindow(const WindowPieces &pieces, std::uint8_t *begunAt, const std::uint8_t *window, int left) {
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

// The window's masks come from two 256-bit compares; its pieces are written one after another, a
// literal's bytes sixteen at a time, with no branch on the kind of piece.
BANDOUT_TARGET_AVX2 int Coder::PieceWindow(const std::uint8_t *line, int left) {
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
    WindowPieces pieces;
    if (const int taken = StartWindow(window, left, equal, valid, pieces)) return taken;
    if (pieces.carried > kLargestCarriedControl) return 0;
    // A piece writes its control byte (none for the literal left open, which goes on) and then its
    // bytes: a repeat's one byte, or the literal's. The chunks of a literal may run past it into
    // the next piece, which overwrites them, or into the scratch margin.
    std::uint8_t *at = at_, *begunAt = nullptr;
    for (std::uint64_t remaining = pieces.pieceStarts; remaining != 0; remaining &= remaining - 1) {
        const int start = std::countr_zero(remaining);
        const int length = std::countr_zero(pieces.pieceEnds >> start) + 1;
        const bool repeat = (pieces.repeats >> start & 1) != 0;
        const bool opens = (pieces.opens >> start & 1) != 0;
        *at = static_cast<std::uint8_t>(repeat ? 1 - length : length - 1);
        begunAt = opens ? at : begunAt;
        at += repeat || opens ? 1 : 0;
        const int bytes = repeat ? 1 : length;
        CopyChunk(at, window + start);
        for (int copied = kChunk; copied < bytes; copied += kChunk) CopyChunk(at + copied, window + start + copied);
        at += bytes;
    }
    at_ = at;
    return EndWindow(pieces, begunAt, window, left);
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
    return EncodeByWindows<&Coder::PieceWindow>(out, in, n);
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
