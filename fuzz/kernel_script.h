// The byte form of one kernel call that the kernels' fuzz target plays: which kernel, where its
// line and output lie against a 64-byte boundary, the line's length, the kernel's other
// parameters, then the line's bytes as literal pieces and runs. Reading never fails: bytes missing
// at the end read as zero, and a line the pieces leave short is filled with zeros. The seed
// generator writes the same form.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "job_script.h"

namespace fuzzing {

// A kernel byte selects one modulo kKernelCount.
enum Kernel : std::uint8_t {
    kZeroSearch = 0,    // first and last non-zero byte of a range of the line
    kInkedPixels = 1,   // inked pixel range, edge bytes and line extent of a pixel range
    kByteCoder = 2,     // run-length code of the line
    kZeroRunCoder = 3,  // run-length code of a line's length of zeros
    kTernaryPack = 4,   // five 2-bit pixels to a byte, in place
    kLightSplit = 5,    // a 4-bit line into dark and light 2-bit lines
    kKernelCount = 6,
};

// The longest line a kernel is given: the largest pixel count a line may have.
inline constexpr int kMaxKernelLine = 0x7FFF;

// How the depth byte of kInkedPixels is read: bits 0-1 choose 1, 2, 4 or 8 bits per pixel; with
// kRawDepth bits 0-3 are the depth as given (refused unless 1, 2, 4 or 8); with kRawRange the
// start and count are the two parameters as given (refused when negative or their sum passes
// 32767), otherwise they are taken into the line's pixels; with kNoLine the line is null.
inline constexpr std::uint8_t kRawDepth = 0x80;
inline constexpr std::uint8_t kNoLine = 0x40;
inline constexpr std::uint8_t kRawRange = 0x20;

// Header: kernel, line offset, output offset (each a byte, offsets modulo 64), line length (16
// bits, of which the low 15 count), first and second parameter (16 bits each), depth byte.
// Pieces: a byte t; below 0x80 a literal of t + 1 bytes that follow; otherwise a run of
// (t & 0x7F) << 8 | next byte copies of the byte after that (0 to 32767 of them).
struct KernelCall {
    std::uint8_t kernel = 0;
    int lineOffset = 0;
    int outputOffset = 0;
    int length = 0;
    std::int16_t first = 0;
    std::int16_t second = 0;
    std::uint8_t depth = 0;
    std::span<const std::uint8_t> pieces;
};

inline constexpr std::size_t kKernelHeaderSize = 10;

inline KernelCall ReadKernelCall(std::span<const std::uint8_t> bytes) {
    ScriptReader script(bytes);
    KernelCall call;
    call.kernel = static_cast<std::uint8_t>(script.U8() % kKernelCount);
    call.lineOffset = script.U8() % 64;
    call.outputOffset = script.U8() % 64;
    call.length = static_cast<std::uint16_t>(script.I16()) & kMaxKernelLine;
    call.first = script.I16();
    call.second = script.I16();
    call.depth = script.U8();
    call.pieces = bytes.subspan(std::min(bytes.size(), kKernelHeaderSize));
    return call;
}

// The n bytes of a line made of pieces.
inline std::vector<std::uint8_t> ExpandLine(std::span<const std::uint8_t> pieces, int n) {
    std::vector<std::uint8_t> line;
    line.reserve(static_cast<std::size_t>(n));
    ScriptReader script(pieces);
    const auto size = static_cast<std::size_t>(n);
    while (line.size() < size && !script.AtEnd()) {
        const std::uint8_t tag = script.U8();
        if (tag < 0x80) {
            const auto literal = script.Bytes(std::size_t{tag} + 1);
            line.insert(line.end(), literal.begin(), literal.begin() + static_cast<std::ptrdiff_t>(std::min(literal.size(), size - line.size())));
            continue;
        }
        const std::size_t count = static_cast<std::size_t>(tag & 0x7F) << 8 | script.U8();
        line.insert(line.end(), std::min(count, size - line.size()), script.U8());
    }
    line.resize(size, 0);
    return line;
}

// Writes the same form.
class KernelScriptWriter {
  public:
    KernelScriptWriter(Kernel kernel, int lineOffset, int outputOffset, int length, std::int16_t first = 0,
                       std::int16_t second = 0, std::uint8_t depth = 0) {
        script_.U8(kernel);
        script_.U8(static_cast<std::uint8_t>(lineOffset));
        script_.U8(static_cast<std::uint8_t>(outputOffset));
        script_.I16(static_cast<std::int16_t>(length));
        script_.I16(first);
        script_.I16(second);
        script_.U8(depth);
    }
    // Bytes as literal pieces of up to 128.
    KernelScriptWriter &Literal(std::span<const std::uint8_t> bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += 128) {
            const std::size_t take = std::min<std::size_t>(128, bytes.size() - at);
            script_.U8(static_cast<std::uint8_t>(take - 1));
            script_.Bytes(bytes.subspan(at, take));
        }
        return *this;
    }
    // count (up to 32767) copies of value.
    KernelScriptWriter &Run(std::uint8_t value, int count) {
        script_.U8(static_cast<std::uint8_t>(0x80 | count >> 8));
        script_.U8(static_cast<std::uint8_t>(count & 0xFF));
        script_.U8(value);
        return *this;
    }
    const std::vector<std::uint8_t> &Result() const { return script_.Result(); }

  private:
    ScriptWriter script_;
};

}  // namespace fuzzing
