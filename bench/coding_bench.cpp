// Speed of the per-line path: the line coder, the light-ink split and the line preparation, on
// dense dithered lines, sparse text-like lines and blank lines of an A4 page at 600 dpi. Reported
// in input bytes per second.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bandout.h"
#include "block.h"
#include "light_split.h"
#include "line_preparation.h"
#include "mode_tables.h"
#include "job_mode.h"
#include "page_setup.h"
#include "session.h"

extern "C" const std::array<std::uint8_t, modes::kTernaryTableSize> ZRTABLE_16010;
extern "C" const std::array<std::uint8_t, modes::kModeTableSize> ZRTABLE_16012;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kPageWidth = 4960;  // pixels across A4 at 600 dpi

enum Texture { kDense, kSparse, kBlank, kStrokes };

// Dense: an ordered-dither-like texture with every value; sparse: short strokes of text on white.
Bytes MakeLine(Texture texture, int bytes, unsigned seed) {
    Bytes line(static_cast<std::size_t>(bytes), 0);
    std::mt19937 random(seed);
    if (texture == kDense) {
        for (auto &byte : line) byte = static_cast<std::uint8_t>(random());
    } else if (texture == kSparse) {
        for (int at = static_cast<int>(random() % 64); at + 6 < bytes; at += 40 + static_cast<int>(random() % 120))
            for (int k = 0; k < 1 + static_cast<int>(random() % 5); ++k) line[static_cast<std::size_t>(at + k)] = 0xFF;
    } else if (texture == kStrokes) {
        // Glyph strokes of 4 to 12 pixels 12 to 51 pixels apart, at 2 bits per pixel, as on the
        // page benchmark's text page.
        for (int x = static_cast<int>(random() % 20); x + 12 < bytes * 4; x += 12 + static_cast<int>(random() % 40))
            for (int k = 0, stroke = 4 + static_cast<int>(random() % 9); k < stroke; ++k)
                line[static_cast<std::size_t>((x + k) / 4)] |= static_cast<std::uint8_t>(3u << (6 - 2 * ((x + k) % 4)));
    }
    return line;
}

void SetTextureLabel(benchmark::State &state, Texture texture) {
    state.SetLabel(texture == kDense ? "dense dither" : texture == kSparse ? "sparse text" : "blank");
}

// One plane's line at 2 bits per pixel coded into a band buffer, as the band collector does.
void BM_AppendLine(benchmark::State &state) {
    const auto texture = static_cast<Texture>(state.range(0));
    const int bytes = kPageWidth * 2 / 8;
    const Bytes line = MakeLine(texture, bytes, 1);
    LineExtent extent{0, 0, false};
    int first = 0, last = bytes - 1;
    while (first < bytes && line[static_cast<std::size_t>(first)] == 0) ++first;
    while (last >= first && line[static_cast<std::size_t>(last)] == 0) --last;
    if (first <= last) extent = {first, last, true};

    Bytes storage(kBlockBufferSize);
    BufferNode node;
    node.start = node.cursor = storage.data();
    node.capacity = kBlockBufferSize;
    StartBlock(node);
    for (auto _ : state) {
        if (BlockLength(node.start) > kMaxBlockDataLength - MaxCodedLineSize(kMaxLineBytes)) ResetBlock(node);
        AppendLine(extent, node, line.data());
        benchmark::DoNotOptimize(node.cursor);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
    SetTextureLabel(state, texture);
}
BENCHMARK(BM_AppendLine)->Arg(kDense)->Arg(kSparse)->Arg(kBlank);

// Whether the processor has a form's tier; a benchmark of a form it lacks is skipped.
bool RunsTier(benchmark::State &state, Tier tier) {
    if (ProcessorHas(tier)) return true;
    state.SkipWithError("this processor does not have the tier");
    return false;
}

// Each form of the coder this processor has, on one 2-bit line each.
void BM_EncodeBytes(benchmark::State &state) {
    const auto texture = static_cast<Texture>(state.range(0));
    const TierForm<ByteCoder> form = EncodeBytesForms()[static_cast<std::size_t>(state.range(1))];
    if (!RunsTier(state, form.tier)) return;
    const int bytes = kPageWidth * 2 / 8;
    const Bytes line = MakeLine(texture, bytes, 1);
    Bytes out(MaxCodedLineSize(static_cast<std::uint32_t>(bytes)) + kCodeSlack);
    for (auto _ : state) {
        benchmark::DoNotOptimize(form.function(out.data(), line.data(), bytes));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
    state.SetLabel(std::string(TierName(form.tier)) + ", " +
                   (texture == kDense ? "dense dither" : texture == kSparse ? "sparse text" : "glyph strokes"));
}
BENCHMARK(BM_EncodeBytes)->ArgsProduct({{kDense, kSparse, kStrokes}, benchmark::CreateDenseRange(0, static_cast<int>(EncodeBytesForms().size()) - 1, 1)});

// A 4-bit line of a photograph as the seven-plane mode splits it: a slowly varying tone of 0 to 7
// with a dither of one level on top, so that values 1, 3 and 5 are everywhere; a flat tone of 3,
// every pixel of which alternates; or a blank line, where none does.
enum SplitTexture { kPhoto, kFlat3, kBlankSplit };
Bytes MakePhotoLine(SplitTexture texture, int bytes) {
    Bytes line(static_cast<std::size_t>(bytes), texture == kFlat3 ? 0x33 : 0);
    if (texture != kPhoto) return line;
    std::mt19937 random(5);
    for (int i = 0; i < bytes; ++i) {
        unsigned pixels = 0;
        for (int k = 0; k < 2; ++k) {
            const int x = 2 * i + k;
            const int tone = static_cast<int>(3.5 + 3.5 * std::sin(x / 300.0));  // 0 to 7, hundreds of pixels a step
            pixels = pixels << 4 | static_cast<unsigned>(std::min(7, tone + static_cast<int>(random() % 2)));
        }
        line[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pixels);
    }
    return line;
}

// Each form of the light-ink split this processor has, on one 4-bit line of the page's width.
void BM_SplitLightInk(benchmark::State &state) {
    const auto texture = static_cast<SplitTexture>(state.range(0));
    const TierForm<LightSplit> form = SplitLightInkForms()[static_cast<std::size_t>(state.range(1))];
    if (!RunsTier(state, form.tier)) return;
    const int bytes = kPageWidth / 2;
    const Bytes line = MakePhotoLine(texture, bytes);
    Bytes dark(static_cast<std::size_t>(bytes + 1) / 2), light(dark.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(form.function(line.data(), bytes, dark.data(), light.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
    state.SetLabel(std::string(TierName(form.tier)) + (texture == kPhoto ? ", dithered photo" : texture == kFlat3 ? ", flat 3" : ", blank"));
}
BENCHMARK(BM_SplitLightInk)->ArgsProduct({{kPhoto, kFlat3, kBlankSplit}, benchmark::CreateDenseRange(0, static_cast<int>(SplitLightInkForms().size()) - 1, 1)});

class Session {
  public:
    explicit Session(std::int16_t quality) {
        OutputOpen(&handle_);
        benchmark::DoNotOptimize(ZRTABLE_16010.data());
        benchmark::DoNotOptimize(ZRTABLE_16012.data());
        const JobParameters params =
            host::ParametersFor({.quality = quality, .version = kFirstParameterVersion}, dlopen(nullptr, RTLD_NOW));
        ok_ = OutputInit(&handle_, &params) == kOutputOk;
    }
    ~Session() { OutputClose(&handle_); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    bool ok() const { return ok_; }
    OutputSession &get() { return *SessionOf(&handle_); }

  private:
    OutputHandle handle_ = nullptr;
    bool ok_ = false;
};

// A whole raster line of four host planes through PrepareLines. The host lines are rewritten in
// place, so each iteration starts from a fresh copy; the copy is counted in the time.
void BM_PrepareLines(benchmark::State &state) {
    const auto quality = static_cast<std::int16_t>(state.range(0));
    const auto texture = static_cast<Texture>(state.range(1));
    Session session(quality);
    if (!session.ok()) {
        state.SkipWithError("the page could not be set up");
        return;
    }
    OutputSession &s = session.get();
    std::vector<Bytes> originals(4), lines(4);
    std::int64_t bytesPerLine = 0;
    for (int j = 0; j < 4; ++j) {
        const int bits = 8 >> s.planes[j].pixelShift;
        originals[j] = MakeLine(texture, (kPageWidth * bits + 7) / 8, static_cast<unsigned>(j + 1));
        lines[j] = originals[j];
        bytesPerLine += static_cast<std::int64_t>(originals[j].size());
    }
    RasterLine record{};
    int y = 0;
    for (auto _ : state) {
        for (int j = 0; j < 4; ++j) {
            std::memcpy(lines[j].data(), originals[j].data(), originals[j].size());
            record.planeLines[j] = {lines[j].data(), kPageWidth, 0, 0, 0};
        }
        record.lineNumber = y++;
        PrepareLines(s, record);
        benchmark::DoNotOptimize(s.planes[1].incoming);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytesPerLine);
    state.SetLabel(std::string(quality == 0 ? "seven planes" : quality == 10 ? "ternary" : "four planes") + ", " +
                   (texture == kDense ? "dense dither" : texture == kSparse ? "sparse text" : "blank"));
}
// Quality 5: 1-bit K and 2-bit colour; 10: packed M and C; 0: 4-bit colour split into light inks.
BENCHMARK(BM_PrepareLines)->ArgsProduct({{5, 10, 0}, {kDense, kSparse, kBlank}});

}  // namespace
