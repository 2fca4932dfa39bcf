// The built-in tables and the plane formats a page set-up reads from them.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "at_run_time.h"
#include "mode_tables.h"

namespace {

using modes::LookUpPlaneMode;

struct PlaneCase {
    std::int16_t quality, media, extraLevels;
    const char *formats;  // K Y M C as bits per pixel, t ternary, s split
};

std::string Formats(std::int16_t quality, std::int16_t media, std::int16_t extraLevels) {
    std::string text;
    for (int p = 0; p < 4; ++p) {
        const auto mode = LookUpPlaneMode(modes::kModeTable.data(), quality, media, extraLevels, p);
        if (p) text += ' ';
        text += std::to_string(mode.bitsPerPixel);
        if (mode.ternaryPack) text += 't';
        if (mode.lightSplit) text += 's';
    }
    return text;
}

TEST(ModeTable, PlaneFormatsFollowQualityAndMedia) {
    const PlaneCase cases[] = {
        {0, 0, 1, "1 4s 4s 4s"},   // seven planes
        {0, 21, 1, "1 2 2 2"},     // column 5
        {0, 26, 1, "1 2 2 2"},     // column 7
        {15, 0, 1, "1 1 2t 2t"},
        {15, 0, 0, "1 1 1 1"},     // no extra levels: 1 bit, no packing
        {10, 0, 1, "1 1 2t 2t"},
        {10, 1, 1, "1 2 2 2"},
        {5, 29, 1, "1 2 2 2"},
        {7, 0, 1, "1 1 1 1"},      // unknown quality reads row 0
        {0, 23, 1, "1 4s 4s 4s"},  // unknown media reads column 0
        {0, 16, 0, "1 4s 4s 4s"},  // extraLevels touches only quality 15
    };
    for (const auto &c : cases)
        EXPECT_EQ(Formats(c.quality, c.media, c.extraLevels), c.formats)
            << "quality " << c.quality << " media " << c.media << " extraLevels " << c.extraLevels;
}

TEST(ModeTable, EntryOffsetsMatchTheTableLayout) {
    // Row 4 (quality 0), column 5 (media 21): 01 02 02 02 at offset (5 + 8 * 4) * 4.
    EXPECT_EQ(modes::kModeTable[148], 0x01);
    EXPECT_EQ(modes::kModeTable[149], 0x02);
    // Row 2, column 0: 01 01 22 22 at offset 64.
    EXPECT_EQ(modes::kModeTable[66], 0x22);
    EXPECT_EQ(modes::kModeTable.size(), 160u);
}

TEST(TernaryTable, EntriesFollowTheBaseThreeRule) {
    auto index = [](int p0, int p1, int p2, int p3, int p4) { return p0 << 8 | p1 << 6 | p2 << 4 | p3 << 2 | p4; };
    EXPECT_EQ(modes::kTernaryTable[index(2, 2, 2, 2, 2)], 242);
    EXPECT_EQ(modes::kTernaryTable[index(0, 0, 0, 0, 1)], 1);
    EXPECT_EQ(modes::kTernaryTable[index(1, 0, 0, 0, 0)], 81);
    EXPECT_EQ(modes::kTernaryTable[index(1, 2, 0, 1, 2)], 81 + 54 + 3 + 2);
    int withThree = 0;
    for (int i = 0; i < 1024; ++i) {
        bool hasThree = false;
        for (int pixel = 0; pixel < 5; ++pixel) hasThree |= ((i >> (2 * pixel)) & 3) == 3;
        if (hasThree) {
            ++withThree;
            EXPECT_EQ(modes::kTernaryTable[i], 0) << "index " << i;
        }
    }
    EXPECT_EQ(withThree, 1024 - 243);
}

// The generator, run here rather than by the compiler, against the table written out by hand: 32
// bytes a row, 4 a column, K Y M C, each column one of the four kinds.
TEST(ModeTable, GeneratorGivesTheDocumentedTable) {
    const std::map<char, std::array<std::uint8_t, 4>> kinds = {{'1', {0x01, 0x01, 0x01, 0x01}},
                                                               {'t', {0x01, 0x01, 0x22, 0x22}},
                                                               {'2', {0x01, 0x02, 0x02, 0x02}},
                                                               {'s', {0x01, 0x44, 0x44, 0x44}}};
    const char *const rows[] = {"11111111", "tttttttt", "t2222222", "22222222", "sssss2s2"};
    std::vector<std::uint8_t> expected;
    for (const char *row : rows)
        for (const char *column = row; *column; ++column)
            for (const std::uint8_t entry : kinds.at(*column)) expected.push_back(entry);

    const auto generated = testing_support::AtRunTime(modes::MakeModeTable);
    EXPECT_EQ(std::vector<std::uint8_t>(generated.begin(), generated.end()), expected);
    EXPECT_EQ(std::vector<std::uint8_t>(modes::kModeTable.begin(), modes::kModeTable.end()), expected);
}

// Built the other way round from the rule: every five levels of 0 to 2 give their index and their
// base-3 number; every index left over holds a pixel of value 3 and stays 0.
TEST(TernaryTable, GeneratorGivesEveryBaseThreeNumberAtItsIndex) {
    std::array<int, modes::kTernaryTableSize> expected{};
    for (int number = 0; number < 243; ++number) {
        int index = 0;
        for (int digit = 4, rest = number; digit >= 0; --digit) {
            int weight = 1;
            for (int i = 0; i < digit; ++i) weight *= 3;
            index = index << 2 | rest / weight;
            rest %= weight;
        }
        expected[static_cast<std::size_t>(index)] = number;
    }
    const auto generated = testing_support::AtRunTime(modes::MakeTernaryTable);
    for (std::size_t index = 0; index < modes::kTernaryTableSize; ++index) {
        ASSERT_EQ(generated[index], expected[index]) << "index " << index;
        ASSERT_EQ(modes::kTernaryTable[index], expected[index]) << "index " << index;
    }
}

// Only 1, 2 and 4 bits a pixel can be printed; every other depth a table entry's four bits can
// name makes the set-up refuse the mode.
TEST(PixelShift, KnowsOnlyThePrintableDepths) {
    for (int bits = 0; bits <= modes::kBitsPerPixelMask; ++bits) {
        const int expected = bits == 1 ? 3 : bits == 2 ? 2 : bits == 4 ? 1 : -1;
        EXPECT_EQ(modes::PixelShift(bits), expected) << bits << " bits";
        if (expected >= 0) {
            EXPECT_EQ(bits << expected, 8) << "a byte holds whole pixels at " << bits << " bits";
        }
    }
}

TEST(LinesPerBand, FollowResolutionAndContinuousMode) {
    EXPECT_EQ(modes::LinesPerBand(300, 0), 8);
    EXPECT_EQ(modes::LinesPerBand(600, 0), 16);
    EXPECT_EQ(modes::LinesPerBand(360, 0), 1);
    EXPECT_EQ(modes::LinesPerBand(600, 1), 8);
    EXPECT_EQ(modes::LinesPerBand(360, 1), 8);
    EXPECT_EQ(modes::LinesPerBand(600, 2), 16);  // only 1 selects continuous mode
}

}  // namespace
