// The reading of CUPS page headers: which headers the printer serves and in which mode, where each
// host plane lies in KCMY and CMYK rasters, and the rounding of raster values to plane levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "header_mapping.h"

namespace {

using cupsfilter::MapHeader;
using cupsfilter::PageMode;

// A header as the PPD's defaults make it: 600 dpi, quality 5, KCMY banded at 2 bits.
cups_page_header2_t GoodHeader() {
    // The braces zero every field not set below. An empty MediaType, media number 0 and zero
    // cupsInteger fields are what the tests read back as media 0, sheet feed and extra levels on,
    // so a new field here can shift several tests.
    cups_page_header2_t header{};
    header.HWResolution[0] = header.HWResolution[1] = 600;
    header.cupsCompression = 5;
    header.cupsColorSpace = CUPS_CSPACE_KCMY;
    header.cupsColorOrder = CUPS_ORDER_BANDED;
    header.cupsBitsPerColor = 2;
    header.cupsBitsPerPixel = 2;
    header.cupsNumColors = 4;
    header.cupsWidth = 101;
    header.cupsHeight = 7;
    // 101 pixels at 2 bits are 202 bits, padded to 26 whole bytes. A banded line carries all four
    // colours one after another, hence 26 * 4 = 104.
    header.cupsBytesPerLine = 26 * 4;
    return header;
}

TEST(CupsHeaderMapping, PpdDefaultsGiveTheJobMode) {
    PageMode mode;
    std::string error;
    ASSERT_TRUE(MapHeader(GoodHeader(), mode, error)) << error;
    EXPECT_EQ(mode.quality, 5);
    EXPECT_EQ(mode.media, 0);
    EXPECT_EQ(mode.extraLevels, 1);
    EXPECT_EQ(mode.resolution, 600);
    EXPECT_EQ(mode.continuous, 0);
    EXPECT_EQ(mode.width, 101);
    EXPECT_EQ(mode.bytesPerColourLine, 26u);
    const JobParameters params = host::ParametersFor(mode.Job(), nullptr);
    EXPECT_EQ(params.version, kLastParameterVersion);
    EXPECT_EQ(params.quality, 5);
    EXPECT_EQ(params.resolution, 600);
}

TEST(CupsHeaderMapping, MediaNameWinsOverMediaNumberAndFieldsCarryFeedAndLevels) {
    cups_page_header2_t header = GoodHeader();
    std::strcpy(header.MediaType, "Media21");
    header.cupsMediaType = 7;
    header.cupsCompression = 15;
    header.cupsInteger[cupsfilter::kContinuousField] = 1;
    // The field is a negative switch: 1 here has to come out as extraLevels 0, while the zero of
    // GoodHeader gives 1.
    header.cupsInteger[cupsfilter::kNoExtraLevelsField] = 1;
    PageMode mode;
    std::string error;
    ASSERT_TRUE(MapHeader(header, mode, error)) << error;
    EXPECT_EQ(mode.media, 21);
    EXPECT_EQ(mode.continuous, 1);
    EXPECT_EQ(mode.extraLevels, 0);
    for (const auto &format : mode.formats) EXPECT_EQ(format.bitsPerPixel, 1);

    // Cutting the string to empty leaves the number as the only source. The same mode is passed
    // again, so the 21 from the first call must be overwritten.
    header.MediaType[0] = '\0';
    ASSERT_TRUE(MapHeader(header, mode, error)) << error;
    EXPECT_EQ(mode.media, 7);
}

TEST(CupsHeaderMapping, HostPlanesKymcComeFromTheirRasterColours) {
    cups_page_header2_t header = GoodHeader();
    PageMode mode;
    std::string error;
    ASSERT_TRUE(MapHeader(header, mode, error)) << error;
    EXPECT_EQ(mode.colourOfPlane, (std::array<int, 4>{0, 3, 2, 1}));  // K C M Y
    header.cupsColorSpace = CUPS_CSPACE_CMYK;
    header.cupsColorOrder = CUPS_ORDER_PLANAR;
    header.cupsBytesPerLine = 26;
    ASSERT_TRUE(MapHeader(header, mode, error)) << error;
    EXPECT_EQ(mode.colourOfPlane, (std::array<int, 4>{3, 2, 1, 0}));  // C M Y K
    EXPECT_EQ(mode.order, host::ColourOrder::kPlanar);
}

TEST(CupsHeaderMapping, RasterValuesRoundToTheNearestLevelOfEachFormat) {
    struct Case {
        int rasterBits, maxLevel;
        std::vector<int> levels;  // of the values 0, 1, ...
    };
    const Case cases[] = {
        {4, 6, {0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6}},  // light split from 4 bits
        {4, 3, {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3}},  // 2-bit plane from 4 bits
        {4, 1, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}},  // K from 4 bits
        {2, 2, {0, 1, 1, 2}},                                      // ternary plane from 2 bits
        {2, 3, {0, 1, 2, 3}},
        {2, 1, {0, 0, 1, 1}},
        {1, 6, {0, 6}},
        {1, 3, {0, 3}},
    };
    for (const Case &c : cases)
        for (std::size_t v = 0; v < c.levels.size(); ++v)
            EXPECT_EQ(host::LevelOfValue(static_cast<unsigned>(v), c.rasterBits, c.maxLevel), c.levels[v])
                << c.rasterBits << " bits to level 0-" << c.maxLevel << ", value " << v;
}

TEST(CupsHeaderMapping, ColourLineBecomesLevelsOfThePlaneFormat) {
    cups_page_header2_t header = GoodHeader();
    header.cupsWidth = 6;
    header.cupsBytesPerLine = 2 * 4;
    const std::uint8_t line[] = {0x1B, 0xF0};  // values 0 1 2 3 3 3, and padding
    std::vector<std::uint8_t> levels(6, 9);
    PageMode mode;
    std::string error;
    ASSERT_TRUE(MapHeader(header, mode, error)) << error;  // quality 5: Y, M, C plain 2 bits
    host::LevelsOfColourLine(mode, 1, line, levels);
    EXPECT_EQ(levels, (std::vector<std::uint8_t>{0, 1, 2, 3, 3, 3}));
    host::LevelsOfColourLine(mode, 0, line, levels);
    EXPECT_EQ(levels, (std::vector<std::uint8_t>{0, 0, 1, 1, 1, 1}));

    header.cupsCompression = 10;  // media 0: M and C ternary packed
    ASSERT_TRUE(MapHeader(header, mode, error)) << error;
    host::LevelsOfColourLine(mode, 2, line, levels);
    EXPECT_EQ(levels, (std::vector<std::uint8_t>{0, 1, 1, 2, 2, 2}));
}

TEST(CupsHeaderMapping, HeadersThePrinterCannotServeAreRefusedWithTheReason) {
    struct Case {
        const char *name;
        std::function<void(cups_page_header2_t &)> change;
        const char *message;
    };
    const Case cases[] = {
        {"8 bits", [](auto &h) { h.cupsBitsPerColor = 8; }, "8 bits per colour"},
        {"RGB at 2 bits", [](auto &h) { h.cupsColorSpace = CUPS_CSPACE_RGB; }, "an RGB or grey raster must have 8"},
        {"RGB banded", [](auto &h) { h.cupsColorSpace = CUPS_CSPACE_RGB, h.cupsBitsPerColor = 8; }, "chunky order"},
        {"RGB layout", [](auto &h) { h.cupsColorSpace = CUPS_CSPACE_RGB, h.cupsBitsPerColor = 8, h.cupsColorOrder = CUPS_ORDER_CHUNKED; },
         "pixels of 3 colours at 8 bits"},
        {"CMY", [](auto &h) { h.cupsColorSpace = CUPS_CSPACE_CMY; }, "colour space 4"},
        {"margin too wide", [](auto &h) { h.cupsWidth = 32700, h.cupsBytesPerLine = 8175 * 4; h.cupsPageSize[1] = 800;
                                           h.cupsImagingBBox[0] = 18, h.cupsImagingBBox[2] = 500, h.cupsImagingBBox[3] = 800; },
         "with its left margin"},
        {"chunked", [](auto &h) { h.cupsColorOrder = CUPS_ORDER_CHUNKED; }, "colour order 0"},
        {"360 dpi", [](auto &h) { h.HWResolution[0] = h.HWResolution[1] = 360; }, "360x360 dpi"},
        {"uneven dpi", [](auto &h) { h.HWResolution[1] = 300; }, "600x300 dpi"},
        {"quality 7", [](auto &h) { h.cupsCompression = 7; }, "quality code 7"},
        {"media name", [](auto &h) { std::strcpy(h.MediaType, "Glossy"); }, "\"Glossy\""},
        {"media number", [](auto &h) { h.cupsMediaType = 23; }, "media code 23"},
        {"too wide", [](auto &h) { h.cupsWidth = 40000; h.cupsBytesPerLine = 10000 * 4; }, "40000 pixels wide"},
        {"empty", [](auto &h) { h.cupsHeight = 0; }, "empty"},
        {"line layout", [](auto &h) { h.cupsBytesPerLine = 26; }, "26 bytes per line"},
        {"colours", [](auto &h) { h.cupsNumColors = 3; }, "3 colours"},
        // Numbers a stream may hold that no enumeration value names: read as numbers, never as
        // the enumeration (which the sanitizer build would report).
        {"colour space 11528", [](auto &h) { const std::uint32_t v = 11528; std::memcpy(&h.cupsColorSpace, &v, 4); },
         "colour space 11528"},
        // On a roll the page ends with a form feed of whole bands (8 lines at 600 dpi): a page
        // that ends inside the last band before line 2^31 would need a feed past it.
        {"roll page ending in the last band", [](auto &h) { h.cupsInteger[cupsfilter::kContinuousField] = 1, h.cupsHeight = 0x7FFFFFFC; },
         "more than a page can be"},
        {"colour order 70000", [](auto &h) { const std::uint32_t v = 70000; std::memcpy(&h.cupsColorOrder, &v, 4); },
         "colour order 70000"},
    };
    for (const Case &c : cases) {
        cups_page_header2_t header = GoodHeader();
        c.change(header);
        PageMode mode;
        std::string error;
        EXPECT_FALSE(MapHeader(header, mode, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(CupsHeaderMapping, QualityChoicesCoverTheTableAndNamedQualitiesRiseInLevels) {
    EXPECT_EQ(cupsfilter::kQualityChoices.size(), modes::kQualityCodes.size() + 1);
    EXPECT_EQ(cupsfilter::QualityKeyword(cupsfilter::kQualityChoices.back()), "Q15Bilevel");
    // Draft, normal and high name quality codes of the table whose planes print ever more levels.
    int previousLevels = 0;
    for (const auto &named : host::kNamedQualities) {
        ASSERT_NE(std::find(modes::kQualityCodes.begin(), modes::kQualityCodes.end(), named.quality), modes::kQualityCodes.end())
            << named.name;
        int levels = 0;
        for (const auto &format : render::FormatsForJob(named.quality, host::kDefaultMedia, 1)) levels += format.maxLevel;
        EXPECT_GT(levels, previousLevels) << named.name;
        previousLevels = levels;
    }
}

// The PPD asks for 8-bit RGB or grey, chunky; the raster is placed on the paper at its imaging box.
TEST(CupsHeaderMapping, RgbAndGreyRastersArePlacedAtTheirImagingBox) {
    cups_page_header2_t header = GoodHeader();
    header.cupsColorSpace = CUPS_CSPACE_RGB;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = 24;
    header.cupsNumColors = 3;
    header.cupsBytesPerLine = 101 * 3;
    header.cupsPageSize[0] = 612, header.cupsPageSize[1] = 792;
    const float box[4] = {18, 36, 594, 774};  // a quarter inch at the left, a quarter inch below the top
    std::copy(box, box + 4, header.cupsImagingBBox);
    PageMode mode;
    std::string error;
    ASSERT_TRUE(MapHeader(header, mode, error)) << error;
    EXPECT_EQ(mode.input, host::RasterInput::kRgb);
    EXPECT_EQ(mode.bytesPerLine, 303u);
    EXPECT_EQ(mode.left, 150);
    EXPECT_EQ(mode.top, 150);
    EXPECT_EQ(mode.LineWidth(), 251);
    // Adobe RGB is taken as RGB, by the filter and the application alike.
    header.cupsColorSpace = CUPS_CSPACE_ADOBERGB;
    ASSERT_TRUE(MapHeader(header, mode, error)) << error;
    EXPECT_EQ(mode.input, host::RasterInput::kRgb);

    header.cupsColorSpace = CUPS_CSPACE_SW;
    header.cupsBitsPerPixel = 8;
    header.cupsNumColors = 1;
    header.cupsBytesPerLine = 101;
    header.cupsImagingBBox[3] = 800;  // past the page: the raster starts at the corner
    ASSERT_TRUE(MapHeader(header, mode, error)) << error;
    EXPECT_EQ(mode.input, host::RasterInput::kGrey);
    EXPECT_EQ(mode.left, 0);
    EXPECT_EQ(mode.top, 0);
}

}  // namespace
