// The stream reader: commands of a well-formed stream, and clear refusals of malformed ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stream_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(StreamReader, ReadsEveryCommandOfAPage) {
    // Each frame is ESC, '(', a letter and a two-byte length with the low byte first, then the
    // parameter. The skip count inside its parameter has the high byte first: 0x01 0x2C is 300.
    const Bytes input = {
        0x1B, 0x28, 0x49, 0x01, 0x00, 0x01,                                // ESC ( I
        0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10,                                // ESC ( J 16
        0x1B, 0x28, 0x65, 0x02, 0x00, 0x01, 0x2C,                          // ESC ( e 300
        0x1B, 0x28, 0x4C, 0x04, 0x00, 'K', 'Y', 'M', 'C',                  // ESC ( L
        0x1B, 0x28, 0x46, 0x06, 0x00, 0xFF, 0x00, 0x00, 0x07, 0x80, 0x80,  // ESC ( F
        0x1B, 0x28, 0x46, 0x00, 0x00,                                      // empty block
    };
    std::vector<stream::Command> commands;
    stream::ReadError error;
    ASSERT_TRUE(stream::ReadCommands(input, commands, error)) << error.offset << ": " << error.message;
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(std::string(1, commands[0].letter), "I");
    EXPECT_EQ(commands[1].linesPerBand, 16);
    EXPECT_EQ(commands[2].skipCount, 300);
    EXPECT_EQ(commands[3].planes, "KYMC");
    // The four commands before it take 6, 6, 7 and 9 bytes, so the raster block starts at 28. Its
    // data follows the five-byte frame, hence the 33 passed to the decoder below.
    EXPECT_EQ(commands[4].offset, 28u);
    EXPECT_EQ(commands[5].parameter.size(), 0u);

    std::vector<Bytes> lines;
    ASSERT_TRUE(stream::DecodeRasterLines(commands[4].parameter, 33, lines, error)) << error.message;
    // 0xFF repeats the next byte 257 - 255 = 2 times, 0x00 introduces a literal of one byte, 0x07,
    // and 0x80 ends the line. The second 0x80 ends a line with no bytes, which must still be
    // counted.
    EXPECT_EQ(lines, (std::vector<Bytes>{{0x00, 0x00, 0x07}, {}}));
}

TEST(StreamReader, RefusesMalformedCommandsWithTheirOffset) {
    struct Case {
        std::string name;
        Bytes input;
        std::size_t offset;
        std::string inMessage;
    };
    // The expected offset names the byte at fault: 2 for the letter, 3 for the length, 5 for the
    // parameter. A frame that is cut short is reported at its start, and the first case, whose
    // stray byte follows a whole command, shows that offsets count from the start of the stream.
    const Case cases[] = {
        {"not an escape", {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x41}, 6, "expected ESC"},
        {"frame cut short", {0x1B, 0x28, 0x46, 0x00}, 0, "cut short"},
        {"no opener", {0x1B, 0x29, 0x46, 0x00, 0x00}, 1, "expected '('"},
        {"length past the end", {0x1B, 0x28, 0x46, 0x05, 0x00, 0x80, 0x80}, 3, "runs past the end"},
        {"length far past the end", {0x1B, 0x28, 0x46, 0xFF, 0xFF}, 3, "runs past the end"},
        {"unknown letter", {0x1B, 0x28, 0x5A, 0x00, 0x00}, 2, "unknown command letter 0x5A"},
        {"start parameter", {0x1B, 0x28, 0x49, 0x01, 0x00, 0x02}, 5, "expected 0x01"},
        {"start length", {0x1B, 0x28, 0x49, 0x02, 0x00, 0x01, 0x01}, 3, "expected 1"},
        {"band height", {0x1B, 0x28, 0x4A, 0x01, 0x00, 0x07}, 5, "not 1, 8 or 16"},
        {"planes", {0x1B, 0x28, 0x4C, 0x04, 0x00, 'K', 'Y', 'C', 'M'}, 5, "not K, KYMC or KYMCymc"},
        {"plane count", {0x1B, 0x28, 0x4C, 0x02, 0x00, 'K', 'Y'}, 3, "1, 4 or 7"},
        {"skip of 0", {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x00}, 5, "outside 1 to 32767"},
        {"skip of 32768", {0x1B, 0x28, 0x65, 0x02, 0x00, 0x80, 0x00}, 5, "outside 1 to 32767"},
        {"skip length", {0x1B, 0x28, 0x65, 0x01, 0x00, 0x01}, 3, "expected 2"},
    };
    for (const Case &c : cases) {
        std::vector<stream::Command> commands;
        stream::ReadError error;
        EXPECT_FALSE(stream::ReadCommands(c.input, commands, error)) << c.name;
        EXPECT_EQ(error.offset, c.offset) << c.name << ": " << error.message;
        EXPECT_NE(error.message.find(c.inMessage), std::string::npos) << c.name << ": " << error.message;
    }
}

TEST(StreamReader, RefusesRasterCodeThatRunsPastItsBlock) {
    struct Case {
        std::string name;
        Bytes data;
        std::size_t offset;  // from the data's offset of 100
        std::string inMessage;
    };
    // Offsets are those of the control byte: 0x80 ends a line at 100, so the bare 0xFE behind it
    // is reported at 101. In the third case the repeat is complete and only the end byte is
    // lacking, so the offset is 102, just past the data.
    const Case cases[] = {
        {"literal past the end", {0x02, 0x41, 0x42}, 100, "literal of 3 bytes"},
        {"repeat without its byte", {0x80, 0xFE}, 101, "repeat code without its byte"},
        {"last line unended", {0xFE, 0x41}, 102, "no end byte"},
        {"lone literal control", {0x00}, 100, "literal of 1 bytes"},
    };
    for (const Case &c : cases) {
        std::vector<Bytes> lines;
        stream::ReadError error;
        EXPECT_FALSE(stream::DecodeRasterLines(c.data, 100, lines, error)) << c.name;
        EXPECT_EQ(error.offset, c.offset) << c.name << ": " << error.message;
        EXPECT_NE(error.message.find(c.inMessage), std::string::npos) << c.name << ": " << error.message;
    }
}

TEST(StreamReader, DecodesEveryControlByte) {
    // Every literal length and every repeat count, each line ended.
    Bytes data;
    std::vector<Bytes> expected;
    for (int control = 0; control < 256; ++control) {
        // 0x80 is the end of a line and carries no data, so it has no case of its own; it closes
        // every line below.
        if (control == 0x80) continue;
        data.push_back(static_cast<std::uint8_t>(control));
        if (control < 0x80) {
            Bytes line;
            // A control of n below 0x80 is followed by n + 1 literal bytes. They count up from 0,
            // so a byte lost or out of place shows in the comparison.
            for (int i = 0; i <= control; ++i) line.push_back(static_cast<std::uint8_t>(i));
            data.insert(data.end(), line.begin(), line.end());
            expected.push_back(line);
        } else {
            data.push_back(0x5A);
            // Repeat counts run from 257 - 129 = 128 for 0x81 down to 2 for 0xFF.
            expected.push_back(Bytes(257 - control, 0x5A));
        }
        data.push_back(0x80);
    }
    std::vector<Bytes> lines;
    stream::ReadError error;
    ASSERT_TRUE(stream::DecodeRasterLines(data, 0, lines, error)) << error.message;
    EXPECT_EQ(lines, expected);
}

TEST(StreamReader, DamagedStreamsAreReadOrRefusedWithinTheirBytes) {
    // A page of every command, then the same bytes cut short, flipped and overwritten at random.
    // Each damaged copy lives in a buffer of its own exact size, so a read past it is caught.
    const Bytes page = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x08, 0x1B, 0x28,
                        0x65, 0x02, 0x00, 0x00, 0x05, 0x1B, 0x28, 0x4C, 0x01, 0x00, 'K',  0x1B, 0x28, 0x46,
                        0x0A, 0x00, 0xFD, 0x00, 0x02, 0x11, 0x22, 0x33, 0x80, 0xFF, 0x44, 0x80};
    // The fixed seed makes each run damage the page in the same way, so a failure can be repeated.
    std::mt19937 random(3);
    int refused = 0;
    for (int trial = 0; trial < 5000; ++trial) {
        // The length runs from 0 to the whole page inclusive, so both an empty stream and an uncut
        // one can come up.
        Bytes damaged(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(random() % (page.size() + 1)));
        // Up to two bytes are overwritten. An empty copy has to be left out, since the index is
        // taken modulo its size.
        for (int flips = static_cast<int>(random() % 3); flips > 0 && !damaged.empty(); --flips)
            damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
        std::vector<stream::Command> commands;
        stream::ReadError error;
        if (!stream::ReadCommands(damaged, commands, error)) {
            ++refused;
            // An offset equal to the size is allowed, because an error can lie at the end, where a
            // byte was expected and none is left.
            EXPECT_LE(error.offset, damaged.size());
            EXPECT_FALSE(error.message.empty());
            continue;
        }
        for (const stream::Command &command : commands) {
            if (command.letter != stream::kRasterBlockLetter) continue;
            std::vector<Bytes> lines;
            // The command's offset plus the frame size is where its data starts in the stream, so
            // offsets reported by the decoder can be held against the size of the whole copy.
            if (!stream::DecodeRasterLines(command.parameter, command.offset + stream::kFrameSize, lines, error)) {
                EXPECT_LE(error.offset, damaged.size());
            }
        }
    }
    // This guards the test itself: if the damage hardly ever led to a refusal, the checks above
    // would prove little. Only refusals by ReadCommands are counted, not those by the raster
    // decoder.
    EXPECT_GT(refused, 1000);
}

}  // namespace
