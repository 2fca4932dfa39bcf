// The printer commands: templates, their variable bytes and byte orders, and split raster skips.
#include <gtest/gtest.h>

#include <vector>

#include "command_list.h"
#include "commands.h"
#include "session_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RasterSkip, CountIsBigEndianAndOnlyPositiveCountsAreWritten) {
    struct Case {
        std::uint16_t count;
        Bytes expected;
    };
    const Case cases[] = {
        {1, {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x01}},
        {300, {0x1B, 0x28, 0x65, 0x02, 0x00, 0x01, 0x2C}},
        {0x7FFF, {0x1B, 0x28, 0x65, 0x02, 0x00, 0x7F, 0xFF}},
        {0, {}},
        {0x8000, {}},  // negative as a signed 16-bit count
        {0xFFFF, {}},
    };
    for (const Case &c : cases) {
        Bytes out(16, 0xEE);
        const std::size_t written = WriteRasterSkip(c.count, out.data());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written)), c.expected)
            << "count " << c.count;
        EXPECT_EQ(out[written], 0xEE) << "count " << c.count << ": nothing written past the command";
    }
    EXPECT_EQ(kRasterSkipCommand[5], 0x00) << "the template is never filled in";
}

TEST(RasterSkip, LongSkipsAreSplitIntoCommandsOfAtMost32767) {
    struct Case {
        std::int32_t count;
        std::vector<int> parts;
    };
    const Case cases[] = {
        {300, {300}},
        {32767, {32767}},
        {32768, {32767, 1}},
        {65534, {32767, 32767}},
        {65535, {32767, 32767, 1}},
        {100000, {32767, 32767, 32767, 1699}},
        {0, {}},
        {-5, {}},
    };
    for (const Case &c : cases) {
        PageSession session(5, 0);
        StartCommandList(*session->commandList);
        ASSERT_TRUE(SendRasterSkip(*session, c.count));
        const CommandList &list = *session->commandList;
        ASSERT_EQ(list.count, c.parts.size()) << "count " << c.count;
        for (std::size_t k = 0; k < c.parts.size(); ++k) {
            const int part = c.parts[k];
            const Bytes expected = {0x1B, 0x28, 0x65, 0x02, 0x00, static_cast<std::uint8_t>(part >> 8),
                                    static_cast<std::uint8_t>(part & 0xFF)};
            EXPECT_EQ(EntryBytes(list, static_cast<int>(k)), expected) << "count " << c.count << " piece " << k;
        }
    }
}

TEST(RasterSkip, ASkipTheListCannotHoldIsReported) {
    PageSession session(5, 0);
    StartCommandList(*session->commandList);
    EXPECT_FALSE(SendRasterSkip(*session, (kCommandListCapacity + 1) * kMaxSkipPerCommand));
    EXPECT_EQ(session->commandList->count, kCommandListCapacity);
}

TEST(PageHeader, CarriesTheBandHeightInItsLastByte) {
    const Bytes start = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00};
    for (const std::int16_t lines : {1, 8, 16}) {
        const PageHeader header = MakePageHeader(lines);
        Bytes expected = start;
        expected.push_back(static_cast<std::uint8_t>(lines));
        EXPECT_EQ(Bytes(header.begin(), header.end()), expected) << lines << " lines per band";
    }
    EXPECT_EQ(kBandHeightCommand[kBandHeightOffset], 0x00) << "the template is never filled in";
}

TEST(PlaneSelection, NamesThePlanesInPlaneOrder) {
    const auto bytes = [](std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); };
    EXPECT_EQ(bytes(PlaneSelection(kFirstPlaneOnly, false)), (Bytes{0x1B, 0x28, 0x4C, 0x01, 0x00, 'K'}));
    EXPECT_EQ(bytes(PlaneSelection(kFirstPlaneOnly, true)), (Bytes{0x1B, 0x28, 0x4C, 0x01, 0x00, 'K'}));
    EXPECT_EQ(bytes(PlaneSelection(kAllPlanes, false)),
              (Bytes{0x1B, 0x28, 0x4C, 0x04, 0x00, 'K', 'Y', 'M', 'C'}));
    EXPECT_EQ(bytes(PlaneSelection(kAllPlanes, true)),
              (Bytes{0x1B, 0x28, 0x4C, 0x07, 0x00, 'K', 'Y', 'M', 'C', 'y', 'm', 'c'}));
    EXPECT_TRUE(PlaneSelection(kNoSelection, false).empty());
}

}  // namespace
