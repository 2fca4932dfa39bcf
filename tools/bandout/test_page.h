// The built-in test page: an A4 sheet at the job's resolution with solid and graded patches of
// every ink, fine lines, text-like detail, a large blank stretch (which the stream sends as raster
// skips), a photograph-like scene and a colour bar at the foot. It is drawn row by row on demand.
#pragma once

#include "page_source.h"

namespace tools {

inline constexpr double kA4WidthMm = 210.0;
inline constexpr double kA4HeightMm = 297.0;

// scale shrinks the whole sheet (1 is full A4), for quick runs; the content keeps its layout.
PageSource MakeTestPage(int resolution, double scale);

}  // namespace tools
