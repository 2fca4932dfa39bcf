#include "host_loop.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "library_module.h"

namespace cupsfilter {

namespace {

// Four digits always hold a 16-bit status, so 26 gives "0x001A": six characters and the terminator
// fit the buffer.
std::string Hex16(std::uint16_t status) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", status);
    return text;
}

bool Fail(std::string message, std::string &error) {
    error = std::move(message);
    return false;
}

}  // namespace

bool OutputSession::StartPage(const PageMode &mode, std::string &error) {
    if (started_ && mode_.continuous && !SameMode(mode_, mode) && !EndJob(error)) return false;
    if (!session_) {
        module_ = tools::ModuleHolding(reinterpret_cast<const void *>(&OutputOpen));
        if (!module_) return Fail("cannot find the module handle of the output library", error);
        session_.emplace();
        if (!session_->Opened()) return Fail("cannot open an output session", error);
    }
    params_ = ParametersFor(mode, module_);
    if (!started_) {
        if (const std::uint16_t status = OutputInit(session_->Handle(), &params_); status != kOutputOk)
            return Fail("the output library refused the job's mode (status " + Hex16(status) + ")", error);
        started_ = true;
    }
    if (const std::uint16_t status = OutputInitPart(session_->Handle(), &params_); status != kOutputOk)
        return Fail("the output library cannot set up the page (status " + Hex16(status) + ")", error);
    mode_ = mode;
    pageHasLine_ = false;
    return true;
}

bool OutputSession::OutputLine(RasterLine &line, std::string &error) {
    pageHasLine_ = true;
    return Send(OutputProduce(session_->Handle(), &line, &list_), "OutputProduce", error);
}

bool OutputSession::EndPage(std::string &error) {
    // The library opens a page (its header) with the page's first line, and a line without ink
    // goes out as nothing more: one blank line makes an all-blank page a header and, in continuous
    // mode, its form feed, where otherwise it would vanish or, first in a roll job, leave its form
    // feed's header to be read as the close of the next page.
    if (!pageHasLine_) {
        RasterLine blank{};
        blank.lineNumber = mode_.top;
        for (int p = 0; p < modes::kColourPlanes; ++p)
            blank.planeLines[p] = PlaneLine{nullptr, static_cast<std::int16_t>(mode_.LineWidth()), 0, 0, 0};
        if (!OutputLine(blank, error)) return false;
    }
    if (!mode_.continuous) return Send(OutputFlush(session_->Handle(), &list_), "OutputFlush", error);
    // Header mapping refuses a page whose end, rounded up to a band, is no line number.
    const long long band = modes::LinesPerBand(mode_.resolution, mode_.continuous);
    const auto length = static_cast<std::int32_t>((static_cast<long long>(mode_.top) + mode_.height + band - 1) / band * band);
    return Send(OutputFormFeed(session_->Handle(), &list_, length), "OutputFormFeed", error);
}

bool OutputSession::ShutDown(std::string &error) {
    const bool ended = !started_ || EndJob(error);
    session_.reset();
    return ended;
}

// A continuous job ends with OutputFlush, which hands back nothing but releases the buffers.
bool OutputSession::EndJob(std::string &error) {
    started_ = false;
    return !mode_.continuous || Send(OutputFlush(session_->Handle(), &list_), "OutputFlush", error);
}

// Sends the pieces of a handed-back list in order, then acknowledges it.
bool OutputSession::Send(std::uint16_t status, const char *call, std::string &error) {
    if (status != kOutputOk) return Fail(std::string(call) + " failed with status " + Hex16(status), error);
    int writeError = 0;
    const bool written = host::SendAndComplete(session_->Handle(), *list_, [&](const std::uint8_t *bytes, std::size_t length) {
        if (writer_(std::span<const std::uint8_t>(bytes, length))) return true;
        writeError = errno;
        return false;
    });
    if (!written) return Fail(std::string("cannot write to the printer: ") + std::strerror(writeError), error);
    return true;
}

void PageBuffers::Prepare(const PageMode &mode) {
    const auto lineWidth = static_cast<std::size_t>(mode.LineWidth());
    const bool planar = mode.order == ColourOrder::kPlanar;
    // A planar page's buffer grows as its rows arrive (PlanarRow): a header alone, which may claim
    // any height, never makes it large.
    raster.assign(planar ? 0 : mode.bytesPerLine, 0);
    planes.reset();
    firstWaiting = 0;
    havePrevious = false;
    if (mode.input != RasterInput::kInkLevels) {
        previousRow.assign(mode.bytesPerLine, 0);
        separation.emplace(render::InkLimitPercent(mode.media));
        planes.emplace(mode.LineWidth(), mode.formats);
        return;
    }
    for (int p = 0; p < modes::kColourPlanes; ++p) {
        levels[p].assign(lineWidth, 0);
        lines[p].assign(render::LineBytes(mode.LineWidth(), mode.formats[static_cast<std::size_t>(p)].bitsPerPixel), 0);
    }
}

std::uint8_t *PageBuffers::PlanarRow(const PageMode &mode, std::size_t i) {
    const std::size_t end = (i + 1) * mode.bytesPerLine;
    if (raster.size() < end) raster.resize(end);
    return raster.data() + i * mode.bytesPerLine;
}

std::span<const std::uint8_t> PageBuffers::ColourLine(const PageMode &mode, int colour, int y) const {
    const std::size_t length = mode.bytesPerColourLine;
    const std::size_t row = mode.order == ColourOrder::kBanded
                                ? 0
                                : static_cast<std::size_t>(colour) * static_cast<std::size_t>(mode.height) +
                                      static_cast<std::size_t>(y);
    // With 100-byte colour lines and height 50, colour 2 of row 3 starts at 200 when banded and at
    // (2 x 50 + 3) x 100 = 10300 when planar.
    const std::size_t offset = mode.order == ColourOrder::kBanded ? static_cast<std::size_t>(colour) * length : row * length;
    return std::span(raster).subspan(offset, length);
}

bool PageBuffers::PutRow(const PageMode &mode, int y, const LineSink &sink) {
    if (!planes) return PutRow(mode, raster, y, sink);
    // The row read becomes the row before, and the next is read into the other buffer.
    const bool sent = PutRow(mode, raster, y, sink);
    raster.swap(previousRow);
    return sent;
}

bool PageBuffers::PutRow(const PageMode &mode, std::span<const std::uint8_t> row, int y, const LineSink &sink) {
    const auto left = static_cast<std::size_t>(mode.left);
    if (planes) {
        row = row.first(mode.bytesPerLine);
        if (havePrevious && std::equal(row.begin(), row.end(), previousRow.begin())) {
            planes->RepeatCoverage();
        } else {
            // The coverage of a stream line: the raster's pixels lie left pixels in, the margin
            // stays blank.
            const auto into = planes->NextCoverage().subspan(left * render::kInks);
            if (mode.input == RasterInput::kRgb) separation->RgbLine(row, into);
            else separation->GreyLine(row, into);
        }
        if (row.data() != raster.data()) std::copy(row.begin(), row.end(), previousRow.begin());
        havePrevious = true;
        return !planes->GroupFull() || SendGroup(mode, sink);
    }
    RasterLine line{};
    line.lineNumber = mode.top + y;
    bool anyInk = false;
    for (int p = 0; p < modes::kColourPlanes; ++p) {
        const auto plane = static_cast<std::size_t>(p);
        LevelsOfColourLine(mode, p, ColourLine(mode, mode.colourOfPlane[plane], y), std::span(levels[p]).subspan(left));
        const bool inked = render::PackLevels(levels[p], mode.formats[plane].bitsPerPixel, lines[p]);
        line.planeLines[p] = PlaneLine{inked ? lines[p].data() : nullptr, static_cast<std::int16_t>(mode.LineWidth()), 0, 0, 0};
        anyInk |= inked;
    }
    return !anyInk || sink(line);
}

bool PageBuffers::FinishPage(const PageMode &mode, const LineSink &sink) { return !planes || SendGroup(mode, sink); }

bool PageBuffers::SendGroup(const PageMode &mode, const LineSink &sink) {
    const int first = firstWaiting, count = planes->Halftone();
    firstWaiting += count;
    for (int i = 0; i < count; ++i) {
        if (!planes->Inked(i)) continue;
        RasterLine line{};
        line.lineNumber = mode.top + first + i;
        for (int p = 0; p < modes::kColourPlanes; ++p) {
            const std::span<std::uint8_t> bytes = planes->Bytes(i, p);
            line.planeLines[p] = PlaneLine{bytes.empty() ? nullptr : bytes.data(), static_cast<std::int16_t>(mode.LineWidth()), 0, 0, 0};
        }
        if (!sink(line)) return false;
    }
    return true;
}

}  // namespace cupsfilter
