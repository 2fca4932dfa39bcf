// The two built-in tables of the output module and the rules for reading them. The tables travel as
// resources of the library; this header is their one source of truth, shared by the code that
// exports them and by host tools that must know the plane formats of a mode.
#pragma once

#include <array>
#include <cstdint>

namespace modes {

inline constexpr int kRows = 5;
inline constexpr int kColumns = 8;
inline constexpr int kColourPlanes = 4;  // K, Y, M, C
inline constexpr std::size_t kModeTableSize = kRows * kColumns * kColourPlanes;
inline constexpr std::size_t kTernaryTableSize = 1024;

// Bits of a mode-table entry.
inline constexpr std::uint8_t kBitsPerPixelMask = 0x0F;
inline constexpr std::uint8_t kTernaryPackFlag = 0x20;
inline constexpr std::uint8_t kLightSplitFlag = 0x40;

// The quality codes and media codes that the tables name; every other code reads row or column 0.
inline constexpr std::array<std::int16_t, 4> kQualityCodes = {0, 5, 10, 15};
inline constexpr std::array<std::int16_t, 4> kQualityRows = {4, 3, 2, 1};
inline constexpr std::array<std::int16_t, 14> kMediaCodes = {0, 1, 7, 8, 15, 16, 18, 21, 22, 24, 26, 27, 28, 29};
inline constexpr std::array<std::int16_t, 14> kMediaColumns = {0, 2, 1, 1, 4, 6, 3, 5, 4, 4, 7, 1, 4, 7};

// The quality code that makes 2-bit planes fall back to 1 bit when the job asks for no extra levels.
inline constexpr std::int16_t kExtraLevelsQuality = 15;

constexpr int QualityRow(std::int16_t quality) {
    for (std::size_t i = 0; i < kQualityCodes.size(); ++i)
        if (kQualityCodes[i] == quality) return kQualityRows[i];
    return 0;
}

constexpr int MediaColumn(std::int16_t media) {
    for (std::size_t i = 0; i < kMediaCodes.size(); ++i)
        if (kMediaCodes[i] == media) return kMediaColumns[i];
    return 0;
}

using ColumnEntries = std::array<std::uint8_t, kColourPlanes>;  // K, Y, M, C

// The four kinds of column the table holds.
inline constexpr ColumnEntries kAllOneBit = {0x01, 0x01, 0x01, 0x01};
inline constexpr ColumnEntries kTernaryMagentaCyan = {0x01, 0x01, 0x22, 0x22};
inline constexpr ColumnEntries kTwoBitColour = {0x01, 0x02, 0x02, 0x02};
inline constexpr ColumnEntries kLightSplitColour = {0x01, 0x44, 0x44, 0x44};

using Row = std::array<ColumnEntries, kColumns>;

inline constexpr std::array<Row, kRows> kModeRows = {{
    {kAllOneBit, kAllOneBit, kAllOneBit, kAllOneBit, kAllOneBit, kAllOneBit, kAllOneBit, kAllOneBit},
    {kTernaryMagentaCyan, kTernaryMagentaCyan, kTernaryMagentaCyan, kTernaryMagentaCyan,
     kTernaryMagentaCyan, kTernaryMagentaCyan, kTernaryMagentaCyan, kTernaryMagentaCyan},
    {kTernaryMagentaCyan, kTwoBitColour, kTwoBitColour, kTwoBitColour, kTwoBitColour, kTwoBitColour,
     kTwoBitColour, kTwoBitColour},
    {kTwoBitColour, kTwoBitColour, kTwoBitColour, kTwoBitColour, kTwoBitColour, kTwoBitColour,
     kTwoBitColour, kTwoBitColour},
    {kLightSplitColour, kLightSplitColour, kLightSplitColour, kLightSplitColour, kLightSplitColour,
     kTwoBitColour, kLightSplitColour, kTwoBitColour},
}};

// Offset of the entry for row r, column c and plane p in the 160-byte table.
constexpr std::size_t EntryOffset(int row, int column, int plane) {
    return static_cast<std::size_t>(plane + (column + kColumns * row) * kColourPlanes);
}

constexpr std::array<std::uint8_t, kModeTableSize> MakeModeTable() {
    std::array<std::uint8_t, kModeTableSize> table{};
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            for (int p = 0; p < kColourPlanes; ++p) table[EntryOffset(r, c, p)] = kModeRows[r][c][p];
    return table;
}

// The ternary table: a 10-bit index holds five 2-bit pixels, the first in bits 9-8. Five pixels of
// value 0, 1 or 2 read as one base-3 number (0 to 242); any pixel of value 3 makes the entry 0.
constexpr std::array<std::uint8_t, kTernaryTableSize> MakeTernaryTable() {
    std::array<std::uint8_t, kTernaryTableSize> table{};
    for (unsigned index = 0; index < kTernaryTableSize; ++index) {
        unsigned value = 0;
        bool packable = true;
        for (int pixel = 0; pixel < 5; ++pixel) {
            unsigned level = (index >> (8 - 2 * pixel)) & 3u;
            if (level == 3) packable = false;
            value = value * 3 + level;
        }
        table[index] = packable ? static_cast<std::uint8_t>(value) : 0;
    }
    return table;
}

inline constexpr auto kModeTable = MakeModeTable();
inline constexpr auto kTernaryTable = MakeTernaryTable();

static_assert(kModeTable[EntryOffset(4, 0, 1)] == 0x44 && kModeTable[EntryOffset(2, 0, 2)] == 0x22);
static_assert(kTernaryTable[0b1010101010] == 242 && kTernaryTable[0b0000000001] == 1 &&
              kTernaryTable[0b0100000000] == 81 && kTernaryTable[0b1100000000] == 0);

// A plane's format as a page set-up reads it from a mode table.
struct PlaneMode {
    int bitsPerPixel;
    bool ternaryPack;
    bool lightSplit;
};

// The format of plane p (0 K, 1 Y, 2 M, 3 C) for a job, read from the given table. Without extra
// levels, quality 15 prints 2-bit planes at 1 bit and unpacked; the light split is never changed.
constexpr PlaneMode LookUpPlaneMode(const std::uint8_t *modeTable, std::int16_t quality, std::int16_t media,
                                    std::int16_t extraLevels, int plane) {
    const int row = QualityRow(quality);
    const std::uint8_t entry = modeTable[EntryOffset(row, MediaColumn(media), plane)];
    PlaneMode mode{entry & kBitsPerPixelMask, (entry & kTernaryPackFlag) != 0, (entry & kLightSplitFlag) != 0};
    if (extraLevels == 0 && row == QualityRow(kExtraLevelsQuality)) {
        if (mode.bitsPerPixel == 2) mode.bitsPerPixel = 1;
        mode.ternaryPack = false;
    }
    return mode;
}

// log2 of the pixels a byte holds at the given depth; -1 for a depth the module cannot print.
constexpr int PixelShift(int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: return 3;
        case 2: return 2;
        case 4: return 1;
        default: return -1;
    }
}

// Raster lines per band: 8 at 300 dpi or in continuous mode, 16 at 600 dpi, 1 otherwise.
constexpr int LinesPerBand(std::int16_t resolution, std::int16_t continuous) {
    if (resolution == 300 || continuous == 1) return 8;
    return resolution == 600 ? 16 : 1;
}

}  // namespace modes
