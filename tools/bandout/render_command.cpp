// One output session serves the whole job: `bandout render` is an adapter on the host pipeline
// (host/) that draws or reads its pages, writes the stream to a file and reads it back as it goes.
#include "render_command.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bandout.h"
#include "failure.h"
#include "halftoned_lines.h"
#include "image_input.h"
#include "job_calibration.h"
#include "job_output.h"
#include "output_file.h"
#include "page_geometry.h"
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

// The job: session, output file and what has been sent.
class Job {
  public:
    // The options and formats are held by reference and must outlive the job, while the curves are
    // copied. The ink limit depends on the media alone, so one separation serves every page.
    Job(const RenderOptions &options, const JobFormats &formats, const render::InkCurves &curves)
        : options_(options), formats_(formats), curves_(curves), separation_(render::InkLimitPercent(options.media)),
          mode_{options.quality, options.media, options.resolution, options.continuous, options.extraLevels} {}
    // The printer's callback captures this, so a copied job would write its pieces into the job it
    // was copied from.
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    // The printer is opened first, so a session that cannot start leaves the output file unopened.
    bool Start(std::string &error) { return printer_.Open(error) && file_.Open(options_.output, error); }

    // Pulls the page row by row into the halftoner, which hands each full group of rows on to the
    // printer as raster lines. The bytes that come back pass through Write, and the page ends with
    // its feed, its optional level dumps and a tally of what was written. Start must have
    // succeeded before the first call.
    bool RenderPage(const PageSource &page, int pageNumber, int pageCount, Progress &progress, std::string &error) {
        if (!printer_.StartPage(mode_, {0, page.width}, error)) return host::Fail(error, error + " on page " + std::to_string(pageNumber));
        const auto width = static_cast<std::size_t>(page.width);
        host::HalftonedLines planes(page.width, formats_, 0, curves_);
        std::vector<std::uint8_t> dump[modes::kColourPlanes];
        const bool dumping = !options_.dumpPlanesDirectory.empty();
        // The raw size counts packed lines of the four host planes over the full height, blank
        // rows included, as the baseline for the compression ratio.
        for (int p = 0; p < modes::kColourPlanes; ++p) {
            rawBytes_ += static_cast<long long>(render::LineBytes(page.width, formats_[static_cast<std::size_t>(p)].bitsPerPixel)) *
                         page.height;
            // One byte per pixel for the whole page, whatever the plane's packed depth, so a dump
            // costs four times width x height bytes of memory.
            if (dumping) dump[p].resize(width * static_cast<std::size_t>(page.height));
        }
        const std::string label = "page " + std::to_string(pageNumber) + " of " + std::to_string(pageCount);
        const host::LineSink sink = [&](RasterLine &line) { return printer_.OutputLine(line, error); };
        for (int y = 0; y < page.height; ++y) {
            progress.Update(label, y, page.height);
            page.row(y, separation_, planes.NextCoverage());
            // Halftoning waits for a full group, except that the last row flushes what is there.
            // With groups of 4 rows, a page of 10 would be halftoned after rows 3, 7 and 9, the
            // last group holding two rows.
            if (!planes.GroupFull() && y + 1 < page.height) continue;
            const host::LineGroup group = planes.Halftone();
            // The levels are copied out of the same halftoned group that is then put to the
            // printer, so dump and stream describe the same dots. A line's place in the dump is
            // its page row, group.first + i, times the width.
            for (int i = 0; dumping && i < group.count; ++i)
                for (int p = 0; p < modes::kColourPlanes; ++p) {
                    const std::vector<std::uint8_t> levels = planes.Planes().Levels(i, p);
                    std::copy(levels.begin(), levels.end(), dump[p].begin() + static_cast<std::ptrdiff_t>(width) * (group.first + i));
                }
            if (!planes.Put(group, sink)) return WriteFailed(error);
        }
        progress.Finish();
        // A feed length of 0 is a real value; only a negative one means it was not given and takes
        // the page height in whole bands. The cast below cannot lose anything from a given length,
        // because CheckOptions has refused those above INT32_MAX.
        const std::int64_t feed =
            options_.feedLength >= 0 ? options_.feedLength : host::RoundedUpToBands(page.height, options_.resolution, options_.continuous);
        if (!printer_.EndPage(static_cast<std::int32_t>(feed), error)) return WriteFailed(error);
        if (dumping) {
            for (int p = 0; p < modes::kColourPlanes; ++p) {
                // The first page gives names such as page1-K.pgm. Copies have page numbers of
                // their own, so they do not overwrite each other's dumps.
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
        // Shutting down can still hand out bytes, so they are tallied here, after the last page's
        // own tally. The commit comes last and is reached only when the whole stream could be read
        // back.
        if (!printer_.ShutDown(error)) return WriteFailed(error);
        return TallyPage(error) && file_.Commit(error);
    }

    const StreamTally &Tally() const { return tally_; }
    long long RawBytes() const { return rawBytes_; }
    std::uint64_t StreamBytes() const { return file_.BytesWritten(); }

  private:
    // A step that failed on a write gives the file's own message rather than the printer's.
    bool WriteFailed(std::string &error) const {
        // The callback can only answer true or false, so the reason is kept in writeError_ and put
        // in place of the printer's message here. If no write failed, the message already in error
        // stands. The result is always false, so callers can return it directly.
        if (!writeError_.empty()) error = writeError_;
        return false;
    }

    // Writes a piece to the file and keeps it for the page's tally.
    bool Write(std::span<const std::uint8_t> piece) {
        // A piece that failed to reach the file is not kept, so the tally covers written bytes
        // only.
        if (!file_.Write(piece, writeError_)) return false;
        pending_.insert(pending_.end(), piece.begin(), piece.end());
        return true;
    }

    // The stream is read back as it is written: a command the reader refuses is a fault of the
    // library, and the counts of the summary come from the stream itself.
    bool TallyPage(std::string &error) {
        std::vector<stream::Command> commands;
        stream::ReadError readError;
        // The reader counts its offset from the start of the pending bytes, and tally_.bytes holds
        // what earlier calls counted. With 1000 bytes tallied and a fault at offset 20, the
        // message names byte 1020 of the stream.
        if (!stream::ReadCommands(pending_, commands, readError))
            return host::Fail(error, "the library handed out a malformed command at byte " +
                                   std::to_string(tally_.bytes + static_cast<long long>(readError.offset)) + ": " + readError.message);
        // The plane selection is carried over between calls, since a page may rely on one made on
        // the page before. Pending bytes are dropped once counted, or the next page would count
        // them again.
        tally_.Add(commands, selectedPlanes_);
        pending_.clear();
        return true;
    }

    const RenderOptions &options_;
    const JobFormats &formats_;
    render::InkCurves curves_;
    const render::InkSeparation separation_;
    const host::JobMode mode_;
    OutputFile file_;
    std::string writeError_;  // why the file could not be written
    host::JobOutput printer_{[this](std::span<const std::uint8_t> piece) { return Write(piece); }};
    std::vector<std::uint8_t> pending_;  // bytes of the page being tallied
    StreamTally tally_;
    int selectedPlanes_ = 0;
    long long rawBytes_ = 0;
};

// Reports the first rule broken. The result is read from the message, so error must be empty on
// entry.
bool CheckOptions(const RenderOptions &options, std::string &error) {
    if (options.copies < 1) error = "--copies must be 1 or more";
    else if (options.resolution < 1) error = "--resolution must be a positive number of dots per inch";
    else if (options.testPageScale <= 0 || options.testPageScale > 1) error = "--scale must be above 0 and at most 1";
    else if (!options.continuous && options.feedLength >= 0) error = "--feed-length needs --continuous";
    else if (options.feedLength > INT32_MAX) error = "--feed-length is larger than a 32-bit line count";
    else if (options.tablesDirectory.empty() != options.calibrationDirectory.empty())
        error = "--tables and --calibration-dir go together";
    // Both calibration directories empty, or both given, passes; one alone is refused.
    return error.empty();
}

// Meant for after Finish, when the counts include the bytes sent at shutdown. The size shown is
// the first page's, though later pages may differ.
void PrintSummary(const RenderOptions &options, const JobFormats &formats, const Job &job, int pages,
                  const PageSource &first, double seconds) {
    const StreamTally &tally = job.Tally();
    // Yellow's format stands for the three colour planes: splitting Y, M and C into dark and light
    // adds three planes to the four, giving seven.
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
    // Raw bytes over stream bytes, so 4,000,000 raw bytes sent as 500,000 print as 8.0 : 1. An
    // empty stream gives 0 instead of a division by zero.
    const double ratio = job.StreamBytes() ? static_cast<double>(job.RawBytes()) / static_cast<double>(job.StreamBytes()) : 0.0;
    std::printf("stream: %llu bytes; raw planes: %lld bytes; compression ratio %.1f : 1\n",
                static_cast<unsigned long long>(job.StreamBytes()), job.RawBytes(), ratio);
    std::printf("time: %.2f s\n", seconds);
}

}  // namespace

// Returns 2 for options that cannot be used and 1 for a failure in the work itself. Options, pages
// and the dump directory are all dealt with before the job opens its output.
int RunRender(const RenderOptions &options) {
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    host::Adjustments adjustments{};
    // The adjustments are parsed even when no table directory is given, so a malformed value is
    // refused for an uncalibrated job too.
    if (!CheckOptions(options, error) || !host::ParseAdjustments(options.adjustments, adjustments, error)) {
        std::fprintf(stderr, "bandout render: %s\n", error.c_str());
        return 2;
    }
    std::vector<PageSource> sources;
    if (options.images.empty()) {
        sources.push_back(MakeTestPage(options.resolution, options.testPageScale));
    } else {
        // One file can add several pages to the list, and a single unreadable file ends the run
        // before anything is printed.
        for (const std::string &image : options.images)
            if (!ReadImagePages(image, sources, error)) {
                std::fprintf(stderr, "bandout render: %s\n", error.c_str());
                return 1;
            }
    }
    // The test page is checked as well, since its size grows with the resolution: A4, 210 mm wide,
    // at 4000 dpi is 33071 dots, over the limit of 32767.
    for (const PageSource &source : sources)
        if (source.width > kMaxPageWidth || source.height > kMaxPageHeight) {
            std::fprintf(stderr, "bandout render: %s: %d x %d pixels is larger than a page can be (%d x %d)\n",
                         source.name.c_str(), source.width, source.height, kMaxPageWidth, kMaxPageHeight);
            return 1;
        }
    if (!options.dumpPlanesDirectory.empty()) {
        std::error_code code;
        std::filesystem::create_directories(options.dumpPlanesDirectory, code);
        // A directory that already exists is no error and leaves the code clear.
        if (code) {
            std::fprintf(stderr, "bandout render: %s: cannot create (%s)\n", options.dumpPlanesDirectory.c_str(),
                         code.message().c_str());
            return 1;
        }
    }

    // A calibration that fails says so in one line, and the job prints uncalibrated.
    std::string calibrationUsed = "none";
    // Identity curves stay in place when no table directory is given.
    render::InkCurves curves = render::InkCurves::Identity();
    if (!options.tablesDirectory.empty()) {
        host::JobCalibration calibration = host::CalibrateJob(adjustments, {options.tablesDirectory, options.calibrationDirectory});
        curves = host::CurvesForMode(calibration, options.resolution, options.quality, options.media);
        // After a warning the summary keeps "none"; a calibration that neither warned nor took
        // effect is shown as skipped.
        if (!calibration.warning.empty()) std::fprintf(stderr, "bandout render: warning: %s\n", calibration.warning.c_str());
        else if (calibration.calibrated) calibrationUsed = calibration.database;
        else calibrationUsed = "none (skipped)";
    }

    // Declared ahead of the job, which keeps a reference to it.
    const JobFormats formats = FormatsForJob(options.quality, options.media, options.extraLevels);
    Job job(options, formats, curves);
    Progress progress;
    // Three pages in two copies make 6, numbered 1 to 6 without a restart.
    const int pageCount = static_cast<int>(sources.size()) * options.copies;
    if (!job.Start(error)) {
        std::fprintf(stderr, "bandout render: %s\n", error.c_str());
        return 1;
    }
    int pageNumber = 0;
    // Copies are the outer loop, so the output is collated: 1, 2, 3, 1, 2, 3. Each copy is
    // rendered afresh.
    for (int copy = 0; copy < options.copies; ++copy)
        for (const PageSource &source : sources)
            if (!job.RenderPage(source, ++pageNumber, pageCount, progress, error)) {
                // Clears the progress line first, so the message does not land on top of it.
                progress.Finish();
                std::fprintf(stderr, "bandout render: %s\n", error.c_str());
                return 1;
            }
    if (!job.Finish(error)) {
        std::fprintf(stderr, "bandout render: %s\n", error.c_str());
        return 1;
    }
    // The time covers reading the images and calibrating as well as rendering.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    PrintSummary(options, formats, job, pageCount, sources.front(), seconds);
    std::printf("calibration: %s\n", calibrationUsed.c_str());
    return 0;
}

}  // namespace tools
