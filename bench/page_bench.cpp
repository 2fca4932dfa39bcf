// Whole A4 pages at 600 dpi (4960 x 7016 pixels) through the library's exports, as a host prints
// them: each raster line is copied from the rendered page into the line buffers the host hands
// over (the module rewrites them in place), then produced and acknowledged. Reported as pages per
// second and input megabytes per second, for each plane format.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "bandout.h"
#include "library_module.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kPageWidth = 4960;
constexpr int kPageLines = 7016;
constexpr int kDistinctLines = 97;  // the page repeats a band of rendered lines

struct Format {
    const char *name;
    std::int16_t quality, media;
    int bitsPerPixel[4];  // K Y M C as the host renders them
};

constexpr Format kFormats[] = {
    {"1-bit", 7, 0, {1, 1, 1, 1}},
    {"2-bit", 5, 1, {1, 2, 2, 2}},
    {"ternary 2-bit", 10, 0, {1, 1, 2, 2}},
    {"seven-plane 4-bit", 0, 0, {1, 4, 4, 4}},
};

// A dense photo-like halftone: every plane inked with a random texture of all levels.
Bytes RenderedLine(int bits, std::mt19937 &random) {
    Bytes line(static_cast<std::size_t>((kPageWidth * bits + 7) / 8));
    for (auto &byte : line) byte = static_cast<std::uint8_t>(random());
    return line;
}

void BM_PrintPage(benchmark::State &state) {
    const Format &format = kFormats[state.range(0)];
    void *module = tools::ModuleHolding(reinterpret_cast<const void *>(&OutputOpen));
    std::mt19937 random(42);
    std::vector<std::array<Bytes, 4>> page(kDistinctLines);
    std::size_t inputBytesPerLine = 0;
    for (auto &line : page)
        for (int p = 0; p < 4; ++p) line[p] = RenderedLine(format.bitsPerPixel[p], random);
    for (int p = 0; p < 4; ++p) inputBytesPerLine += page[0][p].size();
    std::array<Bytes, 4> work;
    for (int p = 0; p < 4; ++p) work[p].resize(page[0][p].size());

    JobParameters params{};
    params.version = 135;
    params.quality = format.quality;
    params.media = format.media;
    params.extraLevels = 1;
    params.resolution = 600;
    params.module = module;
    OutputHandle handle = nullptr;
    if (OutputOpen(&handle) != kOutputSessionCreated || OutputInit(&handle, &params) != kOutputOk) {
        state.SkipWithError("cannot set a job up");
        OutputClose(&handle);
        return;
    }
    std::size_t streamBytes = 0;
    CommandList *list = nullptr;
    auto send = [&](std::uint16_t status) {
        if (status != kOutputOk) return false;
        for (int i = 0; i < list->count; ++i) streamBytes += list->entries[i].length;
        return OutputComplete(&handle, 0) == kOutputOk;
    };
    for (auto _ : state) {
        if (OutputInitPart(&handle, &params) != kOutputOk) state.SkipWithError("page set-up failed");
        for (int y = 0; y < kPageLines; ++y) {
            RasterLine line{};
            line.lineNumber = y;
            const auto &rendered = page[static_cast<std::size_t>(y % kDistinctLines)];
            for (int p = 0; p < 4; ++p) {
                std::memcpy(work[p].data(), rendered[p].data(), work[p].size());
                line.planeLines[p] = PlaneLine{work[p].data(), kPageWidth, 0, 0, 0};
            }
            if (!send(OutputProduce(&handle, &line, &list))) state.SkipWithError("produce failed");
        }
        if (!send(OutputFlush(&handle, &list))) state.SkipWithError("flush failed");
    }
    OutputClose(&handle);
    state.SetLabel(format.name);
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageLines *
                            static_cast<std::int64_t>(inputBytesPerLine));
    state.counters["stream/input"] = static_cast<double>(streamBytes) /
                                     (static_cast<double>(state.iterations()) * kPageLines * inputBytesPerLine);
}

BENCHMARK(BM_PrintPage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
