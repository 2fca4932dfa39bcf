// Plays one call of a per-line kernel (fuzz/kernel_script.h) through every form of it that this
// processor runs, and through the straightforward code in tests/reference/: every returned length
// and position and every output byte must be the same. The line lies at any offset from a 64-byte
// boundary, so the vector forms start and end anywhere within their blocks. Only the bytes a
// kernel may touch are left addressable; AddressSanitizer stops a read or write outside them, and
// guard bytes around each buffer catch a store the sanitizer cannot see.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "expect.h"
#include "kernel_forms.h"
#include "kernel_script.h"
#include "light_split.h"
#include "line_extent.h"
#include "reference/reference_coding.h"
#include "run_length_coder.h"
#include "ternary_pack.h"
#include "zero_search.h"

namespace {

using fuzzing::KernelCall;
using Bytes = std::vector<std::uint8_t>;

// The call being played, named on standard error with a finding.
const KernelCall *playing = nullptr;
const char *formPlaying = "";

void NameCall() {
    constexpr const char *kNames[] = {"zero search", "inked pixels", "byte coder", "zero-run coder", "ternary packing",
                                      "light split"};
    std::fprintf(stderr, "%s, %s form: line of %d bytes at offset %d, output at offset %d, parameters %d and %d, depth 0x%02X\n",
                 kNames[playing->kernel], formPlaying, playing->length, playing->lineOffset, playing->outputOffset,
                 playing->first, playing->second, playing->depth);
}

// Expect, with the call named first; the condition (which may call a kernel) is evaluated once.
#define ExpectSame(condition)                                                \
    do {                                                                     \
        const bool holds = (condition);                                      \
        if (!holds) NameCall();                                              \
        ::fuzzing::Check(holds, __FILE__, __LINE__, #condition);             \
    } while (false)

// size bytes at offset bytes past a 64-byte boundary, with guard bytes before and after. Only the
// bytes a kernel may touch (Open) stay addressable; the rest are poisoned for AddressSanitizer and
// checked against a copy afterwards (Unchanged), which also catches a store the sanitizer does not
// instrument. AddressSanitizer poisons whole 8-byte granules before an open stretch, so the bytes
// just before it are only checked by value.
class GuardedBytes {
  public:
    static constexpr std::size_t kGuardSize = 64;
    static constexpr std::uint8_t kGuard = 0xA5;

    GuardedBytes(std::size_t size, int offset, std::span<const std::uint8_t> contents = {})
        : lead_(kGuardSize + static_cast<std::size_t>(offset)), total_(lead_ + size + kGuardSize),
          base_(static_cast<std::uint8_t *>(::operator new(total_, std::align_val_t{64}))) {
        std::memset(base_, kGuard, total_);
        std::copy(contents.begin(), contents.end(), data());
        Open(0, size);
    }
    ~GuardedBytes() {
        ASAN_UNPOISON_MEMORY_REGION(base_, total_);
        ::operator delete(base_, std::align_val_t{64});
    }
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    std::uint8_t *data() const { return base_ + lead_; }
    std::span<const std::uint8_t> View(std::size_t from, std::size_t to) const { return {data() + from, to - from}; }

    // Leaves only bytes from to to - 1 addressable, and takes a copy of everything else as it is now.
    void Open(std::size_t from, std::size_t to) {
        from_ = from;
        to_ = to;
        ASAN_UNPOISON_MEMORY_REGION(base_, total_);
        snapshot_.assign(base_, base_ + total_);
        Poison();
    }

    // Whether every byte outside the open stretch is as it was when it was opened.
    bool Unchanged() const { return Holds({}, false); }
    // ... and whether the bytes from the start hold contents (all of them when they span the buffer).
    bool Holds(std::span<const std::uint8_t> contents, bool compareContents = true) const {
        ASAN_UNPOISON_MEMORY_REGION(base_, total_);
        const std::size_t from = lead_ + from_, to = lead_ + to_;
        const bool same = std::equal(base_, base_ + from, snapshot_.begin()) &&
                          std::equal(base_ + to, base_ + total_, snapshot_.begin() + static_cast<std::ptrdiff_t>(to)) &&
                          (!compareContents || std::ranges::equal(View(0, contents.size()), contents));
        Poison();
        return same;
    }

  private:
    void Poison() const {
        ASAN_POISON_MEMORY_REGION(base_, lead_ + from_);
        ASAN_POISON_MEMORY_REGION(base_ + lead_ + to_, total_ - lead_ - to_);
    }

    std::size_t lead_, total_;
    std::uint8_t *base_;
    std::size_t from_ = 0, to_ = 0;
    Bytes snapshot_;
};

void PlayZeroSearch(const KernelCall &call) {
    static const auto firsts = FormsToRun<ZeroSearch>(FirstNonZeroByte, FirstNonZeroByteForms());
    static const auto lasts = FormsToRun<ZeroSearch>(LastNonZeroByte, LastNonZeroByteForms());
    Expect(firsts.size() == lasts.size());
    const int n = call.length;
    const int from = static_cast<std::uint16_t>(call.first) % (n + 1);
    const int to = from + static_cast<std::uint16_t>(call.second) % (n - from + 1);
    // The pieces make the range; inked bytes stand outside it, which no search may read, let alone
    // report.
    Bytes line(static_cast<std::size_t>(n), 0x5A);
    const Bytes range = fuzzing::ExpandLine(call.pieces, to - from);
    std::copy(range.begin(), range.end(), line.begin() + from);
    GuardedBytes bytes(line.size(), call.lineOffset, line);
    bytes.Open(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    const int first = reference::FirstNonZeroByte(line.data(), from, to);
    const int last = reference::LastNonZeroByte(line.data(), from, to);
    for (std::size_t k = 0; k < firsts.size(); ++k) {
        formPlaying = firsts[k].name.c_str();
        ExpectSame(firsts[k].function(bytes.data(), from, to) == first);
        ExpectSame(lasts[k].function(bytes.data(), from, to) == last);
        ExpectSame(bytes.Holds(line));
    }
}

// The inked pixels of a range and its edge bytes, against the pixel-by-pixel answer, and the line
// extent of the same range as the printable part of a line, against byte-by-byte searches.
void PlayInkedPixels(const KernelCall &call) {
    formPlaying = "only";
    constexpr int kDepths[] = {1, 2, 4, 8};
    const int bits = call.depth & fuzzing::kRawDepth ? call.depth & 0x0F : kDepths[call.depth & 3];
    const bool depthTaken = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    const int perByte = depthTaken ? 8 / bits : 1;
    int n = call.length;
    std::int16_t start = call.first, count = call.second;
    if (!(call.depth & fuzzing::kRawRange)) {
        const int width = std::min(n * perByte, fuzzing::kMaxKernelLine);
        start = static_cast<std::int16_t>(static_cast<std::uint16_t>(start) % (width + 1));
        count = static_cast<std::int16_t>(static_cast<std::uint16_t>(count) % (width - start + 1));
    }
    const bool rangeTaken = depthTaken && start >= 0 && count >= 0 && start + count <= fuzzing::kMaxKernelLine;
    if (call.depth & fuzzing::kRawRange && rangeTaken) n = (start + count + perByte - 1) / perByte;
    const Bytes line = fuzzing::ExpandLine(call.pieces, n);
    GuardedBytes bytes(line.size(), call.lineOffset, line);
    std::uint8_t *const pixels = call.depth & fuzzing::kNoLine ? nullptr : bytes.data();
    // Only the bytes that hold pixels of the range may be read.
    if (rangeTaken && count > 0)
        bytes.Open(static_cast<std::size_t>(start / perByte), static_cast<std::size_t>((start + count - 1) / perByte + 1));
    else
        bytes.Open(0, 0);

    std::int16_t expectedStart = start, expectedCount = count;
    // The reference reads the same bytes (only the range's pixels, which are open).
    const std::int16_t expected = reference::FindInkedPixels(pixels, bits, expectedStart, expectedCount);
    std::int16_t foundStart = start, foundCount = count;
    ExpectSame(FindInkedPixels(pixels, bits, foundStart, foundCount) == expected);
    ExpectSame(foundStart == expectedStart && foundCount == expectedCount);
    const EdgeBytes edges = MaskEdgeBytes(pixels, bits, start, count);
    ExpectSame(edges.status == expected);
    ExpectSame(bytes.Holds(line));
    if (expected != kExtentOk) return;

    // The same range as the printable part of a line of n bytes, read from the same bytes.
    if (!(call.depth & (fuzzing::kRawRange | fuzzing::kNoLine | fuzzing::kRawDepth))) {
        const int shift = std::countr_zero(static_cast<unsigned>(perByte));
        const LineGeometry geometry{bytes.data(), n * perByte, start, n * perByte - start - count};
        const LineExtent extent = FindLineExtent(geometry, shift);
        LineExtent expectedExtent{0, 0, false};
        if (count > 0) {
            const int firstByte = start / perByte, lastByte = (start + count - 1) / perByte;
            const int low = reference::FirstNonZeroByte(line.data(), firstByte, lastByte + 1);
            if (low <= lastByte) expectedExtent = {low, reference::LastNonZeroByte(line.data(), low, lastByte + 1), true};
        }
        ExpectSame(extent.inked == expectedExtent.inked && extent.firstByte == expectedExtent.firstByte &&
                   extent.lastByte == expectedExtent.lastByte);
        ExpectSame(bytes.Holds(line));
    }

    if (expectedCount == 0) {
        ExpectSame(edges.firstByte == 0 && edges.innerCount == 0 && edges.firstEdge == 0 && edges.lastEdge == 0);
    } else {
        // The edge bytes are the line's bytes with the pixels outside the inked range cleared, and
        // they span exactly the bytes from the first inked pixel's to the last one's.
        const int first = expectedStart, last = expectedStart + expectedCount - 1;
        Bytes masked = line;
        reference::ClearPixelsOutside(masked.data(), bits, first, last);
        ExpectSame(edges.firstByte == first / perByte && edges.innerCount >= 0);
        ExpectSame(edges.firstByte + edges.innerCount + (edges.lastEdge != 0 ? 1 : 0) == last / perByte);
        ExpectSame(edges.firstEdge != 0 && edges.firstEdge == masked[static_cast<std::size_t>(first / perByte)]);
        ExpectSame(edges.lastEdge == 0 || edges.lastEdge == masked[static_cast<std::size_t>(last / perByte)]);
        bytes.Open(static_cast<std::size_t>(first / perByte), static_cast<std::size_t>(last / perByte + 1));
        WriteEdgeBytes(bytes.data(), edges);
        ExpectSame(bytes.Holds(masked));
    }
}

// Decodes a run-length code; false when it is malformed or does not end where it should.
bool Decode(std::span<const std::uint8_t> code, Bytes &line) {
    line.clear();
    for (std::size_t at = 0; at < code.size();) {
        const std::uint8_t control = code[at++];
        if (control < 0x80) {
            const std::size_t count = std::size_t{control} + 1;
            if (code.size() - at < count) return false;
            line.insert(line.end(), code.begin() + static_cast<std::ptrdiff_t>(at),
                        code.begin() + static_cast<std::ptrdiff_t>(at + count));
            at += count;
        } else {
            if (control == 0x80 || at == code.size()) return false;
            line.insert(line.end(), std::size_t{257} - control, code[at++]);
        }
    }
    return true;
}

void PlayByteCoder(const KernelCall &call) {
    static const auto forms = FormsToRun<ByteCoder>(EncodeBytes, EncodeBytesForms());
    const int n = call.length;
    const Bytes line = fuzzing::ExpandLine(call.pieces, n);
    const GuardedBytes in(line.size(), call.lineOffset, line);
    // The room the coder is promised: the longest code, then its scratch margin.
    const std::size_t longest = static_cast<std::size_t>(n + n / 126 + 1);
    Bytes expected(longest + kCodeSlack);
    const std::size_t length = reference::EncodeBytes(expected.data(), line.data(), n);
    expected.resize(length);
    formPlaying = "reference";
    Bytes decoded;
    ExpectSame(length <= longest && Decode(expected, decoded) && decoded == line);
    for (const auto &form : forms) {
        formPlaying = form.name.c_str();
        // Scratch may follow the code, but not by more than the margin.
        GuardedBytes out(longest + kCodeSlack, call.outputOffset);
        out.Open(0, length + kCodeSlack);
        ExpectSame(form.function(out.data(), in.data(), n) == length);
        ExpectSame(std::ranges::equal(out.View(0, length), expected));
        ExpectSame(out.Unchanged());
        ExpectSame(in.Holds(line));
    }
}

void PlayZeroRunCoder(const KernelCall &call) {
    formPlaying = "only";
    const int n = call.length;
    Bytes expected(2 * static_cast<std::size_t>(n / 128 + 1));
    expected.resize(reference::EncodeZeroRun(expected.data(), n));
    GuardedBytes out(expected.size(), call.outputOffset);
    ExpectSame(EncodeZeroRun(out.data(), n) == expected.size());
    ExpectSame(std::ranges::equal(out.View(0, expected.size()), expected) && out.Unchanged());
}

// A table whose entries differ for most indices, so that a wrong index shows in the bytes.
const std::array<std::uint8_t, 1024> &TernaryTable() {
    static const auto table = [] {
        std::array<std::uint8_t, 1024> entries{};
        std::uint32_t state = 0x2545F491;
        for (auto &entry : entries) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            entry = static_cast<std::uint8_t>(state >> 24);
        }
        return entries;
    }();
    return table;
}

void PlayTernaryPack(const KernelCall &call) {
    formPlaying = "only";
    const int n = call.length;
    Bytes expected = fuzzing::ExpandLine(call.pieces, n);
    GuardedBytes line(expected.size(), call.lineOffset, expected);
    const int packed = reference::PackTernary(expected.data(), n, TernaryTable().data());
    ExpectSame(PackTernary(line.data(), n, TernaryTable().data()) == packed);
    ExpectSame(line.Holds(expected));
}

void PlayLightSplit(const KernelCall &call) {
    static const auto forms = FormsToRun<LightSplit>(SplitLightInk, SplitLightInkForms());
    const int n = call.length;
    const Bytes line = fuzzing::ExpandLine(call.pieces, n);
    const GuardedBytes in(line.size(), call.lineOffset, line);
    const auto half = static_cast<std::size_t>((n + 1) / 2);
    Bytes dark(half), light(half);
    const int length = reference::SplitLightInk(line.data(), n, dark.data(), light.data());
    for (const auto &form : forms) {
        formPlaying = form.name.c_str();
        // The two outputs at different offsets, so that their blocks do not line up.
        GuardedBytes outDark(half, call.outputOffset), outLight(half, (call.outputOffset + 17) % 64);
        ExpectSame(form.function(in.data(), n, outDark.data(), outLight.data()) == length);
        ExpectSame(std::ranges::equal(outDark.View(0, half), dark) && outDark.Unchanged());
        ExpectSame(std::ranges::equal(outLight.View(0, half), light) && outLight.Unchanged());
        ExpectSame(in.Holds(line));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const KernelCall call = fuzzing::ReadKernelCall({data, size});
    playing = &call;
    switch (call.kernel) {
        case fuzzing::kZeroSearch: PlayZeroSearch(call); break;
        case fuzzing::kInkedPixels: PlayInkedPixels(call); break;
        case fuzzing::kByteCoder: PlayByteCoder(call); break;
        case fuzzing::kZeroRunCoder: PlayZeroRunCoder(call); break;
        case fuzzing::kTernaryPack: PlayTernaryPack(call); break;
        case fuzzing::kLightSplit: PlayLightSplit(call); break;
    }
    playing = nullptr;
    return 0;
}
