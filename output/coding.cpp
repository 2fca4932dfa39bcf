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

// The equal-neighbour mask of the window that begins at from; pairs that reach past the line's
// end are clear, so the last byte always ends its run or stretch of singles.
std::uint64_t EqualNeighbours(const std::uint8_t *in, int from, int n) {
    const int pairs = n - 1 - from;
    if (pairs >= kWindow) return EqualNeighboursOf65(in + from);
    std::uint8_t tail[kWindow + 1] = {};
    std::memcpy(tail, in + from, static_cast<std::size_t>(n - from));
    return EqualNeighboursOf65(tail) & ((std::uint64_t{1} << pairs) - 1);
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

// Copies the n bytes of a literal (1 to 128), writing no byte past them. Short literals, the
// usual ones on text, are moved by two overlapping loads and stores rather than a call.
inline void CopyLiteral(std::uint8_t *to, const std::uint8_t *from, int n) {
    const auto size = static_cast<std::size_t>(n);
    if (n >= 8 && n <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + size - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + size - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &tail, 4);
    } else if (n >= 2 && n < 4) {
        std::uint16_t head, tail;
        std::memcpy(&head, from, 2);
        std::memcpy(&tail, from + size - 2, 2);
        std::memcpy(to, &head, 2);
        std::memcpy(to + size - 2, &tail, 2);
    } else if (n == 1) {
        *to = *from;
    } else {
        std::memcpy(to, from, size);
    }
}

// The code has two pieces of state: whether a literal is open and where its control byte stands.
// A single byte joins the open literal until it holds 128 bytes. A pair joins it only while it
// holds at most 125 bytes; later, the pair starts a literal of its own (01 c c), so a pair is never
// split across two literals and never closes one. A run of three or more closes the literal and
// goes out as repeats of at most 128; a pair met with no literal open is a repeat (FF c).
class Coder {
  public:
    explicit Coder(std::uint8_t *out) : at_(out) {}

    void Singles(const std::uint8_t *bytes, int count) {
        while (count > 0) {
            int held = 0;
            if (literal_)
                held = static_cast<int>(control_) + 1;
            else
                literal_ = at_++;
            const int take = std::min(count, kMaxRunLength - held);
            CopyLiteral(at_, bytes, take);
            at_ += take;
            bytes += take;
            count -= take;
            control_ = static_cast<unsigned>(held + take - 1);
            *literal_ = static_cast<std::uint8_t>(control_);
            if (control_ == 0x7F) literal_ = nullptr;
        }
    }

    void Run(std::uint8_t c, int run) {
        if (literal_) {
            if (run == 2) {
                if (control_ >= 125) {
                    literal_ = at_;
                    control_ = 0x01;
                    *at_++ = 0x01;
                } else {
                    control_ += 2;
                    *literal_ = static_cast<std::uint8_t>(control_);
                }
                *at_++ = c;
                *at_++ = c;
                return;
            }
            literal_ = nullptr;
        }
        for (; run > kMaxRunLength; run -= kMaxRunLength) {
            *at_++ = 0x81;
            *at_++ = c;
        }
        // What is left of a long run is two or more bytes, or one that opens a literal.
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

    std::uint8_t *End() const { return at_; }

  private:
    std::uint8_t *at_;
    std::uint8_t *literal_ = nullptr;
    // The open literal's control byte, kept in a register as well as in the output: the output
    // may alias the input as far as the compiler knows, so reading it back would cost a load.
    unsigned control_ = 0;
};

}  // namespace

std::size_t EncodeBytes(std::uint8_t *out, const std::uint8_t *in, int n) {
    Coder coder(out);
    int i = 0;
    while (i < n) {
        // Tokens are read off the window's mask until one reaches its end; the next window then
        // begins where that token ended.
        const std::uint64_t equal = EqualNeighbours(in, i, n);
        int k = 0;
        while (k < kWindow) {
            const std::uint64_t ahead = equal >> k;
            if (ahead == 0) {
                // No run begins before the window ends: singles up to it, or to the line's end.
                const int end = std::min(kWindow, n - i);
                coder.Singles(in + i + k, end - k);
                k = end;
                break;
            }
            const int singles = std::countr_zero(ahead);
            if (singles > 0) coder.Singles(in + i + k, singles);
            k += singles;
            // A run starts at i + k; its equal pairs are the set bits from k on.
            const int pairs = std::countr_one(equal >> k);
            const std::uint8_t c = in[i + k];
            const int run = k + pairs < kWindow ? pairs + 1 : RunLength(in, i + k, n, c);
            coder.Run(c, run);
            k += run;
        }
        i += k;
    }
    return static_cast<std::size_t>(coder.End() - out);
}

void AddBlockLength(std::uint32_t n, std::uint8_t *block) {
    const std::uint32_t length = (BlockLength(block) + n) & 0xFFFF;
    block[kBlockLengthLow] = static_cast<std::uint8_t>(length & 0xFF);
    block[kBlockLengthHigh] = static_cast<std::uint8_t>(length >> 8);
}

std::uint16_t BlockLength(const std::uint8_t *block) {
    return static_cast<std::uint16_t>(block[kBlockLengthLow] | block[kBlockLengthHigh] << 8);
}

bool AppendBlankLine(BufferNode &buffer) {
    if (BytesInUse(buffer) >= buffer.capacity) return false;
    *buffer.cursor++ = kEndOfLine;
    AddBlockLength(1, buffer.start);
    return true;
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

BlockMark MarkBlock(const BufferNode &buffer) { return {buffer.cursor, BlockLength(buffer.start)}; }

void RestoreBlock(BufferNode &buffer, BlockMark mark) {
    buffer.cursor = mark.cursor;
    buffer.start[kBlockLengthLow] = static_cast<std::uint8_t>(mark.length & 0xFF);
    buffer.start[kBlockLengthHigh] = static_cast<std::uint8_t>(mark.length >> 8);
}

bool AppendLineWithinBlock(const LineState &state, BufferNode &buffer, const std::uint8_t *line,
                           int linesToFollow) {
    const std::uint32_t worst =
        HasCodableData(state, line) ? MaxCodedLineSize(static_cast<std::uint32_t>(state.lastByte) + 1) : 1;
    if (buffer.capacity - BytesInUse(buffer) < worst) return false;

    const BlockMark mark = MarkBlock(buffer);
    AppendLine(state, buffer, line);
    // Counted from the mark, not read back from the header, which wraps at 65536.
    const std::uint32_t length = mark.length + static_cast<std::uint32_t>(buffer.cursor - mark.cursor);
    const std::uint32_t reserved = linesToFollow > 0 ? static_cast<std::uint32_t>(linesToFollow) : 0;
    if (length + reserved > kMaxBlockDataLength) {
        RestoreBlock(buffer, mark);
        return false;
    }
    return true;
}
