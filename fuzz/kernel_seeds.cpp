// Seeds of the kernels target (fuzz/kernel_script.h): for every kernel, lines of zeros, runs of 127,
// 128, 255 and 256 bytes and their neighbours, literals around the 128 a control byte counts and
// the pairs after them, lines of 32767 bytes, and planes of the test page in the formats that
// reach each kernel (4-bit lines for the light split, 2-bit ones for ternary packing), at offsets
// from a 64-byte boundary where the vector forms change gear.
#include <cstdint>
#include <string>
#include <vector>

#include "kernel_script.h"
#include "print_job.h"
#include "seed_writers.h"

namespace fuzzing {

namespace {

// n bytes of which no two neighbours are equal.
SeedBytes Singles(int n, std::uint8_t first) {
    SeedBytes bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(first + (i % 2 ? 0x40 : 0) + i / 2));
    return bytes;
}

// A few inked lines of the test page: the first, one a third down and two thirds down, the last.
std::vector<SeedBytes> TestPagePlanes(std::int16_t quality) {
    const jobs::PrintJob job = jobs::MakeTestPageJob(quality, 0, 300, false, 0.1, 1);
    std::vector<SeedBytes> planes;
    const std::vector<jobs::JobLine> &lines = job.pages.front().lines;
    for (const std::size_t at : {std::size_t{0}, lines.size() / 3, 2 * lines.size() / 3, lines.size() - 1})
        for (const SeedBytes &plane : lines[at].planes)
            if (!plane.empty()) planes.push_back(plane);
    return planes;
}

}  // namespace

void WriteKernelSeeds(const std::filesystem::path &directory) {
    int n = 0;
    const auto seed = [&](const std::string &what, const KernelScriptWriter &script) {
        WriteSeed(directory / (std::to_string(++n) + "-" + what), script.Result());
    };
    constexpr Kernel kLineKernels[] = {kZeroSearch, kByteCoder, kTernaryPack, kLightSplit};
    for (const Kernel kernel : kLineKernels) {
        const std::string name = kernel == kZeroSearch ? "search" : kernel == kByteCoder ? "coder"
                                 : kernel == kTernaryPack                       ? "ternary"
                                                                                : "split";
        // A blank line, and one inked byte at each end of a long blank one, at every kind of offset.
        for (const int offset : {0, 1, 31, 63}) {
            seed(name + "-zeros", KernelScriptWriter(kernel, offset, offset, kMaxKernelLine, 0, kMaxKernelLine));
            seed(name + "-ends", KernelScriptWriter(kernel, offset, 0, 4097, 0, 4097).Run(0x80, 1).Run(0, 4095).Run(1, 1));
        }
        // Runs at the repeat limit and beside it, between singles.
        for (const int run : {2, 3, 127, 128, 129, 255, 256, 257}) {
            KernelScriptWriter script(kernel, run % 64, 7, run + 6, 0, static_cast<std::int16_t>(run + 6));
            seed(name + "-run-" + std::to_string(run), script.Literal(Singles(3, 1)).Run(0xFF, run).Literal(Singles(3, 9)));
        }
        // Literals of 125 to 128 bytes, then a pair and singles.
        for (const int literal : {125, 126, 127, 128}) {
            KernelScriptWriter script(kernel, 5, 3, literal + 7, 1, static_cast<std::int16_t>(literal + 6));
            seed(name + "-literal-" + std::to_string(literal), script.Literal(Singles(literal, 3)).Run(0xEE, 2).Literal(Singles(5, 5)));
        }
        // A line of 32767 bytes that mixes everything: literals, pairs, runs of every kind.
        KernelScriptWriter mixed(kernel, 13, 29, kMaxKernelLine, 100, 30000);
        for (int piece = 0; piece < 120; ++piece) {
            mixed.Literal(Singles(1 + piece % 130, static_cast<std::uint8_t>(piece)));
            mixed.Run(static_cast<std::uint8_t>(piece * 7), 2 + (piece * 37) % 300);
        }
        seed(name + "-mixed", mixed);
    }

    // Planes of the test page: 4-bit lines of the seven-plane quality, 2-bit ones of the ternary one.
    int plane = 0;
    for (const SeedBytes &line : TestPagePlanes(0)) {
        const int length = static_cast<int>(line.size()), offset = plane++ % 64;
        for (const Kernel kernel : {kZeroSearch, kByteCoder, kLightSplit})
            seed("test-page-4-bit", KernelScriptWriter(kernel, offset, 0, length, 0, static_cast<std::int16_t>(length)).Literal(line));
        seed("test-page-pixels", KernelScriptWriter(kInkedPixels, offset, 0, length, 3, static_cast<std::int16_t>(2 * length - 5), 2)
                                     .Literal(line));
    }
    for (const SeedBytes &line : TestPagePlanes(10)) {
        const int length = static_cast<int>(line.size()), offset = plane++ % 64;
        for (const Kernel kernel : {kByteCoder, kTernaryPack})
            seed("test-page-2-bit", KernelScriptWriter(kernel, offset, 0, length).Literal(line));
    }

    // Pixel ranges at every depth that start and end inside bytes, whole lines, and ranges refused
    // for their depth, their sign, their end past 32767 or the missing line.
    for (const std::uint8_t depth : {0, 1, 2, 3}) {
        seed("pixels-inside", KernelScriptWriter(kInkedPixels, 1, 0, 40, 3, 150, depth).Literal(Singles(40, 1)));
        seed("pixels-sparse", KernelScriptWriter(kInkedPixels, 33, 0, 300, 1, 2000, depth).Run(0, 100).Run(0x01, 1).Run(0, 98).Run(0x80, 1));
    }
    // The first and last inked pixel in one byte, in neighbouring bytes, and a range ending on a
    // byte boundary, where the two edge bytes become one or none is needed.
    seed("pixels-one-byte", KernelScriptWriter(kInkedPixels, 0, 0, 3, 9, 6, 0).Literal(SeedBytes{0x00, 0x3C, 0x00}));
    seed("pixels-neighbours", KernelScriptWriter(kInkedPixels, 0, 0, 3, 8, 16, 0).Literal(SeedBytes{0xFF, 0x01, 0x80}));
    seed("pixels-to-a-boundary", KernelScriptWriter(kInkedPixels, 0, 0, 3, 1, 7, 1).Literal(SeedBytes{0x30, 0x03, 0xFF}));
    seed("pixels-whole-line", KernelScriptWriter(kInkedPixels, 0, 0, 4096, 0, 32767, 0).Run(0, 2000).Run(0x10, 1));
    seed("pixels-depth-3", KernelScriptWriter(kInkedPixels, 0, 0, 16, 0, 16, kRawDepth | 3).Run(0xFF, 16));
    seed("pixels-negative", KernelScriptWriter(kInkedPixels, 0, 0, 16, -1, 8, kRawRange).Run(0xFF, 16));
    seed("pixels-past-32767", KernelScriptWriter(kInkedPixels, 0, 0, 16, 32760, 8, kRawRange | 3).Run(0xFF, 16));
    seed("pixels-up-to-32767", KernelScriptWriter(kInkedPixels, 0, 0, 0, 32700, 67, kRawRange | 3).Run(0, 32700).Run(7, 67));
    seed("pixels-no-line", KernelScriptWriter(kInkedPixels, 0, 0, 16, 0, 8, kNoLine).Run(0xFF, 16));

    // Zero runs of every length the coder's repeats turn on.
    for (const int length : {1, 2, 127, 128, 129, 255, 256, 257, kMaxKernelLine})
        seed("zero-run-" + std::to_string(length), KernelScriptWriter(kZeroRunCoder, 0, length % 64, length));
    // The light split's alternating values 1, 3 and 5 over a long line, broken by blank stretches.
    KernelScriptWriter alternating(kLightSplit, 9, 21, 20000);
    for (int piece = 0; piece < 60; ++piece)
        alternating.Run(static_cast<std::uint8_t>(0x11 * (1 + 2 * (piece % 3))), 1 + piece * 11 % 97).Run(0, piece * 29 % 300);
    seed("split-alternating", alternating);
}

}  // namespace fuzzing
