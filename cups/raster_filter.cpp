// rastertobandout: the CUPS filter of the printer. It reads CUPS raster pages (from standard input
// or the file argument), turns every row into a raster line of the planes the page's mode prints,
// drives the output library through its exports and writes the command pieces to standard output.
// One plain loop: set up, start page, output line, end page, shut down.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bandout.h"
#include "header_mapping.h"
#include "library_module.h"
#include "plane_lines.h"

namespace {

using cupsfilter::PageMode;

volatile std::sig_atomic_t gCancelled = 0;

void OnTerminate(int) { gCancelled = 1; }

// Raster input for libcups. The library's own reader retries a read that a signal interrupts, so
// a filter waiting on a stalled pipe would not notice cancellation; this one waits in short polls
// and gives up as soon as the job is cancelled.
ssize_t ReadInput(void *context, unsigned char *buffer, size_t length) {
    const int fd = *static_cast<int *>(context);
    constexpr int kPollMilliseconds = 100;
    while (!gCancelled) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, kPollMilliseconds);
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) continue;
        const ssize_t count = read(fd, buffer, length);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return count;
    }
    return -1;
}

bool WriteAll(const std::uint8_t *bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// When a job is cancelled, the backend may go away before the filter gets its SIGTERM, so a write
// fails first. A failed write waits a moment for the signal, which tells a cancelled job (ended
// quietly) from a printer that is really gone (an error).
bool CancelledAfterFailedWrite() {
    constexpr int kWaitMilliseconds = 1000, kStepMilliseconds = 10;
    for (int waited = 0; !gCancelled && waited < kWaitMilliseconds; waited += kStepMilliseconds) poll(nullptr, 0, kStepMilliseconds);
    return gCancelled;
}

std::string Hex16(std::uint16_t status) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", status);
    return text;
}

// The output session of the job and the printer stream it feeds.
class Printer {
  public:
    Printer() = default;
    ~Printer() {
        if (open_) OutputClose(&handle_);
    }
    Printer(const Printer &) = delete;
    Printer &operator=(const Printer &) = delete;

    // A continuous job keeps the mode of its first page, so a page in another mode ends that job
    // and starts a new one; a page in normal mode is set up afresh by OutputInitPart anyway.
    bool StartPage(const PageMode &mode, std::string &error) {
        if (started_ && mode_.continuous && !cupsfilter::SameMode(mode_, mode) && !EndJob(error)) return false;
        if (!open_) {
            module_ = tools::ModuleHolding(reinterpret_cast<const void *>(&OutputOpen));
            if (!module_) return Fail("cannot find the module handle of the output library", error);
            const std::uint16_t status = OutputOpen(&handle_);
            open_ = handle_ != nullptr;
            if (status != kOutputSessionCreated) return Fail("cannot open an output session", error);
        }
        params_ = cupsfilter::ParametersFor(mode, module_);
        if (!started_) {
            if (const std::uint16_t status = OutputInit(&handle_, &params_); status != kOutputOk)
                return Fail("the output library refused the job's mode (status " + Hex16(status) + ")", error);
            started_ = true;
        }
        if (const std::uint16_t status = OutputInitPart(&handle_, &params_); status != kOutputOk)
            return Fail("the output library cannot set up the page (status " + Hex16(status) + ")", error);
        mode_ = mode;
        return true;
    }

    bool OutputLine(RasterLine &line, std::string &error) {
        return Send(OutputProduce(&handle_, &line, &list_), "OutputProduce", error);
    }

    // The form feed covers whole bands: a band that reaches past the feed length is not sent.
    bool EndPage(std::string &error) {
        if (!mode_.continuous) return Send(OutputFlush(&handle_, &list_), "OutputFlush", error);
        const int band = modes::LinesPerBand(mode_.resolution, mode_.continuous);
        const std::int32_t length = (mode_.top + mode_.height + band - 1) / band * band;
        return Send(OutputFormFeed(&handle_, &list_, length), "OutputFormFeed", error);
    }

    bool ShutDown(std::string &error) {
        const bool ended = !started_ || EndJob(error);
        if (open_) OutputClose(&handle_);
        open_ = false;
        return ended;
    }

  private:
    static bool Fail(std::string message, std::string &error) {
        error = std::move(message);
        return false;
    }

    // A continuous job ends with OutputFlush, which hands back nothing but releases the buffers.
    bool EndJob(std::string &error) {
        started_ = false;
        return !mode_.continuous || Send(OutputFlush(&handle_, &list_), "OutputFlush", error);
    }

    // Sends the pieces of a handed-back list in order, then acknowledges it.
    bool Send(std::uint16_t status, const char *call, std::string &error) {
        if (status != kOutputOk) return Fail(std::string(call) + " failed with status " + Hex16(status), error);
        bool written = true;
        for (std::uint16_t i = 0; i < list_->count && written; ++i)
            written = WriteAll(list_->entries[i].bytes, list_->entries[i].length);
        const int writeError = errno;
        (void)OutputComplete(&handle_, 0);
        if (!written) {
            (void)CancelledAfterFailedWrite();
            return Fail(std::string("cannot write to the printer: ") + std::strerror(writeError), error);
        }
        return true;
    }

    OutputHandle handle_ = nullptr;
    bool open_ = false;
    bool started_ = false;  // OutputInit done and the job not yet ended
    void *module_ = nullptr;
    JobParameters params_{};
    PageMode mode_{};
    CommandList *list_ = nullptr;
};

// Buffers of one page, allocated when the page starts so that no row allocates. A stream line
// reaches from the paper's left edge: the raster lies mode.left pixels into it.
struct PageBuffers {
    std::vector<std::uint8_t> raster;  // one row as read (banded, chunky), or the whole page (planar)
    // Ink-level rasters: each plane's levels and packed bytes.
    std::vector<std::uint8_t> levels[modes::kColourPlanes];
    std::vector<std::uint8_t> lines[modes::kColourPlanes];
    // RGB and grey rasters: the separated coverage of a line, and its halftoned plane lines.
    std::vector<std::uint8_t> coverage;
    std::optional<render::InkSeparation> separation;
    std::optional<render::PlaneLines> planes;

    void Prepare(const PageMode &mode) {
        const auto lineWidth = static_cast<std::size_t>(mode.LineWidth());
        const bool planar = mode.order == cupsfilter::ColourOrder::kPlanar;
        raster.assign(planar ? mode.bytesPerLine * static_cast<std::size_t>(mode.height) * modes::kColourPlanes : mode.bytesPerLine, 0);
        planes.reset();
        if (mode.input != cupsfilter::RasterInput::kInkLevels) {
            coverage.assign(lineWidth * render::kInks, 0);
            separation.emplace(render::InkLimitPercent(mode.media));
            planes.emplace(mode.LineWidth(), mode.formats);
            return;
        }
        for (int p = 0; p < modes::kColourPlanes; ++p) {
            levels[p].assign(lineWidth, 0);
            lines[p].assign(render::LineBytes(mode.LineWidth(), mode.formats[static_cast<std::size_t>(p)].bitsPerPixel), 0);
        }
    }

    std::span<const std::uint8_t> ColourLine(const PageMode &mode, int colour, int y) const {
        const std::size_t length = mode.bytesPerColourLine;
        const std::size_t row = mode.order == cupsfilter::ColourOrder::kBanded
                                    ? 0
                                    : static_cast<std::size_t>(colour) * static_cast<std::size_t>(mode.height) +
                                          static_cast<std::size_t>(y);
        const std::size_t offset = mode.order == cupsfilter::ColourOrder::kBanded
                                       ? static_cast<std::size_t>(colour) * length
                                       : row * length;
        return std::span(raster).subspan(offset, length);
    }

    // Fills the line's planes from raster row y; false when no plane has ink.
    bool MakeLine(const PageMode &mode, int y, RasterLine &line) {
        bool anyInk = false;
        const auto left = static_cast<std::size_t>(mode.left);
        if (planes) {
            const auto into = std::span(coverage).subspan(left * render::kInks);
            if (mode.input == cupsfilter::RasterInput::kRgb) separation->RgbLine(raster, into);
            else separation->GreyLine(raster, into);
            anyInk = planes->Line(coverage);
        }
        for (int p = 0; p < modes::kColourPlanes; ++p) {
            const auto plane = static_cast<std::size_t>(p);
            std::span<std::uint8_t> bytes;
            if (planes) {
                bytes = planes->Bytes(p);
            } else {
                cupsfilter::LevelsOfColourLine(mode, p, ColourLine(mode, mode.colourOfPlane[plane], y),
                                               std::span(levels[p]).subspan(left));
                if (render::PackLevels(levels[p], mode.formats[plane].bitsPerPixel, lines[p])) bytes = lines[p];
                anyInk |= !bytes.empty();
            }
            // A plane without ink goes without bytes, and a row without ink is not given at all:
            // blank stretches become raster skips.
            line.planeLines[p] = PlaneLine{bytes.empty() ? nullptr : bytes.data(), static_cast<std::int16_t>(mode.LineWidth()), 0, 0, 0};
        }
        return anyInk;
    }
};

// Reads and prints the rows of one page. False when the raster ended early, the job was
// cancelled or the library failed; error is empty in the first two cases.
bool PrintRows(cups_raster_t *raster, const PageMode &mode, PageBuffers &buffers, Printer &printer, std::string &error) {
    const bool planar = mode.order == cupsfilter::ColourOrder::kPlanar;
    const unsigned lineBytes = mode.bytesPerLine;
    if (planar) {
        // Every colour's lines come one after another: the page is read whole before a row can go.
        const std::size_t lines = static_cast<std::size_t>(mode.height) * modes::kColourPlanes;
        for (std::size_t i = 0; i < lines; ++i)
            if (gCancelled || cupsRasterReadPixels(raster, buffers.raster.data() + i * lineBytes, lineBytes) != lineBytes)
                return false;
    }
    for (int y = 0; y < mode.height; ++y) {
        if (gCancelled) return false;
        if (!planar && cupsRasterReadPixels(raster, buffers.raster.data(), lineBytes) != lineBytes) return false;
        RasterLine line{};
        line.lineNumber = mode.top + y;
        if (buffers.MakeLine(mode, y, line) && !printer.OutputLine(line, error)) return false;
    }
    return true;
}

int RunJob(cups_raster_t *raster) {
    Printer printer;
    PageBuffers buffers;
    cups_page_header2_t header;
    std::string error;
    int page = 0;
    const auto cancelled = [&] {
        std::fprintf(stderr, "INFO: Job cancelled after %d page%s\n", page, page == 1 ? "" : "s");
        return 0;
    };
    // A job cancelled meanwhile ends quietly, whatever failed on the way (the printer's end of the
    // pipe is gone with it).
    const auto fail = [&](const std::string &message) {
        std::string ignored;
        (void)printer.ShutDown(ignored);
        if (gCancelled) return cancelled();
        std::fprintf(stderr, "ERROR: %s\n", message.c_str());
        return 1;
    };
    while (!gCancelled && cupsRasterReadHeader2(raster, &header)) {
        ++page;
        PageMode mode;
        if (!cupsfilter::MapHeader(header, mode, error)) return fail("page " + std::to_string(page) + ": " + error);
        if (!printer.StartPage(mode, error)) return fail("page " + std::to_string(page) + ": " + error);
        std::fprintf(stderr, "INFO: Printing page %d (%d x %d pixels at %d dpi, quality %d, media %d)\n", page, mode.width,
                     mode.height, mode.resolution, mode.quality, mode.media);
        buffers.Prepare(mode);
        const bool complete = PrintRows(raster, mode, buffers, printer, error);
        if (!complete && !error.empty()) return fail("page " + std::to_string(page) + ": " + error);
        // A cancelled or cut-off page still ends with whole bands, so the printer ejects it.
        if (!printer.EndPage(error)) return fail("page " + std::to_string(page) + ": " + error);
        if (!complete && !gCancelled) return fail("page " + std::to_string(page) + ": the raster data ends before the page does");
        if (complete) std::fprintf(stderr, "PAGE: %d %u\n", page, header.NumCopies);
    }
    if (!printer.ShutDown(error)) return fail(error);
    if (gCancelled) return cancelled();
    if (page == 0) {
        std::fprintf(stderr, "ERROR: the job holds no raster pages\n");
        return 1;
    }
    std::fprintf(stderr, "INFO: Ready to print\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argc ? argv[0] : "rastertobandout");
        return 1;
    }
    int fd = STDIN_FILENO;
    if (argc == 7 && (fd = open(argv[6], O_RDONLY)) < 0) {
        std::fprintf(stderr, "ERROR: cannot open the raster file %s: %s\n", argv[6], std::strerror(errno));
        return 1;
    }
    // No SA_RESTART: a signal wakes a waiting read so that cancellation is noticed at once.
    struct sigaction action{};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    cups_raster_t *raster = cupsRasterOpenIO(ReadInput, &fd, CUPS_RASTER_READ);
    if (!raster) {
        std::fprintf(stderr, "ERROR: cannot read CUPS raster from the input\n");
        return 1;
    }
    const int status = RunJob(raster);
    cupsRasterClose(raster);
    if (fd != STDIN_FILENO) close(fd);
    return status;
}
