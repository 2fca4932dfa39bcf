// Writing the calibration index file: the line format, adding a line, rewriting the file, and the
// faults of the old writer that lost or hid records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "index_test_support.h"

namespace {

using calibration_test::ContextTest;
using platform::FileOperation;

TEST(IndexLineFormat, UnsignedDecimalsNameAndLineEnd) {
    struct Case {
        std::int16_t deviceNumber;
        std::int32_t key1, key2, key3;
        std::string_view name;
        std::string_view expected;
    };
    const Case cases[] = {
        {7, 100, 0, 300, "zrdb1.dat", "7,100,0,300,zrdb1.dat\r\n"},
        {-1, -1, INT32_MIN, 2147483647, "x", "4294967295,4294967295,2147483648,2147483647,x\r\n"},
        {0, 0, 0, 0, "", "0,0,0,0,\r\n"},
        {1, 2, 3, 4, "abcdefghijklmnopqrstuvwxyz", "1,2,3,4,abcdefghijklmnop\r\n"},
        {1, 2, 3, 4, std::string_view("ab\0cd", 5), "1,2,3,4,ab\r\n"},
        // The longest line there is.
        {-32768, -2, -3, -4, "ABCDEFGHIJKLMNOP",
         "4294934528,4294967294,4294967293,4294967292,ABCDEFGHIJKLMNOP\r\n"},
    };
    for (const auto &c : cases) {
        IndexLineBuffer line;
        line.fill('x');
        const std::size_t length = FormatIndexLine(c.deviceNumber, c.key1, c.key2, c.key3, c.name, line);
        ASSERT_EQ(length, c.expected.size());
        EXPECT_EQ(std::string_view(line.data(), length), c.expected);
        for (std::size_t i = length; i < line.size(); ++i) ASSERT_EQ(line[i], '\0') << "byte " << i;
    }
}

class IndexWriter : public ContextTest {};

TEST_F(IndexWriter, NewIndexReplacesWhateverWasThere) {
    WriteIndex("7,1,2,3,a.dat\r\n7,1,2,3,4,malformed\r\n");
    ASSERT_EQ(Find(), Outcome::NewIndex);
    EXPECT_EQ(CopyName(), "zrdb1.dat");
    ASSERT_EQ(Record(Outcome::NewIndex), kOk);
    EXPECT_EQ(IndexText(), "7,100,200,300,zrdb1.dat\r\n");
    EXPECT_EQ(Find(), Outcome::Found);
}

TEST_F(IndexWriter, NewRecordFollowsAnEndedLastLine) {
    WriteIndex("7,1,2,3,zrdb1.dat\r\n");
    ASSERT_EQ(Find(), Outcome::NewRecord);
    ASSERT_EQ(Record(Outcome::NewRecord), kOk);
    EXPECT_EQ(IndexText(), "7,1,2,3,zrdb1.dat\r\n7,100,200,300,zrdb2.dat\r\n");
}

// The old writer glued the new line onto a last line without an end; the joined line was
// malformed, and the next call replaced the whole index by one line. The new line now starts on a
// line of its own, so the unended line becomes a record too and both are found.
TEST_F(IndexWriter, AnUnendedLastLineGetsItsEndBeforeTheNewLine) {
    WriteIndex("7,1,2,3,zrdb1.dat\r\n7,4,5,6,zrdb2.dat");
    ASSERT_EQ(Find(), Outcome::NewRecord);
    EXPECT_EQ(context->records.count, 1);  // the unended line is not read
    EXPECT_EQ(CopyName(), "zrdb2.dat");
    ASSERT_EQ(Record(Outcome::NewRecord), kOk);
    EXPECT_EQ(IndexText(), "7,1,2,3,zrdb1.dat\r\n7,4,5,6,zrdb2.dat\r\n7,100,200,300,zrdb2.dat\r\n");

    EXPECT_EQ(Find(), Outcome::Found);
    EXPECT_EQ(context->records.count, 3);
    SetKey(7, 4, 5, 6);
    EXPECT_EQ(Find(), Outcome::Found);
    SetKey(7, 1, 2, 3);
    EXPECT_EQ(Find(), Outcome::Found);
}

// An unended last line that is not a record would, once ended, make the whole file malformed, and
// the next call would replace the index by one line, losing every record: it is dropped instead.
TEST_F(IndexWriter, AnUnendedMalformedLastLineIsDroppedByARewrite) {
    for (const std::string junk : {"junk", "7,4,5", "\xac\x05,1,2,3,4,5"}) {
        WriteIndex("7,1,2,3,zrdb1.dat\r\n" + junk);
        ASSERT_EQ(Find(), Outcome::NewRecord) << junk;
        ASSERT_EQ(Record(Outcome::NewRecord), kOk) << junk;
        EXPECT_EQ(IndexText(), "7,1,2,3,zrdb1.dat\r\n7,100,200,300,zrdb2.dat\r\n") << junk;
        EXPECT_EQ(Find(), Outcome::Found) << junk;
        SetKey(7, 1, 2, 3);
        EXPECT_EQ(Find(), Outcome::Found) << junk;
        SetKey(7, 100, 200, 300);
    }
}

// Text after a NUL is never read, so a line appended there would never be found: the file is
// written anew from its records instead.
TEST_F(IndexWriter, ANulInTheFileTurnsTheAppendIntoARewrite) {
    WriteIndex(std::string_view("7,1,2,3,zrdb1.dat\r\n\0unread\r\n", 29));
    ASSERT_EQ(Find(), Outcome::NewRecord);
    ASSERT_EQ(Record(Outcome::NewRecord), kOk);
    EXPECT_EQ(IndexText(), "7,1,2,3,zrdb1.dat\r\n7,100,200,300,zrdb2.dat\r\n");
    EXPECT_EQ(Find(), Outcome::Found);
}

TEST_F(IndexWriter, RewriteWritesParsedValuesBack) {
    WriteIndex(
        "  7 , - ,2,3 , zrdb1.dat \r\n"
        "7,4294967295,12-5,3,abcdefghijklmnopqrstu.dat\n"
        "7,1,2,3,zrdb2.dat\r");
    ASSERT_EQ(Find(), Outcome::NewRecord);
    EXPECT_EQ(CopyName(), "zrdb3.dat");
    Records()[2].dropped = true;
    ASSERT_EQ(RewriteIndex(*context), kOk);
    EXPECT_EQ(IndexText(),
              "7,4294967295,2,3,zrdb1.dat\r\n"
              "7,4294967295,4294967295,3,abcdefghijklmnop\r\n"
              "7,100,200,300,zrdb3.dat\r\n");
}

// The old rewrite skipped the remaining records after a failed write and could still report
// success. Every failed write is a failure now, and nothing is written after it, so no line can
// follow one that was written in part.
TEST_F(IndexWriter, AnyFailedWriteFailsTheRewrite) {
    const std::string original = "7,1,2,3,a.dat\r\n7,4,5,6,b.dat\r\n7,7,8,9,c.dat\r\n";
    for (long failing = 1; failing <= 4; ++failing) {
        WriteIndex(original);
        ASSERT_EQ(Find(), Outcome::NewRecord);
        platform::FailFileOperationAfter(FileOperation::Write, failing);
        EXPECT_EQ(RewriteIndex(*context), kFileFailed) << "write " << failing;
        platform::ClearFileFaults();
        const std::string lines[] = {"7,1,2,3,a.dat\r\n", "7,4,5,6,b.dat\r\n", "7,7,8,9,c.dat\r\n"};
        std::string written;
        for (long i = 0; i + 1 < failing; ++i) written += lines[i];
        EXPECT_EQ(IndexText(), written) << "write " << failing;
    }
}

TEST_F(IndexWriter, FileFailuresAreFileFailed) {
    struct Case {
        FileOperation operation;
        long n;
        Outcome outcome;
        bool rewrite;
    };
    const Case cases[] = {
        {FileOperation::Open, 1, Outcome::NewIndex, false},   // the create
        {FileOperation::Write, 1, Outcome::NewIndex, false},
        {FileOperation::Open, 1, Outcome::NewRecord, false},
        {FileOperation::Size, 1, Outcome::NewRecord, false},
        {FileOperation::Read, 1, Outcome::NewRecord, false},
        {FileOperation::Write, 1, Outcome::NewRecord, false},
        {FileOperation::Open, 1, Outcome::NewRecord, true},   // the create
        {FileOperation::Open, 3, Outcome::NewRecord, true},   // the open after it
        {FileOperation::Seek, 1, Outcome::NewRecord, true},
        {FileOperation::Delete, 1, Outcome::NewRecord, true},
    };
    for (const auto &c : cases) {
        WriteIndex("7,1,2,3,a.dat\r\n");
        platform::FailFileOperationAfter(c.operation, c.n);
        const Status status = c.rewrite ? RewriteIndex(*context) : AddIndexLine(*context, c.outcome);
        platform::ClearFileFaults();
        EXPECT_EQ(status, kFileFailed) << static_cast<int>(c.operation) << " " << c.n;
    }
}

// A name that would not come back from its line (a comma adds a field, a line end splits the line)
// is not written: the index keeps every record it has.
TEST_F(IndexWriter, NamesThatCannotBeReadBackAreNotRecorded) {
    const std::string original = "7,1,2,3,a.dat\r\n";
    for (const std::string_view name : {"a,b.dat", "a\rb.dat", " lead.dat", "trail.dat "}) {
        WriteIndex(original);
        ASSERT_EQ(Find(), Outcome::NewRecord);
        std::memset(context->copyName, 0, kDatabaseNameSize);
        std::memcpy(context->copyName, name.data(), name.size());
        EXPECT_EQ(AddIndexLine(*context, Outcome::NewRecord), kFileFailed) << name;
        EXPECT_EQ(AddIndexLine(*context, Outcome::NewIndex), kFileFailed) << name;
        EXPECT_EQ(RewriteIndex(*context), kFileFailed) << name;
        EXPECT_EQ(IndexText(), original);
    }
}

// The old writer appended a record to an index already holding 128 records, where it was never
// read: every later call for the key copied again and appended again. The top record now makes
// room, the file is rewritten, and the new record is found.
TEST_F(IndexWriter, AFullIndexGivesUpItsTopRecordForTheNewOne) {
    std::string text;
    for (int i = 1; i <= 130; ++i) text += "7," + std::to_string(i) + ",0,0,other" + std::to_string(i) + ".dat\r\n";
    WriteIndex(text);
    SetKey(7, 129);  // on line 129: never read
    ASSERT_EQ(Find(), Outcome::NewRecord);
    EXPECT_EQ(context->records.count, 128);
    EXPECT_TRUE(Records()[0].dropped);
    EXPECT_EQ(CopyName(), "zrdb1.dat");
    ASSERT_EQ(Record(Outcome::NewRecord), kOk);

    std::string expected;
    for (int i = 2; i <= 128; ++i) expected += "7," + std::to_string(i) + ",0,0,other" + std::to_string(i) + ".dat\r\n";
    expected += "7,129,0,0,zrdb1.dat\r\n";
    EXPECT_EQ(IndexText(), expected);

    EXPECT_EQ(Find(), Outcome::Found);
    EXPECT_EQ(CopyName(), "zrdb1.dat");
    EXPECT_EQ(context->records.count, 128);
}

// An unended last line is not read, and ending it for the new line makes it a line that is. The
// writer counted only the ended lines, so under 127 of them the new line was appended as the 129th,
// never read: the next call made another copy. The ended tail and the new line must both fit in
// the lines read; when they do not, the file is written anew from its records and the tail, which
// no call has read, is left out.
TEST_F(IndexWriter, AnUnendedLastLineAndTheNewOneMustBothBeRead) {
    struct Case {
        int endedLines;
        bool tailKept;
    };
    for (const Case c : {Case{126, true}, Case{127, false}}) {
        std::string ended;
        for (int i = 1; i <= c.endedLines; ++i) ended += "7," + std::to_string(i) + ",0,0,other" + std::to_string(i) + ".dat\r\n";
        const std::string tail = "7,999,0,0,tail.dat";
        WriteIndex(ended + tail);
        ASSERT_EQ(Find(), Outcome::NewRecord) << c.endedLines;
        ASSERT_EQ(Record(Outcome::NewRecord), kOk) << c.endedLines;
        const std::string added = "7,100,200,300,zrdb1.dat\r\n";
        EXPECT_EQ(IndexText(), ended + (c.tailKept ? tail + "\r\n" : "") + added) << c.endedLines;

        EXPECT_EQ(Find(), Outcome::Found) << c.endedLines;
        EXPECT_EQ(CopyName(), "zrdb1.dat") << c.endedLines;
        EXPECT_EQ(context->records.count, c.endedLines + (c.tailKept ? 2 : 1)) << c.endedLines;
    }
}

}  // namespace
