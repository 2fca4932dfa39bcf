/*
 * Turns the rows of a raster page into raster lines for a sink. Prepare sizes the buffers for the
 * mode and must come first; PutPage then reads the rows, passes each to PutRow and ends with
 * FinishPage. Ink levels are packed and sent row by row, while RGB and grey rows are separated
 * into coverage and halftoned in groups, so their lines leave later. Whether planes is set decides
 * between the two paths.
 */
#include "page_buffers.h"

#include <algorithm>

namespace host {

void PageBuffers::Prepare(const PageMode &mode, const render::InkCurves &curves) {
    const auto lineWidth = static_cast<std::size_t>(mode.LineWidth());
    const bool planar = mode.order == ColourOrder::kPlanar;
    // A planar page's buffer grows as its rows arrive (PlanarRow): a header alone, which may claim
    // any height, never makes it large.
    raster.assign(planar ? 0 : mode.bytesPerLine, 0);
    // Clears what an earlier page left: PutRow would halftone an ink-level page if planes stayed
    // set. With havePrevious false, a first row of zeros is not mistaken for a repeat of the
    // zeroed previousRow.
    planes.reset();
    havePrevious = false;
    if (mode.input != RasterInput::kInkLevels) {
        previousRow.assign(mode.bytesPerLine, 0);
        separation.emplace(render::InkLimitPercent(mode.media));
        planes.emplace(mode.LineWidth(), mode.formats, mode.top, curves);
        return;
    }
    for (int p = 0; p < modes::kColourPlanes; ++p) {
        levels[p].assign(lineWidth, 0);
        lines[p].assign(render::LineBytes(mode.LineWidth(), mode.formats[static_cast<std::size_t>(p)].bitsPerPixel), 0);
    }
}

// Grows raster to the end of row i: with 100 bytes a line, row 2 needs 300 bytes and starts at
// 200. A later call may move the buffer, so the pointer is good only until then.
std::uint8_t *PageBuffers::PlanarRow(const PageMode &mode, std::size_t i) {
    const std::size_t end = (i + 1) * mode.bytesPerLine;
    if (raster.size() < end) raster.resize(end);
    return raster.data() + i * mode.bytesPerLine;
}

// A banded raster holds one row with its colours side by side, so y is not used. Otherwise whole
// colours follow one another: with height 100, colour 2 and y 5 give row 205.
std::span<const std::uint8_t> PageBuffers::ColourLine(const PageMode &mode, int colour, int y) const {
    const std::size_t length = mode.bytesPerColourLine;
    const std::size_t row = mode.order == ColourOrder::kBanded
                                ? 0
                                : static_cast<std::size_t>(colour) * static_cast<std::size_t>(mode.height) +
                                      static_cast<std::size_t>(y);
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
        // A row from elsewhere is copied for the next comparison; one lying in raster is kept by
        // the caller's swap instead.
        if (row.data() != raster.data()) std::copy(row.begin(), row.end(), previousRow.begin());
        havePrevious = true;
        return !planes->GroupFull() || planes->PutWaiting(sink);
    }
    RasterLine line{};
    line.lineNumber = mode.top + y;
    bool anyInk = false;
    for (int p = 0; p < modes::kColourPlanes; ++p) {
        const auto plane = static_cast<std::size_t>(p);
        // Writing starts left pixels in, so the margin keeps the zeros Prepare gave it.
        LevelsOfColourLine(mode, p, ColourLine(mode, mode.colourOfPlane[plane], y), std::span(levels[p]).subspan(left));
        const bool inked = render::PackLevels(levels[p], mode.formats[plane].bitsPerPixel, lines[p]);
        line.planeLines[p] = PlaneLine{inked ? lines[p].data() : nullptr, static_cast<std::int16_t>(mode.LineWidth()), 0, 0, 0};
        anyInk |= inked;
    }
    return !anyInk || sink(line);
}

bool PageBuffers::FinishPage(const LineSink &sink) { return !planes || planes->PutWaiting(sink); }

// A stop or failed read ends the loop, but rows already taken are still flushed before kCutShort
// is returned. A planar page cut short while being read sends nothing. For planar input rows must
// not exceed mode.height, or a colour's lines would run into the next.
PageEnd PutPage(const PageMode &mode, PageBuffers &buffers, int rows, const RowReader &read, const LineSink &sink,
                const std::function<bool()> &stopped) {
    const bool planar = mode.order == ColourOrder::kPlanar;
    const unsigned lineBytes = mode.bytesPerLine;
    if (planar) {
        // Every colour's lines come one after another: the page is read whole before a row can go.
        const std::size_t lines = static_cast<std::size_t>(mode.height) * modes::kColourPlanes;
        for (std::size_t i = 0; i < lines; ++i)
            if (!read(buffers.PlanarRow(mode, i), lineBytes)) return PageEnd::kCutShort;
    }
    bool complete = true;
    for (int y = 0; y < rows && complete; ++y) {
        complete = !(stopped && stopped()) && (planar || read(buffers.raster.data(), lineBytes));
        if (complete && !buffers.PutRow(mode, y, sink)) return PageEnd::kSinkFailed;
    }
    if (!buffers.FinishPage(sink)) return PageEnd::kSinkFailed;
    return complete ? PageEnd::kComplete : PageEnd::kCutShort;
}

}  // namespace host
