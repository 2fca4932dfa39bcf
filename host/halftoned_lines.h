// The step between the rendering library and the output library: the coverage rows of a page,
// halftoned a group at a time (render::kDiffusionLines), handed on as raster lines of the stream in
// order. A line in which no plane has ink is not given at all (a missing line counts as blank), which
// is how a host lets blank stretches become raster skips without paying for them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "bandout.h"
#include "plane_lines.h"

namespace host {

// Takes a finished raster line to the output library; false stops the page.
using LineSink = std::function<bool(RasterLine &)>;

// The lines of the last group halftoned: stream lines first to first + count - 1.
struct LineGroup {
    std::int32_t first = 0;
    int count = 0;
};

class HalftonedLines {
  public:
    // Lines width pixels wide in the job's plane formats; the page's first row is stream line
    // firstLine; curves are the inks' tone curves.
    HalftonedLines(int width, const render::JobFormats &formats, std::int32_t firstLine = 0,
                   const render::InkCurves &curves = render::InkCurves::Identity())
        : planes_(width, formats, curves), width_(static_cast<std::int16_t>(width)), next_(firstLine) {}

    // Where the next row's coverage goes, and a row that repeats the last one (render::PlaneLines).
    std::span<std::uint8_t> NextCoverage() { return planes_.NextCoverage(); }
    void RepeatCoverage() { planes_.RepeatCoverage(); }
    bool GroupFull() const { return planes_.GroupFull(); }

    // Halftones the rows waiting; the group of lines they make, whose levels and bytes Planes() holds.
    LineGroup Halftone();
    // Hands the inked lines of the group to sink, in order.
    bool Put(const LineGroup &group, const LineSink &sink);
    // Halftones the rows waiting and hands on their inked lines.
    bool PutWaiting(const LineSink &sink) { return Put(Halftone(), sink); }

    render::PlaneLines &Planes() { return planes_; }

  private:
    render::PlaneLines planes_;
    std::int16_t width_;
    std::int32_t next_;  // the stream line of the next row put in
};

}  // namespace host
