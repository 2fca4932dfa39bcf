// The page modes of the printer application (app/page_mode.h) without a server: a page header and
// the job's options as PAPPL hands them to the driver, and the mode or the refusal they give, the
// hosts' raster rule's or the application's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "page_mode.h"

namespace {

using host::RasterInput;

// An 8-bit chunky page of 40 x 20 pixels at 300 dpi in the colour space given as the number a
// stream holds.
pappl_pr_options_t Options(std::uint32_t colourSpace, unsigned bitsPerPixel, const char *type, const char *source,
                           pappl_color_mode_t colourMode = PAPPL_COLOR_MODE_COLOR) {
    pappl_pr_options_t options{};
    options.header.HWResolution[0] = options.header.HWResolution[1] = 300;
    std::memcpy(&options.header.cupsColorSpace, &colourSpace, sizeof colourSpace);
    options.header.cupsBitsPerColor = 8;
    options.header.cupsBitsPerPixel = bitsPerPixel;
    options.header.cupsNumColors = bitsPerPixel / 8;
    options.header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    options.header.cupsWidth = 40;
    options.header.cupsHeight = 20;
    options.header.cupsBytesPerLine = 40 * bitsPerPixel / 8;
    options.print_quality = IPP_QUALITY_NORMAL;
    options.print_color_mode = colourMode;
    std::snprintf(options.media.type, sizeof options.media.type, "%s", type);
    std::snprintf(options.media.source, sizeof options.media.source, "%s", source);
    return options;
}

// A page of ink levels as the hosts' rule takes them, 1 bit of each colour banded, which the
// application's driver does not: PAPPL hands it rows of the raster types it offers only.
pappl_pr_options_t InkLevels(cups_cspace_t colourSpace) {
    pappl_pr_options_t options = Options(colourSpace, 1, "media-0", "main");
    options.header.cupsBitsPerColor = 1;
    options.header.cupsNumColors = 4;
    options.header.cupsColorOrder = CUPS_ORDER_BANDED;
    options.header.cupsBytesPerLine = 4 * 5;
    return options;
}

struct ModeCase {
    const char *name;
    pappl_pr_options_t options;
    const char *refusal;  // a part of the message, or null when the page prints
    RasterInput input = RasterInput::kRgb;
    bool greyFromRgb = false;
    int media = host::kDefaultMedia;
    int continuous = 0;
};

TEST(PageMode, HeadersAndOptionsGiveTheModeOrTheReason) {
    const ModeCase cases[] = {
        {"srgb", Options(CUPS_CSPACE_SRGB, 24, "media-7", "main"), nullptr, RasterInput::kRgb, false, 7},
        {"grey on the roll", Options(CUPS_CSPACE_SW, 8, "media-29", "main-roll"), nullptr, RasterInput::kGrey, false, 29, 1},
        {"monochrome of rgb", Options(CUPS_CSPACE_SRGB, 24, "media-1", "main", PAPPL_COLOR_MODE_MONOCHROME), nullptr,
         RasterInput::kGrey, true, 1},
        {"a media type the printer lacks", Options(CUPS_CSPACE_SRGB, 24, "media-30", "roll-1"), nullptr, RasterInput::kRgb,
         false, host::kDefaultMedia, 1},
        // A client's raster names any 32-bit colour space; one outside the enumeration is refused by its number.
        {"colour space out of range", Options(33554432, 24, "media-0", "main"), "colour space 33554432 is not printable"},
        {"cmyk", Options(CUPS_CSPACE_CMYK, 32, "media-0", "main"), "colour order 0 is not printable in KCMY or CMYK"},
        {"ink levels", InkLevels(CUPS_CSPACE_KCMY), "not colour space 8 at 1 bits a pixel"},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.name);
        host::PageMode mode;
        bool greyFromRgb = false;
        std::string error;
        const bool taken = bandoutapp::ModeOfPage(c.options, mode, greyFromRgb, error);
        if (c.refusal) {
            EXPECT_FALSE(taken);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(taken) << error;
        EXPECT_EQ(mode.input, c.input);
        EXPECT_EQ(greyFromRgb, c.greyFromRgb);
        EXPECT_EQ(mode.media, c.media);
        EXPECT_EQ(mode.continuous, c.continuous);
        EXPECT_EQ(mode.bytesPerLine, c.input == RasterInput::kRgb ? 120u : 40u);
    }
}

}  // namespace
