// The run-length coder, byte for byte, and the block buffer it appends to.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "block.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Repeat(std::size_t n, std::uint8_t c) { return Bytes(n, c); }

// Neighbours differ by 3 modulo 256, so the values wrap without making a run. The last byte
// matters where a case appends to the sequence: Distinct(125) ends in 117 and Distinct(128) in
// 126, neither equal to 'A' (65) or 0xF0, so an appended pair stays a pair instead of growing into
// a run of three.
Bytes Distinct(std::size_t n, std::uint8_t first = 1) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i * 3);  // no neighbours equal
    return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Encoded(const Bytes &input) {
    // The buffer is sized for the worst case before coding and cut to the returned length
    // afterwards, so comparisons see just the coded bytes.
    Bytes out(MaxCodedLineSize(static_cast<std::uint32_t>(input.size())) + kCodeSlack, 0xEE);
    const std::size_t n = EncodeBytes(out.data(), input.data(), static_cast<int>(input.size()));
    out.resize(n);
    return out;
}

TEST(EncodeZeroRun, WritesRepeatsOfAtMost128AndALiteralForOneZero) {
    struct Case {
        int n;
        Bytes expected;
    };
    // A control byte above 0x80 repeats the next byte 257 - control times: 0x81 gives 128, 0xFF
    // gives 2. So 300 zeros are 128 + 128 + 44, the last as 0xD5 (213 = 257 - 44). 129 leaves a
    // single zero, which no repeat can express, so it becomes the literal 0x00 0x00.
    const Case cases[] = {
        {1, {0x00, 0x00}},
        {2, {0xFF, 0x00}},
        {128, {0x81, 0x00}},
        {129, {0x81, 0x00, 0x00, 0x00}},
        {256, {0x81, 0x00, 0x81, 0x00}},
        {300, {0x81, 0x00, 0x81, 0x00, 0xD5, 0x00}},
        {0, {}},
    };
    for (const Case &c : cases) {
        Bytes out(16, 0xEE);
        const std::size_t n = EncodeZeroRun(out.data(), c.n);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), c.expected) << c.n << " zeros";
        // The filler right after the returned length must survive. The longest case writes 6 of
        // the 16 bytes, so the index stays in range.
        EXPECT_EQ(out[n], 0xEE);
    }
}

TEST(EncodeBytes, FollowsTheLiteralAndRunRules) {
    const std::uint8_t A = 'A', B = 'B', C = 'C', D = 'D', E = 'E', F = 'F';
    const Bytes d125 = Distinct(125), d126 = Distinct(126), d127 = Distinct(127), d128 = Distinct(128);
    struct Case {
        std::string name;
        Bytes input;
        Bytes expected;
    };
    // A control byte c below 0x80 announces c + 1 literal bytes. A pair is a repeat where no
    // literal is open but joins an open one: {A, B, C, C, D} takes 6 bytes as one literal and 7 if
    // broken up for the pair. A run of three closes the literal. A pair can join up to 125 literal
    // bytes; after 126 it opens a new literal, and after a full 128 it is a repeat.
    const Case cases[] = {
        {"five different", {A, B, C, D, E}, {0x04, A, B, C, D, E}},
        {"pair then single", {A, A, B}, {0xFF, A, 0x00, B}},
        {"three then single", {A, A, A, B}, {0xFE, A, 0x00, B}},
        {"pair joins literal, run closes it", {A, B, C, C, D, E, E, E, F},
         {0x04, A, B, C, C, D, 0xFE, E, 0x00, F}},
        {"300 zeros", Repeat(300, 0), {0x81, 0, 0x81, 0, 0xD5, 0}},
        {"129 equal", Repeat(129, A), {0x81, A, 0x00, A}},
        {"256 equal", Repeat(256, A), {0x81, A, 0x81, A}},
        {"130 equal", Repeat(130, A), {0x81, A, 0xFF, A}},
        {"one byte", {A}, {0x00, A}},
        {"a pair alone", {A, A}, {0xFF, A}},
        {"run then pair", {A, A, A, B, B}, {0xFE, A, 0xFF, B}},
        {"128 different: one full literal", d128, Cat({{0x7F}, d128})},
        {"129 different: the 129th opens a new literal", Cat({d128, {0xF0}}), Cat({{0x7F}, d128, {0x00, 0xF0}})},
        {"125 different, pair, one byte: one literal of 128", Cat({d125, {A, A}, {B}}),
         Cat({{0x7F}, d125, {A, A, B}})},
        {"126 different, pair, one byte: pair starts a new literal", Cat({d126, {A, A}, {B}}),
         Cat({{0x7D}, d126, {0x02, A, A, B}})},
        {"127 different, pair: pair starts a new literal", Cat({d127, {A, A}}), Cat({{0x7E}, d127, {0x01, A, A}})},
        {"full literal, then pair is a repeat", Cat({d128, {A, A}}), Cat({{0x7F}, d128, {0xFF, A}})},
    };
    for (const Case &c : cases) EXPECT_EQ(Encoded(c.input), c.expected) << c.name;
}

TEST(EncodeBytes, NeverUsesTheEndOfLineByteAsControlAndStaysWithinItsBound) {
    // Random lines over a small alphabet exercise every rule; the adversarial ones push the
    // literal overhead to its worst.
    std::mt19937 random(7);
    std::vector<Bytes> inputs;
    for (int i = 0; i < 300; ++i) {
        // The fixed seed gives the same lines on each run. Lengths are 1 to 2000 and the alphabet
        // has 1 to 4 values; with 1, the line is all zeros.
        Bytes line(1 + random() % 2000);
        const unsigned alphabet = 1 + random() % 4;
        for (auto &byte : line) byte = static_cast<std::uint8_t>(random() % alphabet);
        inputs.push_back(line);
    }
    Bytes pairs;  // 125 singles then a pair, over and over: the pair keeps starting new literals
    for (int i = 0; i < 100; ++i) pairs = Cat({pairs, Distinct(126), {0xAA, 0xAA}});
    inputs.push_back(pairs);
    inputs.push_back(Distinct(16384));
    Bytes singles;  // a literal of one closed by a run of three, over and over
    for (int i = 0; i < 3000; ++i) singles = Cat({singles, {0x11, 0x22, 0x22, 0x22}});
    inputs.push_back(singles);

    for (const Bytes &input : inputs) {
        const Bytes code = Encoded(input);
        // Encoded leaves out the end-of-line byte but the bound counts it, hence the + 1. The
        // 16384 differing bytes become 128 literals of 129 bytes, 16513 with the end byte.
        EXPECT_LE(code.size() + 1, MaxCodedLineSize(static_cast<std::uint32_t>(input.size())));
        // The walk steps from control byte to control byte, because 0x80 may occur as data inside
        // a literal. A literal takes control + 2 bytes in all, a repeat 2.
        for (std::size_t i = 0; i < code.size();) {
            ASSERT_NE(code[i], 0x80) << "control byte at " << i;
            i += code[i] < 0x80 ? code[i] + 2u : 2u;
        }
    }
}

// Provides a block that holds just its header. The node points into storage, so storage must not
// be resized during a test. Data() returns what was appended after the header.
class BlockBuffer : public ::testing::Test {
  protected:
    BlockBuffer() : storage(kBlockBufferSize, 0) {
        std::copy(std::begin(kEmptyBlockHeader), std::end(kEmptyBlockHeader), storage.begin());
        node.start = storage.data();
        node.cursor = storage.data() + kBlockHeaderSize;
        node.capacity = kBlockBufferSize;
    }
    Bytes Data() const { return Bytes(node.start + kBlockHeaderSize, node.cursor); }
    Bytes storage;
    BufferNode node;
};

TEST_F(BlockBuffer, LinesCarryTheirZeroPrefixAndEndByte) {
    struct Case {
        std::string name;
        LineExtent state;
        Bytes line;
        Bytes expected;
    };
    const Bytes line = {0x00, 0x00, 0x07, 0x07, 0x07, 0x09, 0x00, 0xFF};
    // An extent gives the number of leading zero bytes, the index of the last byte to code and
    // whether the line has ink. With {2, 5, true} the zeros go out as FF 00, bytes 2 to 5 (07 07
    // 07 09) as FE 07 00 09, and bytes 6 and 7 are left out.
    const Case cases[] = {
        {"inked from byte 0: no prefix", {0, 1, true}, {0x05, 0x06}, {0x01, 0x05, 0x06, 0x80}},
        {"one leading zero: a literal of its own", {1, 1, true}, {0x00, 0x05}, {0x00, 0x00, 0x00, 0x05, 0x80}},
        {"two leading zeros, bytes after lastByte dropped", {2, 5, true}, line,
         {0xFF, 0x00, 0xFE, 0x07, 0x00, 0x09, 0x80}},
        {"blank", {0, 0, false}, line, {0x80}},
        {"inconsistent extent goes out blank", {5, 2, true}, line, {0x80}},
        {"no line goes out blank", {0, 3, true}, {}, {0x80}},
    };
    for (const Case &c : cases) {
        // AppendLine advances both the cursor and the length field, so both are reset; otherwise
        // the next case would still see the previous one's bytes or length.
        node.cursor = node.start + kBlockHeaderSize;
        storage[3] = storage[4] = 0;
        AppendLine(c.state, node, c.line.empty() ? nullptr : c.line.data());
        EXPECT_EQ(Data(), c.expected) << c.name;
        EXPECT_EQ(BlockLength(node.start), c.expected.size()) << c.name;
    }
}

TEST_F(BlockBuffer, LengthIsLittleEndianAndWrapsModulo65536) {
    AddBlockLength(300, node.start);
    EXPECT_EQ(Bytes(storage.begin(), storage.begin() + 5), (Bytes{0x1B, 0x28, 0x46, 0x2C, 0x01}));
    // 300 + 65235 fills the 16-bit field to 0xFFFF; 2 more make 65537, which leaves 1.
    AddBlockLength(65535 - 300, node.start);
    EXPECT_EQ(BlockLength(node.start), 0xFFFF);
    AddBlockLength(2, node.start);
    EXPECT_EQ(BlockLength(node.start), 1);

    // AddBlockLength changes the header field and not the cursor, so clearing these two bytes is
    // enough to start again with an empty block.
    storage[3] = storage[4] = 0;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(AppendBlankLine(node));
    EXPECT_EQ(Data(), (Bytes{0x80, 0x80, 0x80}));
    EXPECT_EQ(BlockLength(node.start), 3);
}

TEST_F(BlockBuffer, RefusesALineThatWouldPassTheLargestBlockAndTakesNothingBack) {
    // Incompressible 4-bit lines of the widest width: 16384 bytes, 16513 coded.
    Bytes line = Distinct(kMaxLineBytes);
    const LineExtent full = {0, static_cast<std::int32_t>(kMaxLineBytes) - 1, true};
    int accepted = 0;
    while (AppendLineWithinBlock(full, node, line.data(), 0)) ++accepted;
    // Three lines take 3 * 16513 = 49539 bytes; a fourth would make 66052, more than 16 bits can
    // describe.
    EXPECT_EQ(accepted, 3);
    const Bytes before = Data();
    const std::uint16_t length = BlockLength(node.start);
    EXPECT_EQ(length, before.size());

    // Refused: cursor, length and data unchanged.
    EXPECT_FALSE(AppendLineWithinBlock(full, node, line.data(), 0));
    EXPECT_EQ(BlockLength(node.start), length);
    EXPECT_EQ(Data(), before);

    // A short line still fits, but not when the band's remaining blank lines would not.
    const LineExtent small = {0, 99, true};
    const int room = static_cast<int>(kMaxBlockDataLength) - length;
    const int smallCoded = 102;  // a literal of 100 bytes and the end byte
    // The last argument is the space to keep free for blank lines, one byte each. Reserving one
    // byte more than the 102 would leave refuses the line; reserving exactly what is left accepts
    // it.
    EXPECT_FALSE(AppendLineWithinBlock(small, node, line.data(), room - smallCoded + 1));
    EXPECT_EQ(Data(), before);
    EXPECT_TRUE(AppendLineWithinBlock(small, node, line.data(), room - smallCoded));
    EXPECT_EQ(BlockLength(node.start), length + smallCoded);

    // Filling the block to its last byte with blank lines stays inside the buffer and leaves the
    // piece length (header included) describable in 16 bits.
    while (BlockLength(node.start) < kMaxBlockDataLength) ASSERT_TRUE(AppendLineWithinBlock(LineExtent{}, node, nullptr, 0));
    EXPECT_FALSE(AppendLineWithinBlock(LineExtent{}, node, nullptr, 0));
    EXPECT_EQ(BytesInUse(node), 0xFFFFu);
}

TEST_F(BlockBuffer, MarkAndRestoreTakeALineBack) {
    const Bytes line = {0x12, 0x34};
    AppendLine(LineExtent{0, 1, true}, node, line.data());
    const Bytes before = Data();
    // Four bytes (01 12 34 80) stand before the mark and five more follow it. Restoring must bring
    // the cursor and the length field back to four together.
    const BlockMark mark = MarkBlock(node);
    AppendBlankLine(node);
    AppendLine(LineExtent{0, 1, true}, node, line.data());
    RestoreBlock(node, mark);
    EXPECT_EQ(Data(), before);
    EXPECT_EQ(BlockLength(node.start), before.size());
}

TEST(BlankLine, IsRefusedOnlyWhenTheBufferIsFull) {
    Bytes storage(kBlockHeaderSize + 2, 0);
    BufferNode node;
    node.start = storage.data();
    node.cursor = storage.data() + kBlockHeaderSize;
    // Capacity includes the header, so only two bytes are free and the third blank line finds the
    // buffer full.
    node.capacity = static_cast<std::uint32_t>(storage.size());
    EXPECT_TRUE(AppendBlankLine(node));
    EXPECT_TRUE(AppendBlankLine(node));
    EXPECT_FALSE(AppendBlankLine(node));
    EXPECT_EQ(BlockLength(node.start), 2);
}

}  // namespace
