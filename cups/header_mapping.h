// What the printer's PPD writes into a CUPS raster page header and how the filter reads it back into
// the job's mode: the choices the PPD offers are derived here from the mode table, and a page header
// becomes the job parameters, the raster layout and where the raster lies on the paper.
//
// Conventions between the PPD and the filter (the PPD's option code sets these header fields):
//   HWResolution      the resolution, equal in both directions: 300 or 600
//   MediaType         "Media<code>" for a media code of the mode table; when empty, cupsMediaType
//                     holds the code (Ghostscript's raster device takes it from setpagedevice)
//   cupsCompression   the quality code
//   cupsInteger[0]    1: continuous (roll) paper feed
//   cupsInteger[1]    1: quality 15 without extra levels (every plane 1 bit)
//   cupsColorSpace    what the PPD asks for: RGB (colour) or W (grey), 8 bits, chunky; the filter
//                     separates and halftones them. KCMY and CMYK at 1, 2 or 4 bits, banded or
//                     planar, are taken too: their values are already ink levels.
//   cupsImagingBBox   where the raster lies on the paper; pixel 0 of a stream line is the paper's
//                     left edge and line 0 its top edge
//
// Ink-level rasters become plane levels by rounding to the nearest level of the plane's format:
//   level = (value x maxLevel + top / 2) / top, top = 2^bitsPerColor - 1,
// where maxLevel is 1 for a 1-bit plane, 3 for a 2-bit plane, 2 for a ternary-packed plane and 6
// for a plane split into dark and light inks. So a raster of the depth a plane prints at passes
// unchanged.
#pragma once

#include <cups/raster.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "bandout.h"
#include "mode_tables.h"
#include "plane_format.h"

namespace cupsfilter {

inline constexpr std::array<int, 2> kResolutions = {300, 600};
inline constexpr int kDefaultResolution = 600;
inline constexpr std::int16_t kDefaultMedia = 0;
inline constexpr std::int16_t kDefaultQuality = 5;
// A plane line's width is a signed 16-bit pixel count.
inline constexpr unsigned kMaxWidth = 32767;

// A header field of an enumeration type as the number the stream holds. libcups copies the 32-bit
// values of a stream into those fields unchecked, and a value outside the enumeration's range may
// not be read as the enumeration.
template <typename Enumeration>
std::uint32_t NumberIn(const Enumeration &field) {
    static_assert(sizeof field == sizeof(std::uint32_t), "the header keeps the field as 32 bits");
    std::uint32_t number;
    std::memcpy(&number, &field, sizeof number);
    return number;
}
inline constexpr unsigned kContinuousField = 0;  // cupsInteger index
inline constexpr unsigned kNoExtraLevelsField = 1;

// One print-quality choice of the PPD: every quality code of the table with its extra levels, and
// the quality code whose 2-bit planes fall back to 1 bit once more without them.
struct QualityChoice {
    std::int16_t quality;
    std::int16_t extraLevels;
};

constexpr auto MakeQualityChoices() {
    std::array<QualityChoice, modes::kQualityCodes.size() + 1> choices{};
    std::size_t n = 0;
    for (std::int16_t quality : modes::kQualityCodes) {
        choices[n++] = {quality, 1};
        if (quality == modes::kExtraLevelsQuality) choices[n++] = {quality, 0};
    }
    return choices;
}

inline constexpr auto kQualityChoices = MakeQualityChoices();
static_assert(kQualityChoices.back().quality != 0 || kQualityChoices.back().extraLevels != 0,
              "every slot of the quality choices is filled");

// The print qualities a client names (IPP print-quality, the PPD's cupsPrintQuality): draft prints
// the fewest levels, high the light inks.
struct NamedQuality {
    const char *name;
    std::int16_t quality;
};
inline constexpr std::array<NamedQuality, 3> kNamedQualities = {{{"Draft", 15}, {"Normal", kDefaultQuality}, {"High", 0}}};

// PPD keywords: "Q5", "Q15" and "Q15Bilevel"; "Media7".
std::string QualityKeyword(const QualityChoice &choice);
std::string MediaKeyword(std::int16_t media);

enum class ColourOrder { kBanded, kPlanar };

// What a raster pixel holds: the levels of the four inks, or a colour or grey the filter separates.
enum class RasterInput { kInkLevels, kRgb, kGrey };

// One page as the filter prints it.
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
};

// Reads a page header; false with a one-line message when the printer cannot print it.
[[nodiscard]] bool MapHeader(const cups_page_header2_t &header, PageMode &mode, std::string &error);

// The job parameter record of a page.
JobParameters ParametersFor(const PageMode &mode, void *module);

// True when two pages print in the same mode, so that a continuous job can go on with the second.
bool SameMode(const PageMode &a, const PageMode &b);

// The level of a raster value of the given depth in a plane whose highest level is maxLevel.
constexpr std::uint8_t LevelOfValue(unsigned value, int rasterBits, int maxLevel) {
    const unsigned top = (1u << rasterBits) - 1;
    return static_cast<std::uint8_t>((value * static_cast<unsigned>(maxLevel) + top / 2) / top);
}

// The levels of host plane p from its colour's bytes of one raster row, one per pixel.
void LevelsOfColourLine(const PageMode &mode, int plane, std::span<const std::uint8_t> colourLine,
                        std::span<std::uint8_t> levels);

}  // namespace cupsfilter
