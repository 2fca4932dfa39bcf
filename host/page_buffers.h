// The page loop's buffers: the rows of a raster page, as a host reads them, turned into the raster
// lines of the page's mode. They are allocated when the page starts so that no row allocates. A
// stream line reaches from the paper's left edge: the raster lies mode.left pixels into it.
//
// Rows come in one at a time. Ink-level rows go out as they come; RGB and grey rows are separated
// as they come and halftoned a group at a time (HalftonedLines), so their lines reach the sink when
// the group is full, in order, and the last ones at FinishPage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "halftoned_lines.h"
#include "ink_curves.h"
#include "ink_separation.h"
#include "raster_page.h"

namespace host {

struct PageBuffers {
    std::vector<std::uint8_t> raster;  // one row as read (banded, chunky), or the whole page (planar)
    // RGB and grey rasters: the row before, for a row that repeats it to take its coverage.
    std::vector<std::uint8_t> previousRow;
    bool havePrevious = false;
    // Ink-level rasters: each plane's levels and packed bytes.
    std::vector<std::uint8_t> levels[modes::kColourPlanes];
    std::vector<std::uint8_t> lines[modes::kColourPlanes];
    // RGB and grey rasters: the separation and the rows waiting for their group.
    std::optional<render::InkSeparation> separation;
    std::optional<HalftonedLines> planes;

    // curves: the inks' tone curves of the page's mode, for RGB and grey rasters (an ink-level
    // raster's levels are printed as they are).
    void Prepare(const PageMode &mode, const render::InkCurves &curves = render::InkCurves::Identity());
    // Planar pages: where the i-th row of the page as read goes (each colour's rows one after
    // another), the buffer grown to hold it.
    std::uint8_t *PlanarRow(const PageMode &mode, std::size_t i);
    std::span<const std::uint8_t> ColourLine(const PageMode &mode, int colour, int y) const;
    // Raster row y, from the raster buffer or (RGB and grey) given by the caller, at least
    // mode.bytesPerLine bytes.
    bool PutRow(const PageMode &mode, int y, const LineSink &sink);
    bool PutRow(const PageMode &mode, std::span<const std::uint8_t> row, int y, const LineSink &sink);
    // Hands on the rows still waiting at the end of the page (or where it was cut short).
    bool FinishPage(const LineSink &sink);
};

// Fills a raster row of the given bytes as read; false when the raster ends or the job stops.
using RowReader = std::function<bool(std::uint8_t *row, unsigned bytes)>;

enum class PageEnd { kComplete, kCutShort, kSinkFailed };

// The page loop of a host that reads its raster itself: reads the first rows rows of the page with
// read (a planar page's every colour first, as its colours come one after another) and hands them
// on, until stopped (when given) says the job stops. A page cut short hands on the rows read, but
// for a planar page, none of which was complete.
PageEnd PutPage(const PageMode &mode, PageBuffers &buffers, int rows, const RowReader &read, const LineSink &sink,
                const std::function<bool()> &stopped = {});

}  // namespace host
