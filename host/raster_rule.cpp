/*
 * Checks a raster's page header against what can be printed and fills the PageMode from it.
 * AcceptResolution and AcceptLayout do not depend on each other, but SetFormats reads the input
 * kind and depth that AcceptLayout stores, so it comes after. The row size is worked out from
 * width, colours and depth, and the header must then state the same numbers. Fields are stored as
 * the checks proceed, so a mode is only meaningful once both calls have returned true.
 */
#include "raster_rule.h"

#include <algorithm>
#include <cstdint>

#include "failure.h"
#include "page_geometry.h"

namespace host {
namespace {

constexpr int kK = 0, kY = 1, kM = 2, kC = 3;  // host planes

// Where each host plane lies among the raster's colours.
constexpr std::array<int, modes::kColourPlanes> kColoursOfKcmy = {0, 3, 2, 1};  // K C M Y
// Indexed by host plane, not by raster colour: entry kY (1) is 2 because yellow is the third
// colour of C M Y K.
constexpr std::array<int, modes::kColourPlanes> kColoursOfCmyk = {3, 2, 1, 0};  // C M Y K
// Spelled out in raster order, so that a swapped entry stops the build instead of exchanging inks.
static_assert(kColoursOfKcmy[kK] == 0 && kColoursOfKcmy[kC] == 1 && kColoursOfKcmy[kM] == 2 && kColoursOfKcmy[kY] == 3);
static_assert(kColoursOfCmyk[kC] == 0 && kColoursOfCmyk[kM] == 1 && kColoursOfCmyk[kY] == 2 && kColoursOfCmyk[kK] == 3);

std::string Layout(const cups_page_header2_t &header) {
    return std::to_string(header.cupsBytesPerLine) + " bytes per line, " + std::to_string(header.cupsNumColors) +
           " colours, " + std::to_string(header.cupsBitsPerPixel) + " bits per pixel";
}

bool IsRgb(std::uint32_t space) {
    return space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB || space == CUPS_CSPACE_ADOBERGB;
}
// Luminance spaces only. CUPS_CSPACE_K, where a higher value is darker, is refused by AcceptLayout
// as an unknown space.
bool IsGrey(std::uint32_t space) { return space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW; }

}  // namespace

bool AcceptResolution(const cups_page_header2_t &header, PageMode &mode, std::string &error) {
    const unsigned x = header.HWResolution[0], y = header.HWResolution[1];
    if (x != y || std::find(kResolutions.begin(), kResolutions.end(), static_cast<int>(x)) == kResolutions.end())
        return Fail(error, "resolution " + std::to_string(x) + "x" + std::to_string(y) +
                               " dpi is not one this printer prints (300x300 or 600x600)");
    mode.resolution = static_cast<std::int16_t>(x);
    return true;
}

bool AcceptLayout(const cups_page_header2_t &header, PageMode &mode, std::string &error) {
    const unsigned bits = header.cupsBitsPerColor;
    const std::uint32_t space = NumberIn(header.cupsColorSpace);
    const std::uint32_t order = NumberIn(header.cupsColorOrder);
    if (header.cupsWidth == 0 || header.cupsHeight == 0)
        return Fail(error, "the page is empty (" + std::to_string(header.cupsWidth) + " x " +
                               std::to_string(header.cupsHeight) + " pixels)");
    // Compared while unsigned, so a huge width cannot turn negative in the cast below. The limit
    // also keeps row sizes small: an RGB row has at most 32767 x 3 = 98301 bytes.
    if (header.cupsWidth > static_cast<unsigned>(kMaxLineWidth))
        return Fail(error, "the page is " + std::to_string(header.cupsWidth) + " pixels wide, more than a line can hold (" +
                               std::to_string(kMaxLineWidth) + ")");
    if (header.cupsHeight > static_cast<unsigned>(INT32_MAX))
        return Fail(error, "the page is " + std::to_string(header.cupsHeight) + " lines long, more than a page can be");
    mode.width = static_cast<int>(header.cupsWidth);
    mode.height = static_cast<int>(header.cupsHeight);

    unsigned colours;
    if (IsRgb(space) || IsGrey(space)) {
        const bool grey = IsGrey(space);
        mode.input = grey ? RasterInput::kGrey : RasterInput::kRgb;
        colours = grey ? 1 : 3;
        if (bits != 8)
            return Fail(error, std::to_string(bits) + " bits per colour is not printable: an RGB or grey raster must have 8");
        // Grey is not checked for order, as with a single colour every order gives the same bytes.
        if (!grey && order != CUPS_ORDER_CHUNKED) return Fail(error, "an RGB raster must be in chunky order (cupsColorOrder 0)");
        mode.rasterBits = 8;
        // Chunky pixels keep their colours together, so there is no separate colour line and both
        // counts are the whole row.
        mode.bytesPerLine = mode.bytesPerColourLine = static_cast<unsigned>(mode.width) * colours;
        // Exact equality also refuses padded rows: 100 RGB pixels must be 300 bytes, and a header
        // stating 304 fails.
        if (header.cupsBytesPerLine != mode.bytesPerLine || header.cupsNumColors != colours || header.cupsBitsPerPixel != 8 * colours)
            return Fail(error, "the header's line layout (" + Layout(header) + ") does not match " + std::to_string(mode.width) +
                                   " pixels of " + std::to_string(colours) + " colour" + (grey ? "" : "s") + " at 8 bits");
        return true;
    }

    if (space == CUPS_CSPACE_KCMY) mode.colourOfPlane = kColoursOfKcmy;
    else if (space == CUPS_CSPACE_CMYK) mode.colourOfPlane = kColoursOfCmyk;
    else
        return Fail(error, "colour space " + std::to_string(space) +
                               " is not printable: the raster must be RGB (1), grey (0), KCMY (8) or CMYK (6)");
    if (order == CUPS_ORDER_BANDED) mode.order = ColourOrder::kBanded;
    else if (order == CUPS_ORDER_PLANAR) mode.order = ColourOrder::kPlanar;
    else
        return Fail(error, "colour order " + std::to_string(order) +
                               " is not printable in KCMY or CMYK: the raster must be banded (1) or planar (2)");
    // These depths divide a byte evenly, which LevelsOfColourLine relies on, and their values fit
    // the 16 entries of levelOf.
    if (bits != 1 && bits != 2 && bits != 4)
        return Fail(error, std::to_string(bits) + " bits per colour is not printable: a KCMY or CMYK raster must have 1, 2 or 4");
    mode.rasterBits = static_cast<int>(bits);
    colours = modes::kColourPlanes;
    mode.bytesPerColourLine = static_cast<unsigned>(render::LineBytes(mode.width, mode.rasterBits));
    // A banded row holds the four colours' lines one after another, a planar row only one: with
    // 200 bytes per colour line, 800 against 200.
    mode.bytesPerLine = mode.order == ColourOrder::kBanded ? mode.bytesPerColourLine * colours : mode.bytesPerColourLine;
    // Bits per pixel is compared with one colour's depth, not four times it, because CUPS counts a
    // single colour there for banded and planar rasters.
    if (header.cupsBytesPerLine != mode.bytesPerLine || header.cupsNumColors != colours || header.cupsBitsPerPixel != bits)
        return Fail(error, "the header's line layout (" + Layout(header) + ") does not match " + std::to_string(mode.width) +
                               " pixels of 4 colours at " + std::to_string(bits) + " bits");
    return true;
}

}  // namespace host
