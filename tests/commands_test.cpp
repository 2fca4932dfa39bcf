// The printer commands: templates, their variable bytes and byte orders, and split raster skips.
#include <gtest/gtest.h>

#include <climits>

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
    // The parameter length 02 00 is little-endian while the count after it is big-endian: 300 is
    // 0x012C and goes out as 01 2C.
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
    // The calls above put 0x01 and 0x7F at this position of their own output, so a zero here shows
    // that the count went into the copy and not into the shared template.
    EXPECT_EQ(kRasterSkipCommand[5], 0x00) << "the template is never filled in";
}

// The bytes of all pieces of a list, in order.
Bytes ListBytes(const CommandList &list) {
    Bytes bytes;
    for (int k = 0; k < list.count; ++k) {
        const Bytes piece = EntryBytes(list, k);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

TEST(RasterSkip, LongSkipsAreSplitIntoCommandsOfAtMost32767) {
    struct Case {
        std::int32_t count;
        std::vector<int> parts;
    };
    // Each command takes as much as it can, 32767, and the last one takes the rest: 100000 is 3 *
    // 32767 + 1699. An exact multiple such as 65534 ends without a command of 0.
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
        // A new session per case keeps earlier skips out of the list; they would otherwise add to
        // the bytes and pieces checked below.
        PageSession session(5, 0);
        StartCommandList(*session->commandList);
        ASSERT_TRUE(SendRasterSkip(*session, c.count));
        const CommandList &list = *session->commandList;
        // Consecutive commands of one skip share a piece.
        EXPECT_EQ(list.count, c.parts.empty() ? 0 : 1) << "count " << c.count;
        Bytes expected;
        for (const int part : c.parts) {
            const Bytes command = {0x1B, 0x28, 0x65, 0x02, 0x00, static_cast<std::uint8_t>(part >> 8),
                                   static_cast<std::uint8_t>(part & 0xFF)};
            expected.insert(expected.end(), command.begin(), command.end());
        }
        EXPECT_EQ(ListBytes(list), expected) << "count " << c.count;
    }
}

TEST(RasterSkip, PiecesHoldAsManyCommandsAsTheirLengthDescribes) {
    struct Case {
        std::int32_t count;
        int pieces;
        std::size_t lastPieceBytes;
    };
    // A piece's length stays within 16 bits: 9362 commands of 7 bytes are 65534, and one more
    // would make 65541. INT32_MAX needs 65539 commands, so seven full pieces leave 5 commands, or
    // 35 bytes, for the eighth.
    const Case cases[] = {
        {1, 1, 7},
        {32768, 1, 14},
        {kMaxSkipsPerPiece * kMaxSkipPerCommand, 1, 9362 * 7},
        {kMaxSkipsPerPiece * kMaxSkipPerCommand + 1, 2, 7},
        {INT32_MAX, 8, (65539 - 7 * 9362) * 7},  // 65538 commands of 32767, then one of 1
    };
    for (const Case &c : cases) {
        PageSession session(5, 0);
        StartCommandList(*session->commandList);
        ASSERT_TRUE(SendRasterSkip(*session, c.count));
        const CommandList &list = *session->commandList;
        ASSERT_EQ(list.count, c.pieces) << "count " << c.count;
        // The count the list's worst case is reckoned with.
        EXPECT_EQ(SkipPieceCount(c.count), list.count) << "count " << c.count;
        EXPECT_EQ(list.entries[list.count - 1].length, c.lastPieceBytes) << "count " << c.count;
        const Bytes bytes = ListBytes(list);
        long long total = 0;
        // Commands are 7 bytes long and are not split between pieces, so steps of 7 over the
        // joined bytes land on each count, high byte first. The wide sum lets surplus commands
        // show up as a wrong total even for INT32_MAX, where an int would overflow.
        for (std::size_t at = 0; at < bytes.size(); at += 7) total += bytes[at + 5] << 8 | bytes[at + 6];
        EXPECT_EQ(total, c.count);
    }
    for (const std::int32_t count : {0, -1, INT32_MIN}) EXPECT_EQ(SkipPieceCount(count), 0) << "count " << count;
}

TEST(PageHeader, CarriesTheBandHeightInItsLastByte) {
    // These are two commands back to back, the second without its last byte; each pass appends the
    // band height there.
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
    // std::span has no comparison operator, so the views are copied into vectors.
    const auto bytes = [](std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); };
    // The byte at index 3 counts the plane letters that follow: 1, 4 or 7. The flag adds the three
    // lower-case letters when all planes are selected and changes nothing for the first plane
    // alone.
    EXPECT_EQ(bytes(PlaneSelectionCommand(PlaneSelection::kFirstPlane, false)), (Bytes{0x1B, 0x28, 0x4C, 0x01, 0x00, 'K'}));
    EXPECT_EQ(bytes(PlaneSelectionCommand(PlaneSelection::kFirstPlane, true)), (Bytes{0x1B, 0x28, 0x4C, 0x01, 0x00, 'K'}));
    EXPECT_EQ(bytes(PlaneSelectionCommand(PlaneSelection::kAllPlanes, false)),
              (Bytes{0x1B, 0x28, 0x4C, 0x04, 0x00, 'K', 'Y', 'M', 'C'}));
    EXPECT_EQ(bytes(PlaneSelectionCommand(PlaneSelection::kAllPlanes, true)),
              (Bytes{0x1B, 0x28, 0x4C, 0x07, 0x00, 'K', 'Y', 'M', 'C', 'y', 'm', 'c'}));
    // Selecting no plane yields an empty span rather than a command with a count of 0, so a caller
    // has no bytes to send.
    EXPECT_TRUE(PlaneSelectionCommand(PlaneSelection::kNone, false).empty());
}

}  // namespace
