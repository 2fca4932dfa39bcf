// The host pipeline's own rules (host/): which statuses are failures, the form feed of whole bands,
// a raster's place on the paper from its imaging box, and the halftoned groups handed on as the
// stream's lines, inked lines only, numbered from the page's first line.
#include <gtest/gtest.h>

#include <vector>

#include "halftoned_lines.h"
#include "page_geometry.h"
#include "tonecal.h"

namespace {

TEST(Statuses, EveryFailureAndOnlyAFailureIsFailed) {
    for (const std::uint16_t status : {kOutputOk, kOutputSessionCreated}) EXPECT_FALSE(OutputFailed(status)) << status;
    for (const std::uint16_t status : {kOutputOpenFailed, kListOutstanding, kTableOrBufferFailed, kBadParameters})
        EXPECT_TRUE(OutputFailed(status)) << status;
    EXPECT_FALSE(CalibrationFailed(kCalibrationOk));
    for (const std::int16_t status : {kCalibrationNotAllowed, kCalibrationNoMemory, kCalibrationFileFailed})
        EXPECT_TRUE(CalibrationFailed(status)) << status;
}

TEST(PageGeometry, FormFeedCoversWholeBandsOfTheMode) {
    struct Case {
        std::int64_t lines;
        std::int16_t resolution;
        bool continuous;
        std::int64_t feed;
    };
    const Case cases[] = {
        {0, 600, true, 0},      {1, 600, true, 8},          {8, 600, true, 8},    {9, 600, true, 16},
        {17, 300, false, 24},   {16, 600, false, 16},       {17, 600, false, 32}, {5, 360, false, 5},
        {0x7FFFFFF9, 600, true, 0x80000000LL},  // one past a line number: the caller refuses it
    };
    for (const Case &c : cases)
        EXPECT_EQ(host::RoundedUpToBands(c.lines, c.resolution, c.continuous), c.feed)
            << c.lines << " lines at " << c.resolution << (c.continuous ? " on a roll" : " on sheets");
}

TEST(PageGeometry, ImagingBoxPlacesTheRasterFromTheTopLeftCorner) {
    struct Case {
        const char *name;
        float box[4];
        float pageHeight;
        int resolution;
        host::Placement placement;
    };
    const Case cases[] = {
        {"quarter-inch margins at 600 dpi", {18, 18, 594, 774}, 792, 600, {150, 150}},
        {"box at the corner", {0, 0, 612, 792}, 792, 300, {0, 0}},
        {"rounded to the nearest dot", {10, 0, 100, 791}, 792, 300, {42, 4}},
        {"empty box", {0, 0, 0, 0}, 792, 600, {0, 0}},
        {"box above the page", {18, 18, 594, 800}, 792, 600, {0, 0}},
        {"negative left edge", {-1, 18, 594, 774}, 792, 600, {0, 0}},
    };
    for (const Case &c : cases) {
        const host::Placement placement = host::PlacementOfBox(c.box, c.pageHeight, c.resolution);
        EXPECT_EQ(placement.left, c.placement.left) << c.name;
        EXPECT_EQ(placement.top, c.placement.top) << c.name;
    }
}

// Three rows (inked, blank, inked) after a first line of 40: the blank one is not handed on, the
// others keep their stream line numbers, and a plane without ink goes without bytes.
TEST(HalftonedLines, InkedLinesOfAGroupGoOnWithTheirStreamLineNumbers) {
    const render::JobFormats formats = render::FormatsForJob(5, 0, 1);
    host::HalftonedLines lines(16, formats, 40);
    for (int row = 0; row < 3; ++row) {
        const auto coverage = lines.NextCoverage();
        std::fill(coverage.begin(), coverage.end(), 0);
        if (row != 1)
            for (int x = 0; x < 16; ++x) coverage[static_cast<std::size_t>(x) * render::kInks + render::kInkK] = 255;
    }
    std::vector<std::int32_t> numbers;
    std::vector<bool> colourHasBytes;
    const host::LineGroup group = lines.Halftone();
    EXPECT_EQ(group.first, 40);
    EXPECT_EQ(group.count, 3);
    ASSERT_TRUE(lines.Put(group, [&](RasterLine &line) {
        numbers.push_back(line.lineNumber);
        EXPECT_NE(line.planeLines[0].pixels, nullptr);
        EXPECT_EQ(line.planeLines[0].width, 16);
        colourHasBytes.push_back(line.planeLines[1].pixels || line.planeLines[2].pixels || line.planeLines[3].pixels);
        return true;
    }));
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{40, 42}));
    EXPECT_EQ(colourHasBytes, (std::vector<bool>{false, false}));
    // The next group goes on from line 43; a sink that refuses stops the group.
    lines.NextCoverage()[0] = 255;
    int given = 0;
    EXPECT_FALSE(lines.PutWaiting([&](RasterLine &line) {
        EXPECT_EQ(line.lineNumber, 43);
        ++given;
        return false;
    }));
    EXPECT_EQ(given, 1);
}

}  // namespace
