// The calibration index file: its name, the splitting of its text into lines, the fields of a line,
// parsing into the record table and looking a key up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "index_test_support.h"

namespace {

using calibration_test::ContextTest;
using calibration_test::TextBytes;

// The number is padded with zeros to at least three digits and never cut, so 7 gives 007 and 1000
// stays as it is. For -32768 the unsigned 32-bit value is 4294967296 - 32768 = 4294934528.
TEST(IndexName, PrefixDigitsAndExtension) {
    struct Case {
        const char *prefix;  // five bytes
        std::int16_t deviceNumber;
        std::string_view expected;
    };
    const Case cases[] = {
        {"ZRIDX", 7, "ZRIDX007.ini"},
        {"ZRIDX", 0, "ZRIDX000.ini"},
        {"ZRIDX", 250, "ZRIDX250.ini"},
        {"ZRIDX", 1000, "ZRIDX1000.ini"},
        {"ZRIDX", 32767, "ZRIDX32767.ini"},
        // Widened with its sign and written unsigned: ten digits, a 19-character name.
        {"ZRIDX", -1, "ZRIDX4294967295.ini"},
        {"ZRIDX", -32768, "ZRIDX4294934528.ini"},
        // A NUL among the prefix's five bytes ends the whole name there.
        {"ZR\0\0\0", 7, "ZR"},
    };
    for (const auto &c : cases) {
        char prefix[kIndexPrefixSize];
        // Copied by size, not as a C string, so that the NULs of the "ZR" case reach the builder.
        std::memcpy(prefix, c.prefix, sizeof prefix);
        char name[kIndexNameSize];
        // The filler makes a byte the builder leaves unwritten show up, either in the name or in
        // the last byte checked below.
        std::memset(name, 'x', sizeof name);
        BuildIndexName(prefix, c.deviceNumber, name);
        EXPECT_EQ(std::string_view(name), c.expected) << c.deviceNumber;
        EXPECT_EQ(name[sizeof name - 1], '\0');
    }
}

// Copies the lines found into strings, which outlive the local bytes. Only the first count entries
// hold lines, so the rest are left out.
std::vector<std::string> Lines(std::string_view text) {
    const auto bytes = TextBytes(text);
    const IndexLines split = SplitIndexLines(bytes);
    return {split.lines.begin(), split.lines.begin() + static_cast<std::ptrdiff_t>(split.count)};
}

// A CR or an LF ends a line, and a run of them adds no empty lines. Text after the last end is
// dropped: "a\r\nlast" gives only "a". A NUL hides what follows it, so "a\0b" gives "a" and a line
// that starts with one gives nothing; those cases pass their length because a plain literal would
// stop at the NUL.
TEST(IndexLines, EndsEmptyLinesAndTheUnendedLastLine) {
    using V = std::vector<std::string>;
    struct Case {
        std::string_view text;
        V lines;
    };
    const Case cases[] = {
        {"a,1\r\nb,2\r\n", V{"a,1", "b,2"}},
        {"a,1\nb,2\n", V{"a,1", "b,2"}},
        {"a,1\rb,2\r", V{"a,1", "b,2"}},
        {"\r\n\r\na\n\n\rb\r\n", V{"a", "b"}},
        {"\r\n\n\r\n", V{}},
        {"", V{}},
        {"a\r\nlast", V{"a"}},
        {"no end at all", V{}},
        {std::string_view("a\0b\r\n", 5), V{"a"}},
        {std::string_view("a\r\n\0b\r\n", 7), V{"a"}},
    };
    for (const auto &c : cases) EXPECT_EQ(Lines(c.text), c.lines) << '"' << c.text << '"';
}

// Two lines more than the table takes: the surplus is dropped without an error and the count stays
// at 128.
TEST(IndexLines, OnlyTheFirst128LinesAreTaken) {
    std::string text;
    for (int i = 1; i <= 130; ++i) text += "line" + std::to_string(i) + "\r\n";
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 128u);
    EXPECT_EQ(lines.front(), "line1");
    EXPECT_EQ(lines.back(), "line128");
}

// Spaces around a field are trimmed, a tab is not. A dash anywhere in a number makes it -1, even
// in 12-9, and an empty number is 0. The low 16 bits of 65543 are 7, and 40000 becomes 40000 -
// 65536 = -25536. A name is cut to 16 bytes before its UTF-8 check: 14 letters and a two-byte
// character fit, while 15 letters would leave half the character, so that line is refused.
TEST(IndexLine, FieldRules) {
    struct Case {
        std::string_view line;
        bool wellFormed;
        std::int16_t deviceNumber = 0;
        std::int32_t key1 = 0, key2 = 0, key3 = 0;
        std::string_view name = {};
    };
    const Case cases[] = {
        {"7,100,200,300,zrdb1.dat", true, 7, 100, 200, 300, "zrdb1.dat"},
        {"  7 ,  100,200  ,   300 ,  zrdb1.dat  ", true, 7, 100, 200, 300, "zrdb1.dat"},
        {"-,-,12-9,4294967295,a", true, -1, -1, -1, -1, "a"},
        // Unsigned 32-bit arithmetic wraps; the device number keeps the low 16 bits.
        {"65543,4294967296,2147483648,0,a", true, 7, 0, INT32_MIN, 0, "a"},
        {"40000,1,2,3,a", true, -25536, 1, 2, 3, "a"},
        {",,,,", true, 0, 0, 0, 0, ""},
        {"1,2,3,4,abcdefghijklmnopqrst", true, 1, 2, 3, 4, "abcdefghijklmnop"},
        {"1,2,3,4,with\ttab", true, 1, 2, 3, 4, "with\ttab"},
        {"1,2,3,4,a,b", false},
        {"1,2,3,a.dat", false},
        {"1,2,3", false},
        {"1,\t2,3,4,a", false},
        {"1,2 2,3,4,a", false},
        {"1,+2,3,4,a", false},
        {"x,2,3,4,a", false},
        {"1,2,3,4,..\\up.dat", false},
        {"1,2,3,4,sub/x.dat", false},
        {"1,2,3,4,c:x.dat", false},
        {"1,2,3,4, . ", false},
        {"1,2,3,4,..", false},
#ifndef _WIN32
        // Names that are no UTF-8, whole or in the 16 bytes a record keeps of them.
        {"1,2,3,4,Z\x93.bin", false},
        {"1,2,3,4,abcdefghijklmno\xC3\xA9", false},
        {"1,2,3,4,abcdefghijklmn\xC3\xA9", true, 1, 2, 3, 4, "abcdefghijklmn\xC3\xA9"},
#endif
    };
    for (const auto &c : cases) {
        IndexRecord record{};
        // Leftover filler behind a short or empty name would show in the comparison of names.
        std::memset(record.name, 'x', sizeof record.name);
        ASSERT_EQ(ParseIndexLine(c.line, record), c.wellFormed) << '"' << c.line << '"';
        // After a refusal the record's contents are not checked, so callers should not rely on
        // them.
        if (!c.wellFormed) continue;
        EXPECT_EQ(record.deviceNumber, c.deviceNumber) << c.line;
        EXPECT_EQ(record.key1, c.key1) << c.line;
        EXPECT_EQ(record.key2, c.key2) << c.line;
        EXPECT_EQ(record.key3, c.key3) << c.line;
        EXPECT_EQ(NameInField(record.name), c.name) << c.line;
    }
}

// A test that sets no key runs with device number 7 and keys 100, 200 and 300.
class IndexFile : public ContextTest {};

TEST_F(IndexFile, EveryLineEndParsesTheSame) {
    for (const std::string_view end : {"\r\n", "\n", "\r"}) {
        std::string text;
        for (const char *line : {"7,1,2,3,zrdb1.dat", "8,4,5,6,zrdb2.dat", "7,9,9,9,zrdb3.dat"}) {
            text += line;
            text += end;
        }
        WriteIndex(text);
        FileBytes read;
        ASSERT_EQ(ReadIndex(*context, read), FileRead::Read);
        EXPECT_EQ(IndexName(), "ZRIDX007.ini");
        // The context is used again for the next line end, so parsing has to replace the old
        // table: the count stays 3 and does not grow to 6. Records of other devices, such as the 8
        // here, are kept in the table as well.
        ASSERT_EQ(ParseIndex(*context, read.Bytes()), ParsedIndex::Records);
        ASSERT_EQ(context->records.count, 3);
        for (std::int16_t i = 0; i < 3; ++i) EXPECT_FALSE(Records()[i].dropped);
        EXPECT_EQ(Records()[1].deviceNumber, 8);
        EXPECT_EQ(Records()[1].key3, 6);
        EXPECT_STREQ(Records()[2].name, "zrdb3.dat");
    }
}

TEST_F(IndexFile, OneMalformedLineRejectsTheWholeFile) {
    for (const std::string_view text : {"7,1,2,3,a.dat\r\n7,1,2,3,4,b.dat\r\n", "7,1,2,3,a.dat\r\n7,1,2,b.dat\r\n",
                                        "7,1,2,3,a.dat\r\n7,1,2,3,..\r\n", "7,\t1,2,3,a.dat\r\n"}) {
        WriteIndex(text);
        FileBytes read;
        ASSERT_EQ(ReadIndex(*context, read), FileRead::Read);
        EXPECT_EQ(ParseIndex(*context, read.Bytes()), ParsedIndex::Malformed) << text;
        // Good lines ahead of the bad one leave nothing behind: the table is released, not merely
        // emptied.
        EXPECT_EQ(context->records.count, 0);
        EXPECT_FALSE(context->records.block);
        EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_ + 2) << "the context and the text";
    }
}

TEST_F(IndexFile, MissingEmptyAndEmptyLineFiles) {
    FileBytes read;
    EXPECT_EQ(ReadIndex(*context, read), FileRead::NotOpened);
    EXPECT_EQ(Find(), Outcome::NewIndex);

    WriteIndex("");
    // An empty file is a failed read, unlike a missing one, yet the search treats both as a new
    // index.
    EXPECT_EQ(ReadIndex(*context, read), Failed{kFileFailed});
    EXPECT_FALSE(read.block);
    EXPECT_EQ(Find(), Outcome::NewIndex);

    // Only empty lines: read and parsed, no records, so the key is new and a line is added.
    WriteIndex("\r\n\r\n\n\r");
    EXPECT_EQ(Find(), Outcome::NewRecord);
    EXPECT_EQ(context->records.count, 0);
    ASSERT_EQ(Record(Outcome::NewRecord), kOk);
    // The new line goes behind the existing bytes, which stay as they were, empty lines included.
    EXPECT_EQ(IndexText(), "\r\n\r\n\n\r7,100,200,300,zrdb1.dat\r\n");
    EXPECT_EQ(Find(), Outcome::Found);
}

TEST_F(IndexFile, NoMemoryForTheRecordTable) {
    WriteIndex("7,1,2,3,a.dat\r\n");
    FileBytes read;
    ASSERT_EQ(ReadIndex(*context, read), FileRead::Read);
    // The count starts at one, so this fails the very next allocation, which is the record table.
    platform::FailAllocationAfter(1);
    EXPECT_EQ(ParseIndex(*context, read.Bytes()), Failed{kOutOfMemory});
    EXPECT_EQ(context->records.count, 0);

    // And for the text itself, after the two blocks of the path: the text read before is given
    // back, and none is held.
    platform::FailAllocationAfter(3);
    EXPECT_EQ(ReadIndex(*context, read), Failed{kOutOfMemory});
    EXPECT_FALSE(read.block);
    // The path's two blocks must be freed on this failure too, or the count would be higher.
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_ + 1) << "the context alone";
}

TEST_F(IndexFile, FindRecordTakesTheFirstMatchOnAllFourNumbers) {
    WriteIndex(
        "7,100,200,301,a.dat\r\n"       // key3 differs
        "65543,100,200,300,b.dat\r\n"   // the same 16-bit device number
        "7,100,200,300,c.dat\r\n"
        "8,100,200,300,d.dat\r\n");
    // 65543 is 7 in 16 bits, so b.dat matches before c.dat; a.dat is passed over for its key3
    // alone.
    EXPECT_EQ(Find(), Outcome::Found);
    EXPECT_EQ(CopyName(), "b.dat");
    SetKey(8, 100, 200, 300);
    EXPECT_EQ(Find(), Outcome::NewIndex);  // another device number reads another index file
    SetKey(7, 100, 200, 302);
    EXPECT_EQ(Find(), Outcome::NewRecord);
}

// The name of a negative device number's index has 19 characters: held whole, and used whole.
TEST_F(IndexFile, NegativeDeviceNumberNamesItsOwnFile) {
    // The key comes first because its device number names the file that is written next. The keys
    // not given are 0, as the line's last two numbers must match them.
    SetKey(-1, 5);
    WriteIndex("4294967295,5,0,0,neg.dat\r\n");
    EXPECT_EQ(Find(), Outcome::Found);
    EXPECT_EQ(IndexName(), "ZRIDX4294967295.ini");
    EXPECT_EQ(CopyName(), "neg.dat");
    EXPECT_TRUE(dir.Exists("ZRIDX4294967295.ini"));
}

}  // namespace
