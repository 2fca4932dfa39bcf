// The line coder: one forward pass over the inked bytes, written straight into the block buffer.
#include "coding.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline constexpr std::uint8_t kFullZeroRun[2] = {0x81, 0x00};

// A line the coder can describe: inked, and its byte range lying within a line of at most
// kMaxLineBytes. Anything else goes out as a blank line rather than being read.
bool HasCodableData(const LineState &state, const std::uint8_t *line) {
    return state.blank != kBlankLine && line && state.firstByte >= 0 && state.firstByte <= state.lastByte &&
           state.lastByte < static_cast<std::int32_t>(kMaxLineBytes);
}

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

  private:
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

}  // namespace

std::size_t EncodeBytes(std::uint8_t *out, const std::uint8_t *in, int n) {
    Coder coder(out);
    std::uint8_t tail[kWindowReach] = {};
    int i = 0;
    while (i < n) {
        // Tokens are read off the window's mask until one reaches its end; the next window then
        // begins where that token ended.
        const int left = n - i;
        const std::uint8_t *window = in + i;
        std::uint64_t equal;
        if (left >= kWindowReach) {
            equal = EqualNeighboursOf65(window);
        } else {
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
                k = windowEnd;
                break;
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
        i += k;
    }
    return static_cast<std::size_t>(coder.End() - out);
}

void AppendLine(const LineState &state, BufferNode &buffer, const std::uint8_t *line) {
    if (!HasCodableData(state, line)) {
        AppendBlankLine(buffer);
        return;
    }
    const std::size_t zeros = state.firstByte > 0 ? EncodeZeroRun(buffer.cursor, state.firstByte) : 0;
    const std::size_t coded =
        EncodeBytes(buffer.cursor + zeros, line + state.firstByte, state.lastByte - state.firstByte + 1);
    buffer.cursor += static_cast<std::uint16_t>(zeros + coded);
    *buffer.cursor++ = kEndOfLine;
    AddBlockLength(static_cast<std::uint32_t>(zeros + coded + 1), buffer.start);
}

bool AppendLineWithinBlock(const LineState &state, BufferNode &buffer, const std::uint8_t *line,
                           int linesToFollow) {
    const std::uint32_t reserved = linesToFollow > 0 ? static_cast<std::uint32_t>(linesToFollow) : 0;
    if (!HasCodableData(state, line)) {
        // A blank line is one byte, so whether it fits is known before it is written; most lines of
        // most planes are blank.
        if (BytesInUse(buffer) >= buffer.capacity || BlockLength(buffer.start) + 1u + reserved > kMaxBlockDataLength)
            return false;
        return AppendBlankLine(buffer);
    }
    const std::uint32_t worst = MaxCodedLineSize(static_cast<std::uint32_t>(state.lastByte) + 1) + kCodeSlack;
    if (buffer.capacity - BytesInUse(buffer) < worst) return false;

    const BlockMark mark = MarkBlock(buffer);
    AppendLine(state, buffer, line);
    // Counted from the mark, not read back from the header, which wraps at 65536.
    const std::uint32_t length = mark.length + static_cast<std::uint32_t>(buffer.cursor - mark.cursor);
    if (length + reserved > kMaxBlockDataLength) {
        RestoreBlock(buffer, mark);
        return false;
    }
    return true;
}
