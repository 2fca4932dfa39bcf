// Where a page lies in the stream: the form feed that ends a page on a roll covers whole bands, and
// a raster's imaging box places it on the paper. Pixel 0 of a stream line is the paper's left edge
// and line 0 its top edge.
#pragma once

#include <cstdint>

namespace host {

// A plane line's width is a signed 16-bit pixel count.
inline constexpr int kMaxLineWidth = 32767;

// Where a page's lines lie in the stream: its first line and the pixels of every line.
struct PageSpan {
    std::int32_t firstLine = 0;
    int lineWidth = 0;
};

// lines rounded up to whole bands of the mode's height: the length of the form feed that ends a
// page of that many lines on a roll. In 64 bits, so that a caller can tell one past a line number.
std::int64_t RoundedUpToBands(std::int64_t lines, std::int16_t resolution, bool continuous);

// The dots from the paper's left and top edges to a raster's first pixel.
struct Placement {
    int left = 0;
    int top = 0;
};

// The placement of a raster whose imaging box (left, bottom, right, top in points from the paper's
// bottom left corner) lies on paper pageHeight points high. A box that is empty or does not fit the
// page puts the raster at the paper's corner.
Placement PlacementOfBox(const float (&box)[4], float pageHeight, int resolution);

}  // namespace host
