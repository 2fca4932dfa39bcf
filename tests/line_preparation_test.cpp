// Line extent, edge masking, the pixel conversions and the preparation of whole raster lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "at_run_time.h"
#include "block.h"
#include "line_extent.h"
#include "line_preparation.h"
#include "mode_tables.h"
#include "page_setup.h"
#include "light_split.h"
#include "ternary_pack.h"
#include "session_fixture.h"
#include "reference/reference_coding.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One row: a range of pixels on the way in, and the range from its first to its last inked pixel
// on the way out. A range without ink keeps its start and comes back with a count of 0.
struct InkedCase {
    std::string name;
    Bytes line;  // exactly the bytes that hold the range, so a read beyond them is caught
    int bits;
    std::int16_t start, count;
    std::int16_t expectedStart, expectedCount;
};

TEST(FindInkedPixels, NarrowsTheRangeToItsInkedPixels) {
    // Pixels count from the top bit down. In the first 2-bit row, 0x0C is 00 00 11 00, so its ink
    // is at pixel 2, and the 0x40 in byte 2 inks pixel 8. The range becomes 2 to 8, start 2 and
    // count 7, with the blank byte between left inside.
    const InkedCase cases[] = {
        {"1 bit, ink throughout", {0xFF, 0xFF}, 1, 3, 11, 3, 11},
        {"1 bit, no ink", {0x00, 0x00}, 1, 0, 16, 0, 0},
        {"1 bit, one pixel in the middle", {0x00, 0x10, 0x00}, 1, 0, 24, 11, 1},
        {"1 bit, ink only outside the range in shared bytes", {0xF0, 0x0F}, 1, 4, 8, 4, 0},
        {"1 bit, range ends inside a byte", {0x00, 0xFF}, 1, 0, 12, 8, 4},
        {"1 bit, first and last pixel in one byte", {0x24}, 1, 0, 8, 2, 4},
        {"2 bits", {0x0C, 0x00, 0x40}, 2, 0, 12, 2, 7},
        {"2 bits, range starts mid-byte", {0xFF, 0x00, 0x00, 0x03}, 2, 3, 13, 3, 13},
        {"4 bits", {0x0F, 0xF0}, 4, 1, 2, 1, 2},
        {"4 bits, last pixel of range not inked", {0x10, 0x01, 0x00}, 4, 0, 5, 0, 4},
        {"8 bits", {0x00, 0x00, 0x05, 0x00}, 8, 0, 4, 2, 1},
        {"empty range", {0xFF}, 1, 5, 0, 5, 0},
    };
    for (const InkedCase &c : cases) {
        // FindInkedPixels narrows both arguments in place, so it gets copies and the table row
        // stays intact for the comparison.
        std::int16_t start = c.start, count = c.count;
        ASSERT_EQ(FindInkedPixels(c.line.data(), c.bits, start, count), kExtentOk) << c.name;
        EXPECT_EQ(start, c.expectedStart) << c.name;
        EXPECT_EQ(count, c.expectedCount) << c.name;
    }
}

// The start and count must come back as they went in, so a caller can still use its own range
// after a refusal.
TEST(FindInkedPixels, RefusesBadArgumentsWithoutChangingThem) {
    const Bytes line(8, 0xFF);
    struct Case {
        const std::uint8_t *line;
        int bits;
        std::int16_t start, count;
    };
    // The last row has no negative value, but 30000 + 3000 = 33000 is beyond the 32767 a 16-bit
    // pixel position can hold. The line is just 8 bytes long, so the range has to be refused
    // before it is read.
    const Case cases[] = {
        {nullptr, 1, 0, 8}, {line.data(), 3, 0, 8},     {line.data(), 0, 0, 8},      {line.data(), 16, 0, 8},
        {line.data(), 1, -1, 8}, {line.data(), 1, 0, -8}, {line.data(), 1, 30000, 3000},
    };
    for (const Case &c : cases) {
        std::int16_t start = c.start, count = c.count;
        EXPECT_EQ(FindInkedPixels(c.line, c.bits, start, count), kExtentRefused) << c.bits << " " << c.start;
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(count, c.count);
    }
}

// The line is passed as const: the masked edge bytes are returned for the caller to store. With
// start 3 and count 11 the range is pixels 3 to 13, so byte 0 keeps its low five bits (0x1F) and
// byte 1 its high six (0xFC).
TEST(MaskEdgeBytes, ClearsThePixelsOutsideTheInkedRangeInTheEdgeBytes) {
    struct Case {
        std::string name;
        Bytes line;
        int bits;
        std::int16_t start, count;
        EdgeBytes expected;
    };
    // innerCount counts the whole bytes after the first edge byte. When the ink ends on a byte
    // boundary the final byte is one of them and lastEdge is 0: in the 24-pixel row the ink starts
    // in byte 1, which is the first edge, and byte 2 is the one inner byte.
    const Case cases[] = {
        {"leftSkip 3, width 16, rightSkip 2", {0xFF, 0xFF}, 1, 3, 11, {kExtentOk, 0, 0, 0x1F, 0xFC}},
        {"one byte: both masks", {0xFF}, 1, 2, 3, {kExtentOk, 0, 0, 0x38, 0x00}},
        {"2 bits over three bytes", {0xFF, 0xFF, 0xFF}, 2, 1, 9, {kExtentOk, 0, 1, 0x3F, 0xF0}},
        {"ends on a byte boundary: no last edge", {0x00, 0xFF, 0xFF}, 1, 0, 24, {kExtentOk, 1, 1, 0xFF, 0x00}},
        {"no ink", {0x00, 0x00}, 1, 0, 16, {kExtentOk, 0, 0, 0x00, 0x00}},
        {"refused", {0xFF}, 3, 0, 2, {kExtentRefused, 0, 0, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        const EdgeBytes edges = MaskEdgeBytes(c.line.data(), c.bits, c.start, c.count);
        EXPECT_EQ(edges.status, c.expected.status) << c.name;
        EXPECT_EQ(edges.firstByte, c.expected.firstByte) << c.name;
        EXPECT_EQ(edges.innerCount, c.expected.innerCount) << c.name;
        EXPECT_EQ(edges.firstEdge, c.expected.firstEdge) << c.name;
        EXPECT_EQ(edges.lastEdge, c.expected.lastEdge) << c.name;
    }
}

// Five 2-bit pixels become one base-three number with the weights 81, 27, 9, 3 and 1. 0x60 holds
// the pixels 1 2 0 0, giving 81 + 54 = 135 = 0x87. A group containing a 3 has no such number and
// becomes 0. Pixels missing from the last group count as 0, so two bytes (eight pixels) still give
// two bytes.
TEST(PackTernary, PacksFivePixelsToAByteInPlace) {
    struct Case {
        std::string name;
        Bytes line, expected;
    };
    const Case cases[] = {
        {"pixels 1 2 0 0 ...", {0x60, 0x00}, {0x87, 0x00}},
        {"twenty pixels of 2", {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, {0xF2, 0xF2, 0xF2, 0xF2}},
        {"a group holding a 3", {0xAA, 0xAA, 0xAA, 0xAA, 0xAB}, {0xF2, 0xF2, 0xF2, 0x00}},
        {"a 3 in the first group", {0xC0, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
        {"one byte", {0x40}, {0x51}},  // 1 0 0 0 + a missing fifth pixel of 0: 81 + 0 = 0x51
        {"ten bytes: eight out", Bytes(10, 0x55), Bytes(8, 121)},
    };
    for (const Case &c : cases) {
        // Packing overwrites its input, so each case works on its own copy. The returned length is
        // the number of packed bytes, and what lies after them is not compared.
        Bytes line = c.line;
        const int packed = PackTernary(line.data(), static_cast<int>(line.size()), modes::kTernaryTable.data());
        EXPECT_EQ(Bytes(line.begin(), line.begin() + packed), c.expected) << c.name;
    }
}

struct SplitCase {
    std::string name;
    Bytes line, dark, light;
};

// Each 4-bit pixel becomes a 2-bit dark and a 2-bit light value, so the output is half as long,
// rounded up. For 1 3 4 5 the dark values are 0 1 1 3 (0x17) and the light values 2 2 3 2 (0xAE).
// The later 1 in that row gets light 1 instead of 2, because 1, 3 and 5 each switch between light
// 2 and light 1 on a flag of their own.
TEST(SplitLightInk, CodesEveryValueAndAlternatesOnesThreesAndFives) {
    const SplitCase cases[] = {
        {"values 1 3 4 5 6 1", {0x13, 0x45, 0x61}, {0x17, 0xC0}, {0xAE, 0xD0}},
        {"four pixels of 1", {0x11, 0x11}, {0x00}, {0x99}},
        {"each value keeps its own flag", {0x13, 0x13}, {0x11}, {0xA5}},
        {"fives alternate 14 and 13", {0x55, 0x55}, {0xFF}, {0x99}},
        {"values 0, 2, 6, 7", {0x02, 0x67}, {0x0F}, {0x3F}},
        {"values 8 to 15 print as 7", {0x8F, 0xA9}, {0xFF}, {0xFF}},
        {"values above 7 leave the flags alone", {0x18, 0x10}, {0x30}, {0xB4}},
    };
    for (const SplitCase &c : cases) {
        // One extra byte of 0xEE follows each expected output. The check on dark[n] below shows a
        // write past the returned length.
        Bytes dark(c.dark.size() + 1, 0xEE), light(c.light.size() + 1, 0xEE);
        const int n = SplitLightInk(c.line.data(), static_cast<int>(c.line.size()), dark.data(), light.data());
        ASSERT_EQ(n, static_cast<int>(c.dark.size())) << c.name;
        EXPECT_EQ(Bytes(dark.begin(), dark.begin() + n), c.dark) << c.name;
        EXPECT_EQ(Bytes(light.begin(), light.begin() + n), c.light) << c.name;
        EXPECT_EQ(dark[n], 0xEE) << c.name;
    }
}

// The split table's entry for a byte under given alternation flags, found with the pixel-by-pixel
// split alone: pixels of 1, 3 and 5 before the byte set the flags, and probe pixels of 1, 3 and 5
// after it show each flag as it stands then (a set flag gives the second code, whose light pixel
// is 1 rather than 2).
unsigned ReferenceSplitEntry(unsigned flags, std::uint8_t byte) {
    const auto pixel = [flags](unsigned bit, int value) { return flags & bit ? value : 0; };
    const Bytes line = {static_cast<std::uint8_t>(pixel(1, 1) << 4 | pixel(2, 3)), static_cast<std::uint8_t>(pixel(4, 5) << 4),
                        byte, 0x13, 0x50};
    std::uint8_t dark[3]{}, light[3]{};
    EXPECT_EQ(reference::SplitLightInk(line.data(), 5, dark, light), 3);
    const unsigned probes[3] = {light[1] >> 2 & 3u, light[1] & 3u, light[2] >> 6 & 3u};
    const unsigned after = (probes[0] == 1 ? 1u : 0u) | (probes[1] == 1 ? 2u : 0u) | (probes[2] == 1 ? 4u : 0u);
    return static_cast<unsigned>(dark[1] >> 4) | (light[1] >> 4) << 4 | after << 8;
}

// The tables behind the split, built here at run time and compared entry by entry with the
// pixel-by-pixel split: the table itself, the flips that carry the flags from byte to byte, and
// the nibble parts and alternation marks of the 32-byte form.
TEST(LightSplitTables, GeneratorsAgreeWithThePixelByPixelSplit) {
    using testing_support::AtRunTime;
    const auto table = AtRunTime(MakeLightSplitTable);
    const auto flips = AtRunTime(MakeLightSplitFlips);
    const auto highPart = AtRunTime(SplitPart, true), lowPart = AtRunTime(SplitPart, false);
    const auto alternating = AtRunTime(AlternatingBits);
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        for (unsigned flags = 0; flags < 8; ++flags) {
            const unsigned expected = ReferenceSplitEntry(flags, b);
            ASSERT_EQ(table[flags * 256 + byte], expected) << "flags " << flags << " byte " << byte;
            ASSERT_EQ(kLightSplitTable[flags * 256 + byte], expected) << "flags " << flags << " byte " << byte;
            ASSERT_EQ(flags ^ flips[byte], expected >> 8) << "flags " << flags << " byte " << byte;
        }
        ASSERT_EQ(kLightSplitFlips[byte], flips[byte]) << "byte " << byte;
        // With the flags clear, a byte splits as its two pixels would alone, unless both are the
        // same alternating value: then the second takes the other code.
        const unsigned high = byte >> 4, low = byte & 0x0F;
        if (high == low && alternating[high] != 0) continue;
        ASSERT_EQ(highPart[high] | lowPart[low], ReferenceSplitEntry(0, b) & 0xFF) << "byte " << byte;
    }
    for (unsigned value = 0; value < 16; ++value) {
        const unsigned alone = ReferenceSplitEntry(0, static_cast<std::uint8_t>(value << 4));
        EXPECT_EQ(highPart[value], alone & 0xCC) << "value " << value << " as the high pixel";
        EXPECT_EQ(lowPart[value], ReferenceSplitEntry(0, static_cast<std::uint8_t>(value)) & 0x33) << "value " << value;
        EXPECT_EQ(alternating[value], alone >> 8) << "value " << value << ": the flag it flips";
    }
}

TEST(SplitLightInk, AlternationStartsAfreshOnEveryLine) {
    const Bytes line = {0x10};
    // The second call would give light 1 (0x40) if the flag for pixels of 1 survived from the
    // first.
    for (int call = 0; call < 2; ++call) {
        std::uint8_t dark = 0, light = 0;
        ASSERT_EQ(SplitLightInk(line.data(), 1, &dark, &light), 1);
        EXPECT_EQ(light, 0x80) << "call " << call << ": a lone pixel of 1 is light 2";
    }
}

// A raster line whose planes the test owns.
struct HostLine {
    RasterLine record{};
    std::vector<Bytes> bytes = std::vector<Bytes>(7);

    // The bytes are moved into the member before their address is taken, since the record keeps a
    // bare pointer. That pointer holds until the same plane is set again, and a copied HostLine
    // would still point into the original's buffers.
    void Set(int plane, Bytes line, std::int16_t width, std::int16_t leftSkip = 0, std::int16_t rightSkip = 0) {
        bytes[plane] = std::move(line);
        record.planeLines[plane] = {bytes[plane].data(), width, leftSkip, rightSkip, 0};
    }
};

enum Ink : bool { kBlank = false, kInked = true };

void ExpectState(const IncomingLine &state, Ink ink, std::int32_t first, std::int32_t last, const std::string &what) {
    EXPECT_EQ(state.extent.inked, ink == kInked) << what;
    EXPECT_EQ(state.extent.firstByte, first) << what;
    EXPECT_EQ(state.extent.lastByte, last) << what;
}

TEST(PrepareLines, FourPlanePageMasksEdgesAndMeasuresEachPlane) {
    PageSession session(5, 0);  // K 1 bit, Y M C 2 bits
    ASSERT_EQ(session->planeCount, 4);
    HostLine line;
    line.record.lineNumber = 37;
    line.Set(0, {0xFF, 0xFF}, 16, 3, 2);
    // Y: byte 0 shares the range but holds none of its inked pixels, so its ink before the range
    // is not masked, and the byte counts as inked.
    line.Set(1, {0xF0, 0x00, 0x3C, 0x00}, 16, 2, 0);
    // M: ink outside the range in the byte holding its first inked pixel is cleared.
    line.Set(2, {0xFF, 0xFF}, 8, 1, 1);
    line.Set(3, {0xFF, 0x00}, 8, 4, 0);  // ink only before the range, in its own byte

    PrepareLines(*session, line.record);

    EXPECT_EQ(line.bytes[0], (Bytes{0x1F, 0xFC}));
    ExpectState(session->planes[0].incoming, kInked, 0, 1, "K");
    EXPECT_EQ(line.bytes[1], (Bytes{0xF0, 0x00, 0x3C, 0x00}));
    ExpectState(session->planes[1].incoming, kInked, 0, 2, "Y");
    EXPECT_EQ(line.bytes[2], (Bytes{0x3F, 0xFC}));
    ExpectState(session->planes[2].incoming, kInked, 0, 1, "M");
    ExpectState(session->planes[3].incoming, kBlank, 0, 0, "C");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(session->planes[i].incoming.placeInBand, 37 % 16);
        EXPECT_EQ(session->planes[i].incoming.bandIndex, 37 / 16);
        EXPECT_EQ(session->planes[i].incoming.lineNumber, 37);
    }
}

TEST(PrepareLines, TernaryPlanesArePackedAndTheirLeadingBytesCleared) {
    PageSession session(10, 0);  // K Y 1 bit, M C 2 bits packed
    ASSERT_NE(session->planes[2].ternaryPack, 0);
    HostLine line;
    line.Set(2, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, 20);
    line.Set(3, {0xFF, 0xFF, 0x00, 0xAA, 0xAA}, 20, 8, 0);  // the skipped bytes are cleared first

    PrepareLines(*session, line.record);

    EXPECT_EQ(Bytes(line.bytes[2].begin(), line.bytes[2].begin() + 4), (Bytes{0xF2, 0xF2, 0xF2, 0xF2}));
    ExpectState(session->planes[2].incoming, kInked, 0, 3, "M");
    EXPECT_EQ(Bytes(line.bytes[3].begin(), line.bytes[3].begin() + 4), (Bytes{0x00, 0x00, 0x1A, 0xF2}));
    ExpectState(session->planes[3].incoming, kInked, 2, 3, "C");
    ExpectState(session->planes[0].incoming, kBlank, 0, 0, "K without a line");
}

TEST(PrepareLines, SevenPlanePageSplitsLightInksIntoTheLightLineBuffers) {
    PageSession session(0, 0);
    ASSERT_EQ(session->planeCount, 7);
    HostLine line;
    line.record.lineNumber = 5;
    line.Set(0, {0x80}, 8);
    line.Set(1, {0x13, 0x45, 0x61}, 6);
    // Plane 2 has no line. Plane 3: the first two bytes lie before the range and are cleared.
    line.Set(3, {0x77, 0x00, 0x11, 0x00}, 8, 4, 0);
    Bytes stale(4, 0x99);
    for (int j = 4; j < 7; ++j) line.record.planeLines[j] = {stale.data(), 99, 7, 7, 0};  // overwritten

    PrepareLines(*session, line.record);

    ExpectState(session->planes[0].incoming, kInked, 0, 0, "K");
    EXPECT_EQ(Bytes(line.bytes[1].begin(), line.bytes[1].begin() + 2), (Bytes{0x17, 0xC0}));
    ExpectState(session->planes[1].incoming, kInked, 0, 1, "Y");
    for (int k = 0; k < 3; ++k) {
        const PlaneLine &light = line.record.planeLines[4 + k];
        EXPECT_EQ(light.pixels, session->lightLines[k].start) << "entry " << 4 + k;
        EXPECT_EQ(light.width, line.record.planeLines[1 + k].width) << "entry " << 4 + k;
    }
    EXPECT_EQ(Bytes(session->lightLines[0].start, session->lightLines[0].start + 2), (Bytes{0xAE, 0xD0}));
    ExpectState(session->planes[4].incoming, kInked, 0, 1, "y");
    ExpectState(session->planes[2].incoming, kBlank, 0, 0, "M");
    ExpectState(session->planes[5].incoming, kBlank, 0, 0, "m");
    EXPECT_EQ(Bytes(line.bytes[3].begin(), line.bytes[3].begin() + 2), (Bytes{0x00, 0x00}));
    ExpectState(session->planes[3].incoming, kBlank, 0, 0, "C: values of 1 have no dark ink");
    EXPECT_EQ(Bytes(session->lightLines[2].start, session->lightLines[2].start + 2), (Bytes{0x00, 0x90}));
    ExpectState(session->planes[6].incoming, kInked, 1, 1, "c");
    EXPECT_EQ(line.record.planeLines[3].leftSkip, 0);
    EXPECT_EQ(line.record.planeLines[6].leftSkip, 0);
    // The scratch space is used without moving the carry buffers' cursors.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(BytesInUse(session->carry[i]), kBlockHeaderSize);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(session->planes[i].incoming.placeInBand, 5);
}

// Once a page's buffers are given back (its flush acknowledged) the split has nowhere to write: the
// split planes come out blank with their bytes as they were, and a plane without a split is still
// measured.
TEST(PrepareLines, SevenPlanePageWithoutItsBuffersGivesBlankSplitPlanes) {
    PageSession session(0, 0);
    ReleasePageBuffers(*session);
    ASSERT_EQ(session->planeCount, 7);
    HostLine line;
    line.record.lineNumber = 3;
    line.Set(0, {0x00, 0x40}, 16);
    for (int j = 1; j < 4; ++j) line.Set(j, {0x13, 0x45, 0x61}, 6);
    PrepareLines(*session, line.record);
    ExpectState(session->planes[0].incoming, kInked, 1, 1, "K");
    for (int i = 1; i < 7; ++i) ExpectState(session->planes[i].incoming, kBlank, 0, 0, "plane " + std::to_string(i));
    for (int j = 1; j < 4; ++j) EXPECT_EQ(line.bytes[j], (Bytes{0x13, 0x45, 0x61})) << "plane " << j;
}

TEST(PrepareLines, InconsistentGeometryGivesABlankPlaneAndLeavesItsBytes) {
    struct Case {
        std::int16_t width, leftSkip, rightSkip;
    };
    const Case cases[] = {{16, -1, 0}, {16, 0, -1}, {16, 10, 10}, {16, 8, 8}, {16, 16, 0},
                          {0, 0, 0},   {-5, 0, 0},  {-5, -9, 0},  {16, 20, -10}};
    for (const std::int16_t quality : {5, 10, 0}) {  // plain, ternary, seven planes
        PageSession session(quality, 0);
        for (const Case &c : cases) {
            HostLine line;
            for (int j = 0; j < 4; ++j) line.Set(j, {0xFF, 0xFF}, c.width, c.leftSkip, c.rightSkip);
            PrepareLines(*session, line.record);
            for (int i = 0; i < session->planeCount; ++i)
                ExpectState(session->planes[i].incoming, kBlank, 0, 0,
                            "quality " + std::to_string(quality) + " width " + std::to_string(c.width) + " skips " +
                                std::to_string(c.leftSkip) + "/" + std::to_string(c.rightSkip));
            for (int j = 0; j < 4; ++j) EXPECT_EQ(line.bytes[j], (Bytes{0xFF, 0xFF}));
        }
    }
}

TEST(PrepareLines, NegativeLineNumbersGiveBlankPlanesWithinTheirBand) {
    PageSession session(5, 0, 300);  // 8 lines per band
    HostLine line;
    line.record.lineNumber = -3;
    line.Set(0, {0xFF}, 8);
    PrepareLines(*session, line.record);
    ExpectState(session->planes[0].incoming, kBlank, 0, 0, "line -3");
    EXPECT_EQ(session->planes[0].incoming.placeInBand, 5);
    EXPECT_EQ(session->planes[0].incoming.bandIndex, -1);
    EXPECT_EQ(line.bytes[0], Bytes{0xFF});
}

// The widest lines every mode allows, incompressible, sixteen to a band: each line is taken while
// the block has room for it and the band's remaining blank lines, and refused after.
TEST(PrepareLines, WidestIncompressibleLinesStayWithinEveryBuffer) {
    std::mt19937 random(11);
    for (const std::int16_t quality : {0, 10, 5}) {
        PageSession session(quality, 0);
        for (int y = 0; y < 16; ++y) {
            HostLine line;
            line.record.lineNumber = y;
            for (int j = 0; j < 4; ++j) {
                const int bits = 8 >> session->planes[j].pixelShift;
                Bytes bytes((32767 * bits + 7) / 8);
                for (auto &byte : bytes) byte = static_cast<std::uint8_t>(random() % 255 + 1);
                line.Set(j, std::move(bytes), 32767);
            }
            PrepareLines(*session, line.record);
            for (int i = 0; i < session->planeCount; ++i) {
                BufferNode &band = session->planes[i].band;
                const std::uint16_t before = BlockLength(band.start);
                const bool taken = AppendLineWithinBlock(session->planes[i].incoming.extent, band,
                                                         line.record.planeLines[i].pixels, 15 - y);
                EXPECT_LE(BlockLength(band.start) + (15 - y), kMaxBlockDataLength);
                EXPECT_EQ(BytesInUse(band), kBlockHeaderSize + BlockLength(band.start));
                if (!taken) {
                    EXPECT_EQ(BlockLength(band.start), before);
                }
            }
        }
    }
}

}  // namespace

namespace {

// The preparation splits only the inked stretch of a line, into a light-line buffer that keeps the
// last line's bytes; on any line, after lines of any other width and stretch or none, that must
// give the two lines a split of all its bytes gives.
TEST(PrepareLines, SplittingTheInkedStretchGivesTheWholeLinesSplit) {
    // The session stays outside the loop on purpose: its light-line buffer then still holds the
    // bytes of earlier trials, which a wrong split would let through.
    PageSession session(0, 0);
    std::mt19937 random(5);
    for (int trial = 0; trial < 200; ++trial) {
        const int width = 1 + static_cast<int>(random() % 400);
        const int bytes = (width + 1) / 2;
        Bytes pixels(static_cast<std::size_t>(bytes), 0);
        // Both ends are inclusive and stay within the line: from is at most bytes - 1, and to lies
        // between from and bytes - 1.
        const int from = static_cast<int>(random() % bytes), to = from + static_cast<int>(random() % (bytes - from));
        // Every fourth line has no ink at all.
        for (int i = from; i <= to && trial % 4 != 3; ++i)
            if (random() % 3) pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random());
        if (width % 2) pixels.back() &= 0xF0;  // no ink beyond the width, which the masking would clear
        const int n = ((width - 1) >> 1) + 1;
        Bytes dark(static_cast<std::size_t>(bytes)), light(static_cast<std::size_t>(bytes));
        // The reference split reads the untouched pixels and writes to separate buffers.
        // PrepareLines later works on the copy made by Set and puts the dark line over that copy.
        const int length = SplitLightInk(pixels.data(), n, dark.data(), light.data());

        HostLine line;
        line.Set(1, pixels, static_cast<std::int16_t>(width));
        PrepareLines(*session, line.record);
        // The comparison covers the whole output length, so bytes outside the inked stretch must
        // read as zero too, including on lines without ink.
        ASSERT_EQ(Bytes(line.bytes[1].begin(), line.bytes[1].begin() + length),
                  Bytes(dark.begin(), dark.begin() + length)) << "trial " << trial;
        ASSERT_EQ(Bytes(session->lightLines[0].start, session->lightLines[0].start + length),
                  Bytes(light.begin(), light.begin() + length)) << "trial " << trial;
    }
}

}  // namespace
