// The tonecal program's readers, in process: a table database cut or overwritten anywhere is read or
// refused without a read outside the file; tone tables a calibration would refuse are named as
// such; index text is read by the library's rules; the outcome follows from the directory before
// and after a call, with contents read only where size and time cannot tell; paths reach the
// library as UTF-16.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "database_builder.h"
#include "database_reader.h"
#include "index_reader.h"
#include "sample_database.h"
#include "target_snapshot.h"
#include "utf16.h"

namespace {

using tools::DatabaseInfo;

// Copies by the string's length, so a zero byte inside the text is kept. A bare literal would end
// at its first zero byte when it becomes a string, which is why the case with one passes its
// length, 21.
std::vector<std::uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

// Checks one figure from each part of the reader's result. The third mode section names three tone
// tables, in the order they are expected here; the fourth is listed although it is not walked. The
// plain and the tagged tables must all come without a refusal, since later tests build on the
// sample being valid.
TEST(DatabaseReader, ReadsTheWholeSample) {
    const std::vector<std::uint8_t> sample = tools::SampleDatabase();
    DatabaseInfo info;
    std::string error;
    ASSERT_TRUE(tools::ReadDatabase(sample, info, error)) << error;
    EXPECT_EQ(info.ident, tools::kSampleIdentification);
    ASSERT_EQ(info.modes.size(), 4u);
    EXPECT_EQ(info.modes[2].layout, 2u);
    EXPECT_EQ(info.modes[2].toneTableIds, (std::vector<std::int32_t>{1216, 1200, 1202}));
    EXPECT_FALSE(info.modes[3].walked);
    ASSERT_EQ(info.tones.size(), 8u);
    std::vector<std::size_t> curveCounts;
    for (const tools::ToneTableInfo &tone : info.tones) {
        curveCounts.push_back(tone.curves.size());
        EXPECT_EQ(tone.refusal, "") << tone.number;
    }
    EXPECT_EQ(curveCounts, (std::vector<std::size_t>{4, 4, 4, 4, 4, 4, 6, 7}));
    EXPECT_EQ(info.tones[0].trailingBytes, 64u);
    EXPECT_EQ(info.tones[7].layout, tools::ToneLayout::Tagged);
    EXPECT_EQ(info.tones[7].curves[6].colour, 6);
}

// The sample's last section ends at the end of the file, so every shorter file lacks something.
// Every byte of the header, the identification and the directories, then every fifth byte (a
// stride that falls on each byte position of the words in turn).
TEST(DatabaseReader, CutsOfTheSampleAreRefused) {
    const std::vector<std::uint8_t> sample = tools::SampleDatabase();
    // The full size is left out, because the whole sample is accepted. Below 0x100 the cut moves
    // by single bytes, then by five: 256, 261, 266 and 271 leave remainders 0, 1, 2 and 3 when
    // divided by four.
    for (std::size_t size = 0; size < sample.size(); size += size < 0x100 ? 1 : 5) {
        const std::vector<std::uint8_t> cut(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(size));
        DatabaseInfo info;
        std::string error;
        EXPECT_FALSE(tools::ReadDatabase(cut, info, error)) << size;
        EXPECT_FALSE(error.empty()) << size;
    }
}

// Every word of the file overwritten with values that point or count far past its end: the reader
// stays inside the file (the sanitizer build would see it leave) and says what is wrong when it
// refuses.
TEST(DatabaseReader, OverwrittenWordsNeverLeadOutsideTheFile) {
    const std::vector<std::uint8_t> sample = tools::SampleDatabase();
    std::size_t refused = 0;
    for (const std::uint32_t value : {0x7FFFFFFFu, 0x00010000u}) {
        for (std::size_t at = 0; at + 4 <= sample.size(); at += 4) {
            // Each round starts from a new copy, so one word at a time is wrong and an earlier
            // change cannot cause the refusal.
            std::vector<std::uint8_t> bytes = sample;
            for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
            DatabaseInfo info;
            std::string error;
            // An accepted file is no failure here, since not every word is an offset or a count.
            // What matters is that the call returns and that a refusal carries a reason; the total
            // below keeps the test from passing with a reader that accepts everything.
            if (!tools::ReadDatabase(bytes, info, error)) {
                ++refused;
                EXPECT_FALSE(error.empty()) << at;
            }
        }
    }
    // The three offsets of the header, the two directory counts, every section offset and every size
    // word are among the words that must be refused.
    EXPECT_GT(refused, 2 * (3 + 2 + 2 * 12u));
}

// The entries and the descriptor vary from case to case; the table around them is the same, with a
// single sub-block for colour 0.
struct TaggedCase {
    const char *name;
    std::vector<fixtures::TaggedEntry> entries;
    std::uint32_t descriptor;
    const char *refusal;  // part of it; empty: accepted
};

// A table that a calibration would refuse does not make the database unreadable: ReadDatabase
// still succeeds, lists the table and puts the reason in its refusal. The first two cases fix the
// limit, where a count of 7 passes with one sub-block listed and a count of 8 does not.
TEST(DatabaseReader, TaggedTablesACalibrationWouldRefuseAreNamed) {
    using fixtures::kTagCount, fixtures::kTagSubBlock, fixtures::kTagIgnored;
    const std::vector<TaggedCase> cases = {
        {"seven sub-blocks allowed", {{kTagCount, 7}, {kTagSubBlock, 0, true}}, fixtures::kCurveDescriptor, ""},
        {"eight refused", {{kTagCount, 8}, {kTagSubBlock, 0, true}}, fixtures::kCurveDescriptor, "count of 8"},
        {"sub-block before the count", {{kTagSubBlock, 0, true}, {kTagCount, 1}}, fixtures::kCurveDescriptor, "before any count"},
        {"more sub-blocks than the count", {{kTagCount, 0}, {kTagSubBlock, 0, true}}, fixtures::kCurveDescriptor, "more sub-blocks"},
        {"unknown tag", {{kTagIgnored, 0}, {0x11, 0}}, fixtures::kCurveDescriptor, "unknown tag 0x11"},
        {"descriptor with bit 31", {{kTagCount, 1}, {kTagSubBlock, 0, true}}, 0xC4000100, "curve descriptor 0xC4000100"},
        {"descriptor of 255 entries", {{kTagCount, 1}, {kTagSubBlock, 0, true}}, 0x440000FF, "curve descriptor"},
    };
    for (const TaggedCase &c : cases) {
        fixtures::TaggedToneTable table;
        table.entries = c.entries;
        table.subBlocks.push_back({0, fixtures::IdentityCurve()});
        table.subBlocks[0].descriptor = c.descriptor;
        fixtures::DatabaseBuilder builder;
        builder.Identification("t").AddSection(fixtures::kToneKind, 1200, fixtures::TaggedToneBody(table, fixtures::ByteOrder::Little));
        DatabaseInfo info;
        std::string error;
        ASSERT_TRUE(tools::ReadDatabase(builder.Build(), info, error)) << c.name << ": " << error;
        ASSERT_EQ(info.tones.size(), 1u);
        // Acceptance needs its own branch, because a search for an empty string succeeds in any
        // text and would hide an unexpected refusal.
        if (*c.refusal == '\0') {
            EXPECT_EQ(info.tones[0].refusal, "") << c.name;
            EXPECT_EQ(info.tones[0].curves.size(), 1u) << c.name;
        } else {
            EXPECT_NE(info.tones[0].refusal.find(c.refusal), std::string::npos) << c.name << ": " << info.tones[0].refusal;
        }
    }
}

// A calibration writes every curve of a tagged table: one that would overwrite a listed sub-block,
// its own or another's, is refused (the copy would no longer read as the table it was); curves
// may share their bytes.
TEST(DatabaseReader, TaggedTablesWhoseCurvesWouldOverwriteASubBlockAreNamed) {
    // Changes one word of a valid table with two sub-blocks, the offset of the first curve, and
    // expects the reader to name the sub-block that would be overwritten. The table stays listed
    // with both curves in either case.
    struct Case {
        const char *name;
        std::uint32_t firstCurveOffset;  // from the first sub-block; 64 is where the builder puts it
        const char *refusal;             // part of it; empty: accepted
    };
    std::vector<std::uint32_t> at;
    // Built once, with the positions of the sub-blocks returned through the last argument; each
    // case then patches its own copy.
    const fixtures::Bytes standard = fixtures::TaggedToneBody(
        fixtures::StandardTaggedTable({{0, fixtures::IdentityCurve()}, {1, fixtures::IdentityCurve()}}), fixtures::ByteOrder::Little, &at);
    // The header and three entries take 16 + 24 = 40 bytes (0x28), and the second sub-block
    // follows 576 bytes later at 616 (0x268). The refusal texts below contain the second address,
    // so a changed layout should stop the test here and not in every case.
    ASSERT_EQ(at, (std::vector<std::uint32_t>{0x28, 0x268}));
    const std::vector<Case> cases = {
        {"curve after its sub-block", 64, ""},
        {"curve over the next sub-block", 64 + 100, "overwrites the sub-block at 0x268"},
        {"curve over the next sub-block's first bytes", 64 + 8, "overwrites the sub-block at 0x268"},
        {"curve over its own sub-block", 32, "overwrites its own sub-block"},
        {"curve shared with the next sub-block", at[1] + 64 - at[0], ""},
    };
    for (const Case &c : cases) {
        fixtures::Bytes body = standard;
        // The word at byte 60 of a sub-block holds the offset of its curve, low byte first. For
        // the shared curve it is 616 + 64 - 40 = 640, so both curves start at byte 680.
        for (std::size_t i = 0; i < 4; ++i) body[at[0] + 60 + i] = static_cast<std::uint8_t>(c.firstCurveOffset >> (8 * i));
        fixtures::DatabaseBuilder builder;
        builder.Identification("t").AddSection(fixtures::kToneKind, 1200, body);
        DatabaseInfo info;
        std::string error;
        ASSERT_TRUE(tools::ReadDatabase(builder.Build(), info, error)) << c.name << ": " << error;
        ASSERT_EQ(info.tones.size(), 1u);
        EXPECT_EQ(info.tones[0].curves.size(), 2u) << c.name;
        if (*c.refusal == '\0')
            EXPECT_EQ(info.tones[0].refusal, "") << c.name;
        else
            EXPECT_NE(info.tones[0].refusal.find(c.refusal), std::string::npos) << c.name << ": " << info.tones[0].refusal;
    }
}

// Table 1500 is listed with a refusal, not dropped. The second entry for 1200 refers to the same
// section and is marked as shadowed, while the first one counts. The last entry, whose two kinds
// differ, yields a note and no tone table, so three tables remain.
TEST(DatabaseReader, PlainTablesOutsideTheKnownNumbersAndDuplicatesAreMarked) {
    fixtures::DatabaseBuilder builder;
    const std::vector<fixtures::Curve> curves(4, fixtures::IdentityCurve());
    builder.Identification("t");
    builder.AddSection(fixtures::kToneKind, 1500, fixtures::PlainToneBody(curves, 0, fixtures::ByteOrder::Little));
    const std::size_t first = builder.AddSection(fixtures::kToneKind, 1200, fixtures::PlainToneBody(curves, 0, fixtures::ByteOrder::Little));
    builder.AddEntry(fixtures::kToneKind, fixtures::kToneKind, 1200, first);
    builder.AddEntry(fixtures::kToneKind, fixtures::kModeKind, 1000, first);
    DatabaseInfo info;
    std::string error;
    ASSERT_TRUE(tools::ReadDatabase(builder.Build(), info, error)) << error;
    ASSERT_EQ(info.tones.size(), 3u);
    EXPECT_NE(info.tones[0].refusal.find("outside 1200 to 1499"), std::string::npos);
    EXPECT_FALSE(info.tones[1].shadowed);
    EXPECT_TRUE(info.tones[2].shadowed);
    ASSERT_EQ(info.notes.size(), 1u);
    EXPECT_NE(info.notes[0].find("never read"), std::string::npos);
}

// The flag and the records are separate expectations, because an unusable index can still list the
// lines that were read well before the malformed one.
struct IndexCase {
    const char *name;
    std::string text;
    bool usable;
    std::vector<std::string> records;  // "device,key1,key2,key3,name" as read; "!" for a malformed line
};

// Turns each line into one string, so a whole index is compared at once and a failure prints
// readably. A malformed line gives just the mark, as its numbers have no meaning.
std::vector<std::string> Records(const tools::IndexText &index) {
    std::vector<std::string> records;
    for (const tools::IndexLine &line : index.lines)
        records.push_back(!line.problem.empty() ? "!" : std::to_string(line.deviceNumber) + "," + std::to_string(line.key1) + "," +
                                                            std::to_string(line.key2) + "," + std::to_string(line.key3) + "," + line.name);
    return records;
}

// In the wrapping case 65543 is 65536 + 7 and reads as device 7, while 4294967295 reads as -1, as
// do 12-3 and a lone minus. Names are cut to 16 bytes: of twenty letters a to p remain, and after
// fifteen letters the cut splits the two bytes of the next character, so the line is malformed. An
// empty file is unusable, yet one of empty lines is usable.
TEST(IndexReader, ReadsLinesAsTheLibraryDoes) {
    const std::vector<IndexCase> cases = {
        {"crlf", "7,1,2,3,a.db\r\n8,1,2,3,b.db\r\n", true, {"7,1,2,3,a.db", "8,1,2,3,b.db"}},
        {"lf", "7,1,2,3,a.db\n8,1,2,3,b.db\n", true, {"7,1,2,3,a.db", "8,1,2,3,b.db"}},
        {"cr", "7,1,2,3,a.db\r8,1,2,3,b.db\r", true, {"7,1,2,3,a.db", "8,1,2,3,b.db"}},
        {"spaces", "  7 , 1,2 ,3 ,  a.db  \n", true, {"7,1,2,3,a.db"}},
        {"minus and wrap", "65543,4294967295,12-3,-,x\n", true, {"7,-1,-1,-1,x"}},
        {"long name cut", "7,1,2,3,abcdefghijklmnopqrst\n", true, {"7,1,2,3,abcdefghijklmnop"}},
        {"empty name", "7,1,2,3,\n", true, {"7,1,2,3,"}},
        {"tab in a number", "7,1,\t2,3,a\n", false, {"!"}},
        {"six fields", "7,1,2,3,a,b\n", false, {"!"}},
        {"four fields", "7,1,2,a\n", false, {"!"}},
        // Names a calibration does not join to its directory make the line malformed, as there.
        {"name with a separator", "7,1,2,3,a.db\n7,1,2,4,sub\\x.db\n", false, {"7,1,2,3,a.db", "!"}},
        {"name that is the parent", "7,1,2,3,..\n", false, {"!"}},
        {"name that is no UTF-8", "7,1,2,3,Z\x93.db\n", false, {"!"}},
        {"name cut inside a character", "7,1,2,3,abcdefghijklmno\xC3\xA9\n", false, {"!"}},
        {"nul ends the text", std::string("7,1,2,3,a\n\0" "8,1,2,3,b\n", 21), true, {"7,1,2,3,a"}},
        {"only empty lines", "\r\n\r\n", true, {}},
        {"empty file", "", false, {}},
    };
    for (const IndexCase &c : cases) {
        const tools::IndexText index = tools::ReadIndexText(Bytes(c.text));
        EXPECT_EQ(index.usable, c.usable) << c.name;
        EXPECT_EQ(Records(index), c.records) << c.name;
    }
}

// The limit drops the surplus and reports it, without making the text an error: of 130 lines the
// first 128 stay, so the last key read is 128. A last line without its line end is likewise left
// out and reported, even if its fields are complete.
TEST(IndexReader, LinesBeyondThe128thAndAnUnendedLastLineAreNotRecords) {
    std::string text;
    for (int line = 1; line <= 130; ++line) text += "7,1,2," + std::to_string(line) + ",c.db\r\n";
    const tools::IndexText many = tools::ReadIndexText(Bytes(text));
    EXPECT_EQ(many.lines.size(), 128u);
    EXPECT_TRUE(many.linesIgnored);
    EXPECT_EQ(many.lines.back().key3, 128);

    const tools::IndexText unended = tools::ReadIndexText(Bytes("7,1,2,3,a\r\n7,1,2,4,b"));
    EXPECT_EQ(unended.lines.size(), 1u);
    EXPECT_TRUE(unended.unterminatedTail);
}

// Three digits are the least width, not a limit, so 1000 keeps its four. A negative number is
// written as unsigned 32 bits, which makes -1 4294967295.
TEST(IndexReader, IndexFileNamesPadTheDeviceNumber) {
    EXPECT_EQ(tools::IndexFileName("TONEC", 7), "TONEC007.ini");
    EXPECT_EQ(tools::IndexFileName("TONEC", 250), "TONEC250.ini");
    EXPECT_EQ(tools::IndexFileName("TONEC", 1000), "TONEC1000.ini");
    EXPECT_EQ(tools::IndexFileName("TONEC", -1), "TONEC4294967295.ini");
}

// The outcomes the end-to-end tests cannot reach cheaply: a rewritten index, and a copy whose
// contents changed in place.
TEST(TargetSnapshot, OutcomesFollowFromTheDirectoryBeforeAndAfter) {
    using tools::ObservedOutcome;
    // The snapshots are filled by hand, so each outcome depends just on the differences set here
    // and no directory is needed.
    tools::TargetSnapshot before, after;
    before.indexText = Bytes("7,1,2,3,a1.db\r\n7,1,2,4,a2.db\r\n");
    before.files["a1.db"] = {100, 1, 10, 5};
    after = before;
    after.indexText = Bytes("7,1,2,4,a2.db\r\n7,1,2,5,a1.db\r\n");
    after.files["a1.db"] = {100, 2, 11, 6};
    // The copy's file differs as well, but the changed index decides: its record for a1.db now has
    // 5 as the last key instead of 3, and that makes a new record, not a rebuild.
    EXPECT_EQ(tools::DeriveOutcome(0, "a.db", "a1.db", before, after).outcome, ObservedOutcome::NewRecord);

    after = before;
    // The index and the other fields of the file are equal again, so the hash alone has to reveal
    // the rebuild.
    after.files["a1.db"].contentHash = 3;
    EXPECT_EQ(tools::DeriveOutcome(0, "a.db", "a1.db", before, after).outcome, ObservedOutcome::Rebuild);
    EXPECT_EQ(tools::DeriveOutcome(0, "a.db", "a1.db", before, before).outcome, ObservedOutcome::Found);
    // The call returned the name of the source itself, so no copy was used and the outcome is a
    // skip, even though the directory is the same as in the line above.
    EXPECT_EQ(tools::DeriveOutcome(0, "a.db", "a.db", before, before).outcome, ObservedOutcome::Skipped);
    // A failed status ends the matter before the directory counts: these two snapshots would
    // otherwise give a rebuild.
    EXPECT_EQ(tools::DeriveOutcome(-138, "a.db", "a.db", before, after).outcome, ObservedOutcome::None);

    tools::TargetSnapshot malformed = before;
    // A line of three fields makes the earlier index unusable, so a good index afterwards counts
    // as new and not as one with an added record.
    malformed.indexText = Bytes("7,1,2\r\n");
    after.indexText = Bytes("7,1,2,3,a1.db\r\n");
    EXPECT_EQ(tools::DeriveOutcome(0, "a.db", "a1.db", malformed, after).outcome, ObservedOutcome::NewIndex);
}

// A time close enough to the call's start cannot show whether the file was written again during
// the call. A time without a fraction of a second gets a wider margin, as the file system may
// store whole seconds only: 1.12 seconds before the start is still within, 3.12 seconds is not.
TEST(TargetSnapshot, ContentsAreHashedOnlyForTimesWithinTheCallsTick) {
    constexpr std::int64_t second = 1'000'000'000;
    // The fraction must not be zero. Otherwise the time one second before the start would itself
    // look like a whole second and fall under the wider margin.
    const std::int64_t start = 1'700'000'000 * second + 123'456'789;
    struct TickCase {
        const char *name;
        std::int64_t modified;
        bool within;
    };
    const TickCase cases[] = {
        {"at the call's start", start, true},
        {"after the call's start", start + 5 * second, true},
        {"a millisecond before", start - 1'000'000, true},
        {"a second before, in nanoseconds", start - second, false},
        {"an hour before", start - 3600 * second, false},
        {"a whole second before, on a file system of whole seconds", 1'699'999'999 * second, true},
        {"three whole seconds before, on a file system of whole seconds", 1'699'999'997 * second, false},
    };
    for (const TickCase &c : cases) EXPECT_EQ(tools::TimeWithinCallTick(c.modified, start), c.within) << c.name;
}

// The mode decides what remains of an existing file: "wb" empties it first, "r+b" overwrites from
// the start and keeps the length, "ab" appends. A failed assertion leaves just this helper, so the
// caller goes on with the failure recorded.
void WriteFile(const std::string &path, const std::string &bytes, const char *mode) {
    std::FILE *file = std::fopen(path.c_str(), mode);
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // Closing is checked too, since buffered bytes may reach the file only then.
    ASSERT_EQ(std::fclose(file), 0);
}

// Sets the access and the modification time to the same moment, split into seconds and the
// remaining nanoseconds. It has to be called after the last write, because writing sets the
// modification time anew.
void SetTime(const std::string &path, std::int64_t nanoseconds) {
    const timespec times[2] = {{nanoseconds / 1000000000, nanoseconds % 1000000000},
                               {nanoseconds / 1000000000, nanoseconds % 1000000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A copy rewritten in place during the call: its time tells when it was last written before the
// call's tick; within that tick only its contents can.
TEST(TargetSnapshot, ACopyRewrittenWithItsSizeAndTimeKeptIsStillSeen) {
    namespace fs = std::filesystem;
    using tools::ObservedOutcome;
    std::string pattern = (fs::temp_directory_path() / "tonecal-snapshot-XXXXXX").string();
    // Replaces the six X in the string itself with a unique ending, so the directory's name may be
    // read from the pattern only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string directory = dir.string(), copy = (dir / "a1.db").string(), index = "TONEC007.ini";
    const std::string original(40000, 'a');
    std::string rewritten = original;
    rewritten[39999] = 'b';  // one byte in the file's last word

    enum class Change { None, SameSizeTimeKept, SameSizeNewTime, GrownTimeKept };
    struct RewriteCase {
        const char *name;
        bool writtenInTheCallsTick;
        Change change;
        ObservedOutcome expected;
    };
    const RewriteCase cases[] = {
        {"untouched, written long before", false, Change::None, ObservedOutcome::Found},
        {"untouched, written in the call's tick", true, Change::None, ObservedOutcome::Found},
        {"rewritten in the call's tick, size and time kept", true, Change::SameSizeTimeKept, ObservedOutcome::Rebuild},
        {"written long before, rewritten with a new time", false, Change::SameSizeNewTime, ObservedOutcome::Rebuild},
        {"written long before, grown, time kept", false, Change::GrownTimeKept, ObservedOutcome::Rebuild},
    };
    for (const RewriteCase &c : cases) {
        // Taken from the file clock anew for each case, so that the times set on the copy are
        // compared with a start on the same clock.
        const std::int64_t callStart = tools::FileClockNow();
        // One hour is well outside the tick. The LL suffix makes the product 64 bits wide;
        // 3,600,000,000,000 does not fit in 32.
        const std::int64_t written = c.writtenInTheCallsTick ? callStart : callStart - 3600LL * 1000000000;
        // Truncates the copy, so the four bytes appended by a case that grows it do not carry over
        // into the next.
        WriteFile(copy, original, "wb");
        WriteFile((dir / "a.db").string(), "source", "wb");
        SetTime(copy, written);

        // The earlier state has to be complete at this point, hash included: once the copy is
        // rewritten, its old contents can no longer be read.
        const tools::TargetSnapshot before = tools::TakeSnapshotBefore(directory, index, callStart);
        ASSERT_EQ(before.files.count("a1.db"), 1u) << c.name;
        // Only a time that cannot tell a rewrite costs a reading of the contents.
        EXPECT_EQ(before.files.at("a1.db").contentHash.has_value(), c.writtenInTheCallsTick) << c.name;

        // Writes 40000 bytes over 40000, so the size stays and just the last byte differs. In the
        // first of these two cases the time is then put back, which leaves the contents as the
        // only evidence.
        if (c.change == Change::SameSizeTimeKept || c.change == Change::SameSizeNewTime) WriteFile(copy, rewritten, "r+b");
        if (c.change == Change::GrownTimeKept) WriteFile(copy, "more", "ab");
        if (c.change == Change::SameSizeNewTime) SetTime(copy, written + 1000000000);
        // Puts the old time back after the write. For the grown copy the size, 40004 instead of
        // 40000, is then what gives the change away, and no hash was taken before.
        if (c.change == Change::SameSizeTimeKept || c.change == Change::GrownTimeKept) SetTime(copy, written);

        // The earlier snapshot is passed along with the name of the copy, so the state after the
        // call is taken with the state before it at hand.
        const tools::TargetSnapshot after = tools::TakeSnapshotAfter(directory, index, before, "a1.db");
        const tools::OutcomeReport report = tools::DeriveOutcome(0, "a.db", "a1.db", before, after);
        EXPECT_EQ(report.outcome, c.expected) << c.name << ": " << report.explanation;
    }
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed clean-up cannot turn a passed
    // test into a failed one.
    fs::remove_all(dir, ignored);
}

// C3 A9 becomes the single unit 00E9, while the four bytes F0 9F 96 A8 lie beyond 16 bits and
// become the pair D83D DDA8.
TEST(Utf16, PathsBecomeUtf16AndBrokenUtf8IsRefused) {
    std::u16string wide;
    ASSERT_TRUE(tools::Utf8ToUtf16("/tmp/caf\xC3\xA9/\xF0\x9F\x96\xA8", wide));
    EXPECT_EQ(wide, u"/tmp/caf\u00E9/\U0001F5A8");
    // In order: a sequence cut short, an overlong form of the slash, an encoded surrogate (D800),
    // a five-byte form that UTF-8 does not have, and a continuation byte with no lead byte.
    for (const char *broken : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "a\x80"})
        EXPECT_FALSE(tools::Utf8ToUtf16(broken, wide)) << broken;
}

}  // namespace
