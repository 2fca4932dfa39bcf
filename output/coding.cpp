// The line coder: one forward pass over the inked bytes, written straight into the block buffer.
#include "coding.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

// Bytes are compared eight at a time. The word arithmetic below counts bytes from the low end of
// a word, which is the first byte in memory on a little-endian machine; elsewhere the byte loops
// alone run.
inline constexpr bool kWordScan = std::endian::native == std::endian::little;
inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

std::uint64_t LoadWord(const std::uint8_t *bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The high bit of the first zero byte of word is the lowest bit set in the result (bits above it
// may be set wrongly by the borrow, which never matters for the lowest one); 0 when no byte is 0.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
    return (word - kEveryByte) & ~word & (kEveryByte << 7);
}

// The first i from from on whose byte equals the next one, or n: the end of a stretch in which
// every byte differs from the next.
int EndOfSingles(const std::uint8_t *in, int from, int n) {
    int i = from;
    if constexpr (kWordScan) {
        for (; i + 9 <= n; i += 8) {
            const std::uint64_t equal = ZeroBytes(LoadWord(in + i) ^ LoadWord(in + i + 1));
            if (equal) return i + std::countr_zero(equal) / 8;
        }
    }
    for (; i + 1 < n; ++i)
        if (in[i] == in[i + 1]) return i;
    return n;
}

// How many bytes from from on equal c, the byte at from.
int RunLength(const std::uint8_t *in, int from, int n, std::uint8_t c) {
    int i = from + 1;
    if constexpr (kWordScan) {
        const std::uint64_t pattern = kEveryByte * c;
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t differ = LoadWord(in + i) ^ pattern;
            if (differ) return i + std::countr_zero(differ) / 8 - from;
        }
    }
    while (i < n && in[i] == c) ++i;
    return i - from;
}

}  // namespace

// The code has two pieces of state: whether a literal is open and where its control byte stands.
// A single byte joins the open literal until it holds 128 bytes. A pair joins it only while it
// holds at most 125 bytes; later, the pair starts a literal of its own (01 c c), so a pair is never
// split across two literals and never closes one. A run of three or more closes the literal and
// goes out as repeats of at most 128; a pair met with no literal open is a repeat (FF c).
//
// Photo lines are mostly stretches of bytes that each differ from their neighbours; such a
// stretch is found a word at a time and copied into its literals whole.
std::size_t EncodeBytes(std::uint8_t *out, const std::uint8_t *in, int n) {
    std::uint8_t *at = out;
    std::uint8_t *literal = nullptr;
    // The open literal's control byte, kept in a register as well as in the output: the output
    // may alias the input as far as the compiler knows, so reading it back would cost a load.
    unsigned control = 0;
    int i = 0;
    while (i < n) {
        // Singles: bytes i to end - 1, each a run of one.
        const int end = EndOfSingles(in, i, n);
        for (int singles = end - i; singles > 0;) {
            int held = 0;
            if (literal)
                held = static_cast<int>(control) + 1;
            else
                literal = at++;
            const int take = std::min(singles, kMaxRunLength - held);
            std::memcpy(at, in + i, static_cast<std::size_t>(take));
            at += take;
            i += take;
            singles -= take;
            control = static_cast<unsigned>(held + take - 1);
            *literal = static_cast<std::uint8_t>(control);
            if (control == 0x7F) literal = nullptr;
        }
        if (i >= n) break;

        // A run of two or more starts at i.
        const std::uint8_t c = in[i];
        int run = RunLength(in, i, n, c);
        i += run;
        if (literal) {
            if (run == 2) {
                if (control >= 125) {
                    literal = at;
                    control = 0x01;
                    *at++ = 0x01;
                } else {
                    control += 2;
                    *literal = static_cast<std::uint8_t>(control);
                }
                *at++ = c;
                *at++ = c;
                continue;
            }
            literal = nullptr;
        }

        for (; run > kMaxRunLength; run -= kMaxRunLength) {
            *at++ = 0x81;
            *at++ = c;
        }
        // What is left of a long run is two or more bytes, or one that opens a literal.
        if (run >= 2) {
            *at++ = static_cast<std::uint8_t>(1 - run);
            *at++ = c;
        } else if (run == 1) {
            literal = at;
            control = 0;
            *at++ = 0x00;
            *at++ = c;
        }
    }
    return static_cast<std::size_t>(at - out);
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
