// The host loop every printer host of the library shares (the CUPS filter, the printer
// application): an output session that opens the library, starts the job and its pages, hands it
// raster lines and writes every command piece it returns through the host's writer; and the page
// buffers that turn one raster row into the plane lines of the page's mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bandout.h"
#include "header_mapping.h"
#include "output_session.h"
#include "ink_separation.h"
#include "plane_lines.h"

namespace cupsfilter {

// Writes the whole of a command piece; false when it cannot, with errno telling why.
using PieceWriter = std::function<bool(std::span<const std::uint8_t>)>;

// The output session of a job and the printer stream it feeds.
class OutputSession {
  public:
    explicit OutputSession(PieceWriter writer) : writer_(std::move(writer)) {}
    OutputSession(const OutputSession &) = delete;
    OutputSession &operator=(const OutputSession &) = delete;

    // A continuous job keeps the mode of its first page, so a page in another mode ends that job
    // and starts a new one; a page in normal mode is set up afresh by OutputInitPart anyway.
    bool StartPage(const PageMode &mode, std::string &error);
    bool OutputLine(RasterLine &line, std::string &error);
    // The form feed covers whole bands: a band that reaches past the feed length is not sent. A
    // page that was given no line (all blank) is given one blank line first: a blank page is still
    // a page, with its header in the stream and its sheet ejected.
    bool EndPage(std::string &error);
    bool ShutDown(std::string &error);

  private:
    bool EndJob(std::string &error);
    bool Send(std::uint16_t status, const char *call, std::string &error);

    PieceWriter writer_;
    std::optional<host::OwnedSession> session_;  // opened with the first page
    bool started_ = false;  // OutputInit done and the job not yet ended
    void *module_ = nullptr;
    JobParameters params_{};
    PageMode mode_{};
    CommandList *list_ = nullptr;
    bool pageHasLine_ = false;  // a line of the page in progress reached the library
};

// Takes a finished raster line to the output library; false stops the page.
using LineSink = std::function<bool(RasterLine &)>;

// Buffers of one page, allocated when the page starts so that no row allocates. A stream line
// reaches from the paper's left edge: the raster lies mode.left pixels into it.
//
// Rows come in one at a time. Ink-level rows go out as they come; RGB and grey rows are separated
// as they come and halftoned a group at a time (render::kDiffusionLines), so their lines reach the
// sink when the group is full, in order, and the last ones at FinishPage. A line without ink is not
// given at all: blank stretches become raster skips.
struct PageBuffers {
    std::vector<std::uint8_t> raster;  // one row as read (banded, chunky), or the whole page (planar)
    // RGB and grey rasters: the row before, for a row that repeats it to take its coverage.
    std::vector<std::uint8_t> previousRow;
    bool havePrevious = false;
    // Ink-level rasters: each plane's levels and packed bytes.
    std::vector<std::uint8_t> levels[modes::kColourPlanes];
    std::vector<std::uint8_t> lines[modes::kColourPlanes];
    // RGB and grey rasters: the separation and the plane lines, which hold the rows waiting for
    // their group; the first of them is row firstWaiting.
    std::optional<render::InkSeparation> separation;
    std::optional<render::PlaneLines> planes;
    int firstWaiting = 0;

    void Prepare(const PageMode &mode);
    // Planar pages: where the i-th row of the page as read goes (each colour's rows one after
    // another), the buffer grown to hold it.
    std::uint8_t *PlanarRow(const PageMode &mode, std::size_t i);
    std::span<const std::uint8_t> ColourLine(const PageMode &mode, int colour, int y) const;
    // Raster row y, from the raster buffer or (RGB and grey) given by the caller, at least
    // mode.bytesPerLine bytes.
    bool PutRow(const PageMode &mode, int y, const LineSink &sink);
    bool PutRow(const PageMode &mode, std::span<const std::uint8_t> row, int y, const LineSink &sink);
    // Hands on the rows still waiting at the end of the page (or where it was cut short).
    bool FinishPage(const PageMode &mode, const LineSink &sink);

  private:
    bool SendGroup(const PageMode &mode, const LineSink &sink);
};

}  // namespace cupsfilter
