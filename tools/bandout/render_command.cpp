// One session serves the whole job. A line in which no plane has ink is not given to the library
// at all (a missing line counts as blank), which is how a host lets blank stretches become raster
// skips without paying for them.
#include "render_command.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bandout.h"
#include "image_input.h"
#include "output_session.h"
#include "library_module.h"
#include "output_file.h"
#include "plane_lines.h"
#include "png_output.h"
#include "progress.h"
#include "stream_tally.h"
#include "test_page.h"

namespace tools {
namespace {

using render::JobFormats;
using render::FormatsForJob;
using render::kPlaneLetters;
using render::PlaneFormat;

std::string Hex16(std::uint16_t status) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", status);
    return text;
}

// The job: session, output file and what has been sent.
class Job {
  public:
    Job(const RenderOptions &options, const JobFormats &formats)
        : options_(options), formats_(formats), separation_(render::InkLimitPercent(options.media)) {}
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    bool Start(std::string &error) {
        void *module = ModuleHolding(reinterpret_cast<const void *>(&OutputOpen));
        if (!module) return Fail("cannot find the module handle of the output library", error);
        params_ = host::ParametersFor({options_.quality, options_.media, options_.resolution, options_.continuous,
                                       options_.extraLevels},
                                      module);
        if (!session_.Opened()) return Fail("cannot open an output session", error);
        if (const std::uint16_t status = OutputInit(session_.Handle(), &params_); status != kOutputOk)
            return Fail("OutputInit failed with status " + Hex16(status), error);
        return file_.Open(options_.output, error);
    }

    bool RenderPage(const PageSource &page, int pageNumber, int pageCount, Progress &progress, std::string &error) {
        if (const std::uint16_t status = OutputInitPart(session_.Handle(), &params_); status != kOutputOk)
            return Fail("OutputInitPart failed with status " + Hex16(status) + " on page " + std::to_string(pageNumber), error);
        const auto width = static_cast<std::size_t>(page.width);
        render::PlaneLines planes(page.width, formats_);
        std::vector<std::uint8_t> dump[modes::kColourPlanes];
        const bool dumping = !options_.dumpPlanesDirectory.empty();
        for (int p = 0; p < modes::kColourPlanes; ++p) {
            rawBytes_ += static_cast<long long>(render::LineBytes(page.width, formats_[static_cast<std::size_t>(p)].bitsPerPixel)) *
                         page.height;
            if (dumping) dump[p].resize(width * static_cast<std::size_t>(page.height));
        }
        const std::string label = "page " + std::to_string(pageNumber) + " of " + std::to_string(pageCount);
        for (int y = 0; y < page.height; ++y) {
            progress.Update(label, y, page.height);
            page.row(y, separation_, planes.NextCoverage());
            if (!planes.GroupFull() && y + 1 < page.height) continue;
            // A full group of lines (or the last) halftoned together, then handed on in order.
            const int first = y + 1 - planes.Halftone();
            for (int i = 0; first + i <= y; ++i) {
                RasterLine line{};
                line.lineNumber = first + i;
                for (int p = 0; p < modes::kColourPlanes; ++p) {
                    if (dumping) {
                        const std::vector<std::uint8_t> levels = planes.Levels(i, p);
                        std::copy(levels.begin(), levels.end(), dump[p].begin() + static_cast<std::ptrdiff_t>(width) * line.lineNumber);
                    }
                    // A plane without ink goes without bytes: the library then does not look at it.
                    const auto bytes = planes.Bytes(i, p);
                    line.planeLines[p] = PlaneLine{bytes.empty() ? nullptr : bytes.data(),
                                                   static_cast<std::int16_t>(page.width), 0, 0, 0};
                }
                if (planes.Inked(i) && !Send(OutputProduce(session_.Handle(), &line, &list_), "OutputProduce", error)) return false;
            }
        }
        progress.Finish();
        if (options_.continuous) {
            const long long feed = options_.feedLength >= 0 ? options_.feedLength : RoundedUpToBands(page.height);
            if (!Send(OutputFormFeed(session_.Handle(), &list_, static_cast<std::int32_t>(feed)), "OutputFormFeed", error)) return false;
        } else if (!Send(OutputFlush(session_.Handle(), &list_), "OutputFlush", error)) {
            return false;
        }
        if (dumping) {
            for (int p = 0; p < modes::kColourPlanes; ++p) {
                const std::string path = (std::filesystem::path(options_.dumpPlanesDirectory) /
                                          ("page" + std::to_string(pageNumber) + "-" + kPlaneLetters[p] + ".pgm")).string();
                if (!WriteLevelDump(path, page.width, page.height, formats_[static_cast<std::size_t>(p)].maxLevel, dump[p], error))
                    return false;
            }
        }
        return TallyPage(error);
    }

    // Ends the job: a continuous job ends with OutputFlush, which releases the page buffers.
    bool Finish(std::string &error) {
        if (options_.continuous && !Send(OutputFlush(session_.Handle(), &list_), "OutputFlush", error)) return false;
        if (!TallyPage(error)) return false;
        return file_.Commit(error);
    }

    const StreamTally &Tally() const { return tally_; }
    long long RawBytes() const { return rawBytes_; }
    std::uint64_t StreamBytes() const { return file_.BytesWritten(); }

  private:
    static bool Fail(const std::string &message, std::string &error) {
        error = message;
        return false;
    }

    long long RoundedUpToBands(long long lines) const {
        const long long band = modes::LinesPerBand(params_.resolution, params_.continuous);
        return (lines + band - 1) / band * band;
    }

    // Sends the pieces of a handed-back list in order, then acknowledges it.
    bool Send(std::uint16_t status, const char *call, std::string &error) {
        if (status != kOutputOk) return Fail(std::string(call) + " failed with status " + Hex16(status), error);
        return host::SendAndComplete(session_.Handle(), *list_, [&](const std::uint8_t *bytes, std::size_t length) {
            const std::span<const std::uint8_t> piece(bytes, length);
            if (!file_.Write(piece, error)) return false;
            pending_.insert(pending_.end(), piece.begin(), piece.end());
            return true;
        });
    }

    // The stream is read back as it is written: a command the reader refuses is a fault of the
    // library, and the counts of the summary come from the stream itself.
    bool TallyPage(std::string &error) {
        std::vector<stream::Command> commands;
        stream::ReadError readError;
        if (!stream::ReadCommands(pending_, commands, readError))
            return Fail("the library handed out a malformed command at byte " +
                            std::to_string(tally_.bytes + static_cast<long long>(readError.offset)) + ": " + readError.message,
                        error);
        tally_.Add(commands, selectedPlanes_);
        pending_.clear();
        return true;
    }

    const RenderOptions &options_;
    const JobFormats &formats_;
    const render::InkSeparation separation_;
    JobParameters params_{};
    host::OwnedSession session_;
    CommandList *list_ = nullptr;
    OutputFile file_;
    std::vector<std::uint8_t> pending_;  // bytes of the page being tallied
    StreamTally tally_;
    int selectedPlanes_ = 0;
    long long rawBytes_ = 0;
};

bool CheckOptions(const RenderOptions &options, std::string &error) {
    if (options.copies < 1) error = "--copies must be 1 or more";
    else if (options.resolution < 1) error = "--resolution must be a positive number of dots per inch";
    else if (options.testPageScale <= 0 || options.testPageScale > 1) error = "--scale must be above 0 and at most 1";
    else if (!options.continuous && options.feedLength >= 0) error = "--feed-length needs --continuous";
    else if (options.feedLength > INT32_MAX) error = "--feed-length is larger than a 32-bit line count";
    return error.empty();
}

void PrintSummary(const RenderOptions &options, const JobFormats &formats, const Job &job, int pages,
                  const PageSource &first, double seconds) {
    const StreamTally &tally = job.Tally();
    const int planeCount = formats[1].lightSplit ? 7 : 4;
    std::printf("wrote %s\n", options.output.c_str());
    std::printf("job: quality %d, media %d, extra levels %d, %d dpi, %s mode, %d lines per band\n", options.quality,
                options.media, options.extraLevels, options.resolution, options.continuous ? "continuous" : "normal",
                modes::LinesPerBand(options.resolution, options.continuous ? 1 : 0));
    std::printf("planes:");
    for (int p = 0; p < modes::kColourPlanes; ++p)
        std::printf(" %c %s (levels 0-%d)", kPlaneLetters[p], FormatName(formats[static_cast<std::size_t>(p)]).c_str(),
                    formats[static_cast<std::size_t>(p)].maxLevel);
    std::printf("%s\n", planeCount == 7 ? ", Y M C split into dark and light inks" : "");
    std::printf("pages: %d (%s, %d x %d pixels)\n", pages, first.name.c_str(), first.width, first.height);
    std::printf("bands sent: %lld; raster skips: %lld commands over %lld blank bands; plane selections: %lld\n",
                tally.bandsSent, tally.skipCommands, tally.skippedBands, tally.selections);
    std::printf("plane  blocks  empty   bytes\n");
    for (int p = 0; p < planeCount; ++p)
        std::printf("%-5c  %6lld  %5lld  %10lld\n", kPlaneLetters[p], tally.blocks[static_cast<std::size_t>(p)],
                    tally.emptyBlocks[static_cast<std::size_t>(p)], tally.blockBytes[static_cast<std::size_t>(p)]);
    const double ratio = job.StreamBytes() ? static_cast<double>(job.RawBytes()) / static_cast<double>(job.StreamBytes()) : 0.0;
    std::printf("stream: %llu bytes; raw planes: %lld bytes; compression ratio %.1f : 1\n",
                static_cast<unsigned long long>(job.StreamBytes()), job.RawBytes(), ratio);
    std::printf("time: %.2f s\n", seconds);
}

}  // namespace

int RunRender(const RenderOptions &options) {
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    if (!CheckOptions(options, error)) {
        std::fprintf(stderr, "bandout render: %s\n", error.c_str());
        return 2;
    }
    std::vector<PageSource> sources;
    if (options.images.empty()) {
        sources.push_back(MakeTestPage(options.resolution, options.testPageScale));
    } else {
        for (const std::string &image : options.images)
            if (!ReadImagePages(image, sources, error)) {
                std::fprintf(stderr, "bandout render: %s\n", error.c_str());
                return 1;
            }
    }
    for (const PageSource &source : sources)
        if (source.width > kMaxPageWidth || source.height > kMaxPageHeight) {
            std::fprintf(stderr, "bandout render: %s: %d x %d pixels is larger than a page can be (%d x %d)\n",
                         source.name.c_str(), source.width, source.height, kMaxPageWidth, kMaxPageHeight);
            return 1;
        }
    if (!options.dumpPlanesDirectory.empty()) {
        std::error_code code;
        std::filesystem::create_directories(options.dumpPlanesDirectory, code);
        if (code) {
            std::fprintf(stderr, "bandout render: %s: cannot create (%s)\n", options.dumpPlanesDirectory.c_str(),
                         code.message().c_str());
            return 1;
        }
    }

    const JobFormats formats = FormatsForJob(options.quality, options.media, options.extraLevels);
    Job job(options, formats);
    Progress progress;
    const int pageCount = static_cast<int>(sources.size()) * options.copies;
    if (!job.Start(error)) {
        std::fprintf(stderr, "bandout render: %s\n", error.c_str());
        return 1;
    }
    int pageNumber = 0;
    for (int copy = 0; copy < options.copies; ++copy)
        for (const PageSource &source : sources)
            if (!job.RenderPage(source, ++pageNumber, pageCount, progress, error)) {
                progress.Finish();
                std::fprintf(stderr, "bandout render: %s\n", error.c_str());
                return 1;
            }
    if (!job.Finish(error)) {
        std::fprintf(stderr, "bandout render: %s\n", error.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    PrintSummary(options, formats, job, pageCount, sources.front(), seconds);
    return 0;
}

}  // namespace tools
