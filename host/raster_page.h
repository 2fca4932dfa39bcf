// A page of raster as a host prints it: its mode, the layout of its rows (what a pixel holds, the
// colours' order and depth), where it lies on the paper, and how ink-level values become the levels
// of the page's plane formats.
//
// Ink-level rasters become plane levels by rounding to the nearest level of the plane's format:
//   level = (value x maxLevel + top / 2) / top, top = 2^bitsPerColor - 1,
// where maxLevel is 1 for a 1-bit plane, 3 for a 2-bit plane, 2 for a ternary-packed plane and 6
// for a plane split into dark and light inks. So a raster of the depth a plane prints at passes
// unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "job_mode.h"
#include "page_geometry.h"
#include "mode_tables.h"
#include "plane_format.h"

namespace host {

enum class ColourOrder { kBanded, kPlanar };

// What a raster pixel holds: the levels of the four inks, or a colour or grey the host separates.
enum class RasterInput { kInkLevels, kRgb, kGrey };

struct PageMode {
    std::int16_t quality = 0;
    std::int16_t media = 0;
    std::int16_t extraLevels = 1;
    std::int16_t resolution = 0;
    std::int16_t continuous = 0;
    RasterInput input = RasterInput::kInkLevels;
    int width = 0;   // of the raster
    int height = 0;
    int left = 0;    // where the raster's first pixel lies on the paper, in dots from the left edge
    int top = 0;     // ... and from the top edge
    int rasterBits = 0;               // bits per colour of the raster
    unsigned bytesPerLine = 0;        // one raster row as read (one colour's row when planar)
    unsigned bytesPerColourLine = 0;  // one colour's bytes of one row (ink-level rasters)
    ColourOrder order = ColourOrder::kBanded;
    // For host plane p (K, Y, M, C): the raster colour that holds it (ink-level rasters), its format
    // and the level of every raster value.
    std::array<int, modes::kColourPlanes> colourOfPlane{};
    render::JobFormats formats{};
    std::array<std::array<std::uint8_t, 16>, modes::kColourPlanes> levelOf{};

    int LineWidth() const { return left + width; }  // pixels of a stream line
    JobMode Job() const { return {quality, media, resolution, continuous == 1, extraLevels}; }
    PageSpan Span() const { return {top, LineWidth()}; }
    // The form feed that ends the page on a roll: its end rounded up to a band.
    std::int32_t FeedLength() const;
};

// Fills in the page's plane formats from its quality, media and extra levels, and for an ink-level
// raster the level of every raster value in each plane.
void SetFormats(PageMode &mode);

// The level of a raster value of the given depth in a plane whose highest level is maxLevel.
constexpr std::uint8_t LevelOfValue(unsigned value, int rasterBits, int maxLevel) {
    const unsigned top = (1u << rasterBits) - 1;
    return static_cast<std::uint8_t>((value * static_cast<unsigned>(maxLevel) + top / 2) / top);
}

// The levels of host plane p from its colour's bytes of one raster row, one per pixel.
void LevelsOfColourLine(const PageMode &mode, int plane, std::span<const std::uint8_t> colourLine,
                        std::span<std::uint8_t> levels);

}  // namespace host
