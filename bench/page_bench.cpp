// Whole A4 pages at 600 dpi (4960 x 7016 pixels) through the library's exports, for every plane
// format and three kinds of content, beside two baselines run on the same bytes in the same
// process:
//   pipeline  each raster line is copied from the rendered page into the line buffers the host
//             hands over (the module rewrites them in place), then produced and acknowledged;
//   memcpy    the same copy of every line into the same line buffers and nothing else: the memory
//             limit of a host that feeds the module;
//   paired    the pipeline and the memcpy baseline page by page in turn, each on a page that is
//             no longer in the processor's caches: a ratio that the shared machines' changes of
//             speed over seconds leave alone;
//   packbits  libtiff's PackBits encoder (compression 32773) over the same plane lines, each line
//             coded on its own as the codec does row by row. One strip per plane holds the whole
//             page and is written with TIFFWriteEncodedStrip into a client-opened TIFF whose write
//             procedure only counts the bytes, so what is timed is libtiff's coding of the rows
//             and its own staging buffer, not any file output.
// Reported as pages per second and input megabytes per second; after the runs a table gives the
// time of the pipeline over each baseline (medians when the runs are repeated).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bandout.h"
#include "job_mode.h"
#include "open_handle.h"
#include "library_module.h"
#include "ratio_summary.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kPageWidth = 4960;
constexpr int kPageLines = 7016;

struct Format {
    const char *name;
    std::int16_t quality, media;
    int bitsPerPixel[4];  // K Y M C as the host renders them
    int levels[4];        // pixel values the host renders: 0 to levels - 1
};

constexpr Format kFormats[] = {
    {"1-bit", 7, 0, {1, 1, 1, 1}, {2, 2, 2, 2}},
    {"2-bit", 5, 1, {1, 2, 2, 2}, {2, 4, 4, 4}},
    {"ternary-2-bit", 10, 0, {1, 1, 2, 2}, {2, 2, 3, 3}},
    {"seven-plane-4-bit", 0, 0, {1, 4, 4, 4}, {2, 8, 8, 8}},
};

enum Content { kPhoto, kText, kBlank };
constexpr const char *kContentNames[] = {"photo", "text", "blank"};

// A small fast generator: the page holds tens of megabytes of pixels.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }

  private:
    std::uint64_t state_;
};

// The rendered page: every line of every plane, one after the other per plane.
struct Page {
    std::array<std::size_t, 4> lineBytes{};
    std::array<Bytes, 4> planes;
    const std::uint8_t *Line(int plane, int y) const {
        return planes[static_cast<std::size_t>(plane)].data() + static_cast<std::size_t>(y) * lineBytes[static_cast<std::size_t>(plane)];
    }
    std::size_t InputBytesPerLine() const { return lineBytes[0] + lineBytes[1] + lineBytes[2] + lineBytes[3]; }
};

void PutPixel(std::uint8_t *line, int bits, int x, unsigned value) {
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (x % perByte + 1);
    line[x / perByte] |= static_cast<std::uint8_t>(value << shift);
}

// A halftoned photo: a smooth picture of every tone, different in each plane, dithered with a
// random threshold per pixel, so that nearly every byte is inked and few repeat.
void RenderPhoto(Page &page, const Format &format, Random &random) {
    for (int p = 0; p < 4; ++p) {
        const int bits = format.bitsPerPixel[p];
        const double top = format.levels[p] - 1;
        std::vector<double> across(kPageWidth), down(kPageLines);
        for (int x = 0; x < kPageWidth; ++x) across[static_cast<std::size_t>(x)] = 0.5 + 0.45 * std::sin(x * 0.0021 + p);
        for (int y = 0; y < kPageLines; ++y) down[static_cast<std::size_t>(y)] = 0.5 + 0.45 * std::cos(y * 0.0017 + 2 * p);
        for (int y = 0; y < kPageLines; ++y) {
            auto *line = const_cast<std::uint8_t *>(page.Line(p, y));
            for (int x = 0; x < kPageWidth; ++x) {
                const double tone = 0.5 * (across[static_cast<std::size_t>(x)] + down[static_cast<std::size_t>(y)]);
                const double threshold = static_cast<double>(random.Next() >> 11) * 0x1.0p-53;
                const unsigned value = static_cast<unsigned>(tone * top + threshold);
                if (value) PutPixel(line, bits, x, value);
            }
        }
    }
}

// A text page: rows of black glyph strokes on white, every fifth row in colour, wide margins.
void RenderText(Page &page, const Format &format, Random &random) {
    constexpr int kMargin = 600, kRowPitch = 100, kGlyphHeight = 60;
    for (int y = kMargin; y < kPageLines - kMargin; ++y) {
        const int row = (y - kMargin) / kRowPitch;
        if ((y - kMargin) % kRowPitch >= kGlyphHeight) continue;
        const int plane = row % 5 == 4 ? 1 + row % 3 : 0;
        const int bits = format.bitsPerPixel[plane];
        auto *line = const_cast<std::uint8_t *>(page.Line(plane, y));
        // Strokes of 4 to 12 pixels, a few per glyph of about 40 pixels.
        for (int x = kMargin + static_cast<int>(random.Below(20)); x < kPageWidth - kMargin;
             x += 12 + static_cast<int>(random.Below(40))) {
            const int stroke = 4 + static_cast<int>(random.Below(9));
            for (int k = 0; k < stroke; ++k) PutPixel(line, bits, x + k, static_cast<unsigned>(format.levels[plane] - 1));
        }
    }
}

// The page of one format and content, made once and shared by the subject and its baselines.
const Page &PageFor(int formatIndex, Content content) {
    static int cachedFormat = -1;
    static int cachedContent = -1;
    static Page page;
    if (cachedFormat == formatIndex && cachedContent == content) return page;
    const Format &format = kFormats[formatIndex];
    page = Page{};
    for (std::size_t p = 0; p < 4; ++p) {
        page.lineBytes[p] = static_cast<std::size_t>((kPageWidth * format.bitsPerPixel[p] + 7) / 8);
        page.planes[p].assign(page.lineBytes[p] * kPageLines, 0);
    }
    Random random(0x5EED0000u + static_cast<unsigned>(formatIndex * 3 + content));
    if (content == kPhoto) RenderPhoto(page, format, random);
    if (content == kText) RenderText(page, format, random);
    cachedFormat = formatIndex;
    cachedContent = content;
    return page;
}

// The host's line buffers: the module rewrites the lines it is given.
struct LineBuffers {
    explicit LineBuffers(const Page &page) {
        for (std::size_t p = 0; p < 4; ++p) planes[p].resize(page.lineBytes[p]);
    }
    void CopyLine(const Page &page, int y) {
        for (int p = 0; p < 4; ++p)
            std::memcpy(planes[static_cast<std::size_t>(p)].data(), page.Line(p, y), page.lineBytes[static_cast<std::size_t>(p)]);
    }
    std::array<Bytes, 4> planes;
};

void ReportPages(benchmark::State &state, const Page &page) {
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageLines *
                            static_cast<std::int64_t>(page.InputBytesPerLine()));
}

// A job set up for one format, through the exports as a host does it.
class Job {
  public:
    explicit Job(const Format &format)
        : params_(host::ParametersFor({.quality = format.quality, .media = format.media},
                                      host::OutputLibraryModule())) {
        ready_ = session_.Opened() && OutputInit(session_.Handle(), &params_) == kOutputOk;
    }
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    bool Ready() const { return ready_; }
    std::size_t StreamBytes() const { return streamBytes_; }

    // One page: each line copied into the line buffers, produced and acknowledged, then the flush.
    bool ProducePage(const Page &page, LineBuffers &work) {
        if (OutputInitPart(session_.Handle(), &params_) != kOutputOk) return false;
        for (int y = 0; y < kPageLines; ++y) {
            work.CopyLine(page, y);
            RasterLine line{};
            line.lineNumber = y;
            for (int p = 0; p < 4; ++p)
                line.planeLines[p] = PlaneLine{work.planes[static_cast<std::size_t>(p)].data(), kPageWidth, 0, 0, 0};
            if (!Send(OutputProduce(session_.Handle(), &line, &list_))) return false;
        }
        return Send(OutputFlush(session_.Handle(), &list_));
    }

  private:
    bool Send(std::uint16_t status) {
        if (status != kOutputOk) return false;
        return host::SendAndComplete(session_.Handle(), *list_, [&](const std::uint8_t *, std::size_t length) {
            streamBytes_ += length;
            return true;
        });
    }

    JobParameters params_;
    host::OpenHandle session_;
    CommandList *list_ = nullptr;
    std::size_t streamBytes_ = 0;
    bool ready_ = false;
};

// The memcpy baseline's page: the same copy of every line into the same line buffers.
void CopyPage(const Page &page, LineBuffers &work) {
    for (int y = 0; y < kPageLines; ++y) {
        work.CopyLine(page, y);
        benchmark::ClobberMemory();
    }
}

// What a pipeline run works on: the page, the host's line buffers and a job for the page's format.
struct PipelineRun {
    PipelineRun(int formatIndex, Content content)
        : page(PageFor(formatIndex, content)), work(page), job(kFormats[formatIndex]) {}
    const Page &page;
    LineBuffers work;
    Job job;
};

void BM_Pipeline(benchmark::State &state, int formatIndex, Content content) {
    PipelineRun run(formatIndex, content);
    if (!run.job.Ready()) {
        state.SkipWithError("cannot set a job up");
        return;
    }
    for (auto _ : state)
        if (!run.job.ProducePage(run.page, run.work)) state.SkipWithError("a page failed");
    ReportPages(state, run.page);
    state.counters["stream/input"] =
        static_cast<double>(run.job.StreamBytes()) /
        (static_cast<double>(state.iterations()) * kPageLines * static_cast<double>(run.page.InputBytesPerLine()));
}

void BM_Memcpy(benchmark::State &state, int formatIndex, Content content) {
    const Page &page = PageFor(formatIndex, content);
    LineBuffers work(page);
    for (auto _ : state) CopyPage(page, work);
    ReportPages(state, page);
}

// Seconds of CPU time this thread has used.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Reads a buffer larger than the processor's caches, so that what was read before it is no
// longer held there; reading leaves no dirty lines to be written back during the next pass.
class CacheEvictor {
  public:
    CacheEvictor() : lines_(kBytes / sizeof(std::uint64_t), 1) {}
    void Evict() {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < lines_.size(); i += 8) sum += lines_[i];
        benchmark::DoNotOptimize(sum);
    }

  private:
    static constexpr std::size_t kBytes = std::size_t{64} << 20;
    std::vector<std::uint64_t> lines_;
};

// The pipeline and the memcpy baseline page by page in turn, each on a page read from memory: the
// caches are cleared before each pass. The machines here are shared, and their speed changes over
// seconds: passes timed side by side see the same machine, so their ratio holds still where that
// of two runs taken one after the other does not; and neither pass finds the page left in the
// caches by the pass before it, which favours whichever pass is quicker. The time reported is the
// pipeline's.
void BM_Paired(benchmark::State &state, int formatIndex, Content content) {
    PipelineRun run(formatIndex, content);
    if (!run.job.Ready()) {
        state.SkipWithError("cannot set a job up");
        return;
    }
    static CacheEvictor evictor;
    double copySeconds = 0, pipelineSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        evictor.Evict();
        const double copyStart = ThreadSeconds();
        CopyPage(run.page, run.work);
        copySeconds += ThreadSeconds() - copyStart;
        evictor.Evict();
        state.ResumeTiming();
        const double pipelineStart = ThreadSeconds();
        if (!run.job.ProducePage(run.page, run.work)) state.SkipWithError("a page failed");
        pipelineSeconds += ThreadSeconds() - pipelineStart;
    }
    ReportPages(state, run.page);
    state.counters["memcpy ms"] = 1e3 * copySeconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = copySeconds > 0 ? pipelineSeconds / copySeconds : 0;
}

// A TIFF held nowhere: writes are counted and dropped, seeks move a position.
struct NullFile {
    toff_t position = 0;
    toff_t size = 0;
    std::uint64_t written = 0;
};
tmsize_t NullRead(thandle_t, void *, tmsize_t) { return 0; }
tmsize_t NullWrite(thandle_t handle, void *, tmsize_t n) {
    auto *file = static_cast<NullFile *>(handle);
    file->written += static_cast<std::uint64_t>(n);
    file->position += static_cast<toff_t>(n);
    if (file->position > file->size) file->size = file->position;
    return n;
}
toff_t NullSeek(thandle_t handle, toff_t offset, int whence) {
    auto *file = static_cast<NullFile *>(handle);
    if (whence == SEEK_SET) file->position = offset;
    if (whence == SEEK_CUR) file->position += offset;
    if (whence == SEEK_END) file->position = file->size + offset;
    return file->position;
}
int NullClose(thandle_t) { return 0; }
toff_t NullSize(thandle_t handle) { return static_cast<NullFile *>(handle)->size; }
int NoMap(thandle_t, void **, toff_t *) { return 0; }
void NoUnmap(thandle_t, void *, toff_t) {}

void BM_PackBits(benchmark::State &state, int formatIndex, Content content) {
    const Page &page = PageFor(formatIndex, content);
    std::array<NullFile, 4> files;
    std::array<TIFF *, 4> tiffs{};
    for (std::size_t p = 0; p < 4; ++p) {
        tiffs[p] = TIFFClientOpen("plane", "w", &files[p], NullRead, NullWrite, NullSeek, NullClose, NullSize, NoMap,
                                  NoUnmap);
        if (!tiffs[p]) {
            state.SkipWithError("libtiff cannot open a TIFF");
            for (TIFF *tiff : tiffs)
                if (tiff) TIFFClose(tiff);
            return;
        }
        // One byte a sample, so that a row is exactly one plane line.
        TIFFSetField(tiffs[p], TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.lineBytes[p]));
        TIFFSetField(tiffs[p], TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(kPageLines));
        TIFFSetField(tiffs[p], TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiffs[p], TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiffs[p], TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(kPageLines));
        TIFFSetField(tiffs[p], TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiffs[p], TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    }
    std::uint64_t codedBefore = 0;
    for (auto _ : state) {
        for (std::size_t p = 0; p < 4; ++p) {
            // libtiff reads the rows only; the page stays as rendered.
            const tmsize_t coded = TIFFWriteEncodedStrip(tiffs[p], 0, const_cast<std::uint8_t *>(page.Line(static_cast<int>(p), 0)),
                                                         static_cast<tmsize_t>(page.planes[p].size()));
            if (coded < 0) state.SkipWithError("libtiff failed to code a strip");
        }
    }
    for (const NullFile &file : files) codedBefore += file.written;
    for (TIFF *tiff : tiffs) TIFFClose(tiff);
    ReportPages(state, page);
    state.counters["coded/input"] =
        static_cast<double>(codedBefore) /
        (static_cast<double>(state.iterations()) * kPageLines * static_cast<double>(page.InputBytesPerLine()));
}

std::string RunName(const char *kind, int formatIndex, Content content) {
    return std::string(kind) + "/" + kFormats[formatIndex].name + "/" + kContentNames[content];
}

void RegisterPages() {
    for (int f = 0; f < 4; ++f) {
        for (const Content content : {kPhoto, kText, kBlank}) {
            benchmark::RegisterBenchmark(RunName("pipeline", f, content).c_str(), BM_Pipeline, f, content)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(RunName("memcpy", f, content).c_str(), BM_Memcpy, f, content)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(RunName("paired", f, content).c_str(), BM_Paired, f, content)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(RunName("packbits", f, content).c_str(), BM_PackBits, f, content)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

void PrintRatios(const bench::RatioReporter &reporter) {
    std::printf("\nTime of the whole pipeline per page over each baseline (medians when repeated; cv of the\n"
                "pipeline's repetitions). \"cold, paired\": the pipeline and memcpy page by page in turn, each\n"
                "pass on a page no longer in the caches.\n"
                "Targets: photo over packbits <= 1.0; text and blank over memcpy <= 3.0.\n\n");
    std::printf("%-20s %-7s %-22s %-16s %-22s\n", "format", "content", "pipeline / memcpy", "cold, paired", "pipeline / packbits");
    for (int f = 0; f < 4; ++f) {
        for (const Content content : {kPhoto, kText, kBlank}) {
            const std::string subject = RunName("pipeline", f, content);
            std::printf("%-20s %-7s %-22s %-16s %-22s\n", kFormats[f].name, kContentNames[content],
                        bench::RatioText(reporter, subject, RunName("memcpy", f, content)).c_str(),
                        bench::CounterText(reporter, RunName("paired", f, content), "ratio").c_str(),
                        bench::RatioText(reporter, subject, RunName("packbits", f, content)).c_str());
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    RegisterPages();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
