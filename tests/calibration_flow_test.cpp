// ZRCalibration from end to end on real files: the outcomes of the find step, what each leaves in
// the target directory, the refusals, and fault sweeps over whole calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "builtin_tables.h"
#include "calibration_test_support.h"
#include "database_builder.h"
#include "tonecal.h"

namespace {

using calibration_test::ResourceCheckedTest;
using calibration_test::TemporaryDirectory;
using fixtures::Bytes;

constexpr std::int16_t kClass = 1;

std::string Text(const Bytes &bytes) { return {bytes.begin(), bytes.end()}; }

fixtures::Curve Ramp(int step) {
    fixtures::Curve curve{};
    for (int i = 0; i < 256; ++i) curve[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * step);
    return curve;
}

// A database whose print modes name tone tables 1200, 1201 and 1300: two plain tables with
// built-in curves and one without.
Bytes SampleDatabase(const std::string &ident, bool withTable1201 = true) {
    fixtures::DatabaseBuilder builder;
    builder.Identification(ident);
    const std::int32_t first[] = {1200, 1201, 1200};
    const std::int32_t second[] = {1300, 1200};
    builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, first, fixtures::ByteOrder::Little));
    builder.AddSection(fixtures::kModeKind, 1002, fixtures::ModeSectionBody(2, second, fixtures::ByteOrder::Little));
    const fixtures::Curve four[] = {Ramp(1), Ramp(2), Ramp(3), Ramp(4)};
    builder.AddSection(fixtures::kToneKind, 1200, fixtures::PlainToneBody(four, 16, fixtures::ByteOrder::Little));
    if (withTable1201)
        builder.AddSection(fixtures::kToneKind, 1201, fixtures::PlainToneBody(four, 0, fixtures::ByteOrder::Little));
    const fixtures::Curve six[] = {Ramp(5), Ramp(6), Ramp(7), Ramp(8), Ramp(9), Ramp(10)};
    builder.AddSection(fixtures::kToneKind, 1300, fixtures::PlainToneBody(six, 4, fixtures::ByteOrder::Little));
    return builder.Build();
}

// The little-endian bytes of a built-in curve, as a calibrated copy holds it.
Bytes CurveBytes(const ToneCurve &curve) {
    Bytes bytes;
    for (std::int16_t entry : curve) {
        bytes.push_back(static_cast<std::uint8_t>(entry & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(entry) >> 8));
    }
    return bytes;
}

bool Contains(const Bytes &haystack, const Bytes &needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

class Calibration : public ResourceCheckedTest {
  protected:
    void SetUp() override {
        ResourceCheckedTest::SetUp();
        device = DeviceInfo{7, kClass, 11, 22, 33};
        SetName(names.sourceName, "ZRDB0.BIN");
        std::memcpy(names.indexPrefix, "ZRCAL", 5);
        source.Write("ZRDB0.BIN", SampleDatabase("sample database 1"));
    }

    static void SetName(char (&field)[16], const std::string &name) {
        std::memset(field, 0, sizeof field);
        std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), sizeof field));
    }

    std::int16_t Calibrate() {
        std::memset(names.resultName, 0x55, sizeof names.resultName);
        return ZRCalibration(&device, &names, adjustments, source.Wide(), target.Wide());
    }
    std::string Result() const { return std::string(names.resultName, strnlen(names.resultName, 16)); }

    // The files of the target directory with their contents.
    std::map<std::string, Bytes> TargetFiles() const {
        std::map<std::string, Bytes> files;
        for (const std::string &name : target.Listing()) files[name] = target.Read(name);
        return files;
    }

    // True when the copy holds the curves these adjustments select in table 1200 (3 on slot 0).
    bool IsCalibratedFor3(const std::string &copy) const {
        return Contains(target.Read(copy), CurveBytes(*LookUpCurve(1200, 3, 0)));
    }

    TemporaryDirectory source;
    TemporaryDirectory target;
    DeviceInfo device{};
    DatabaseNames names{};
    std::int16_t adjustments[6] = {3, 0, -3, 0, 0, 0};
    const std::string indexName = "ZRCAL007.ini";
};

TEST_F(Calibration, FirstCallMakesACalibratedCopyAndAOneLineIndex) {
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb1.bin");
    EXPECT_EQ(target.Listing(), (std::vector<std::string>{indexName, "zrdb1.bin"}));
    EXPECT_EQ(Text(target.Read(indexName)), "7,11,22,33,zrdb1.bin\r\n");
    const Bytes copy = target.Read("zrdb1.bin");
    EXPECT_TRUE(Contains(copy, CurveBytes(*LookUpCurve(1200, 3, 0))));
    EXPECT_TRUE(Contains(copy, CurveBytes(*LookUpCurve(1200, -3, 2))));
    EXPECT_TRUE(Contains(copy, CurveBytes(*LookUpCurve(1201, 3, 0))));
    EXPECT_EQ(copy.size(), source.Read("ZRDB0.BIN").size());
    EXPECT_EQ(source.Read("ZRDB0.BIN"), SampleDatabase("sample database 1")) << "the source is never written";
}

TEST_F(Calibration, LaterCallsFindTheCopyAndWriteNothing) {
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    const auto before = TargetFiles();
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb1.bin");
    // Other adjustment values for the same key still find the copy made first.
    adjustments[0] = -3;
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb1.bin");
    EXPECT_EQ(TargetFiles(), before);
}

TEST_F(Calibration, AnotherKeyGetsTheNextCopyName) {
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    device.key3 = 34;
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb2.bin");
    EXPECT_EQ(Text(target.Read(indexName)), "7,11,22,33,zrdb1.bin\r\n7,11,22,34,zrdb2.bin\r\n");
}

TEST_F(Calibration, DeletedCopyIsRebuiltUnderItsRecordedName) {
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    const Bytes index = target.Read(indexName);
    std::filesystem::remove(target.Path() / "zrdb1.bin");
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb1.bin");
    EXPECT_TRUE(IsCalibratedFor3("zrdb1.bin"));
    EXPECT_EQ(target.Read(indexName), index);
}

TEST_F(Calibration, SourceWithANewIdentificationIsRebuilt) {
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    source.Write("ZRDB0.BIN", SampleDatabase("sample database 2"));
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    const Bytes copy = target.Read("zrdb1.bin");
    EXPECT_TRUE(Contains(copy, Bytes{'s', 'a', 'm', 'p', 'l', 'e', ' ', 'd', 'a', 't', 'a', 'b', 'a', 's', 'e', ' ', '2'}));
    EXPECT_TRUE(IsCalibratedFor3("zrdb1.bin"));
}

TEST_F(Calibration, MalformedIndexIsReplacedByTheNewLine) {
    target.Write(indexName, {'x', ',', '1', '\r', '\n'});
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Text(target.Read(indexName)), "7,11,22,33,zrdb1.bin\r\n");
}

TEST_F(Calibration, MissingSourceFailsEvenWithACurrentCopy) {
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    std::filesystem::remove(source.Path() / "ZRDB0.BIN");
    EXPECT_EQ(Calibrate(), kCalibrationFileFailed);
    EXPECT_EQ(Result(), "ZRDB0.BIN");
}

TEST_F(Calibration, RefusedRequestsTouchNoFile) {
    struct Case {
        const char *what;
        std::int16_t deviceClass;
        std::int16_t values[6];
        std::int16_t status;
    };
    const Case cases[] = {
        {"skip value", 1, {3, -8, 0, 0, 0, 0}, kCalibrationOk},
        {"class 2", 2, {0, 0, 0, 0, 0, 0}, kCalibrationNotAllowed},
        {"value 7", 1, {3, -3, 0, 0, 0, 7}, kCalibrationNotAllowed},
        {"invalid before a skip", 1, {5, -8, 0, 0, 0, 0}, kCalibrationNotAllowed},
    };
    for (const Case &c : cases) {
        device.deviceClass = c.deviceClass;
        std::memcpy(adjustments, c.values, sizeof adjustments);
        EXPECT_EQ(Calibrate(), c.status) << c.what;
        EXPECT_EQ(Result(), "ZRDB0.BIN") << c.what;
        EXPECT_TRUE(target.Listing().empty()) << c.what;
    }
}

TEST_F(Calibration, NamesThatWouldLeaveTheirDirectoryAreRefused) {
    for (const char *name : {"..", ".", "..\\ZRDB0.BIN", "sub/ZRDB0.BIN", "C:ZRDB0.BIN"}) {
        SetName(names.sourceName, name);
        EXPECT_EQ(Calibrate(), kCalibrationFileFailed) << name;
        EXPECT_EQ(Result(), std::string(name)) << name;
    }
    SetName(names.sourceName, "ZRDB0.BIN");
    std::memcpy(names.indexPrefix, "..\\ab", 5);
    EXPECT_EQ(Calibrate(), kCalibrationFileFailed);
    EXPECT_TRUE(target.Listing().empty());
}

TEST_F(Calibration, FailedCalibrationLeavesNoCopyBehind) {
    // Table 1201 is named by a print mode but missing: the walk fails after table 1200 was written.
    source.Write("ZRDB0.BIN", SampleDatabase("sample database 1", false));
    EXPECT_EQ(Calibrate(), kCalibrationFileFailed);
    EXPECT_EQ(Result(), "ZRDB0.BIN");
    EXPECT_TRUE(target.Listing().empty()) << "neither a half-calibrated copy nor an index line";

    // The same after a copy was recorded: the rebuild fails, and nothing current is left to find.
    source.Write("ZRDB0.BIN", SampleDatabase("sample database 1"));
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    source.Write("ZRDB0.BIN", SampleDatabase("sample database 3", false));
    EXPECT_EQ(Calibrate(), kCalibrationFileFailed);
    EXPECT_FALSE(target.Exists("zrdb1.bin"));
}

// A source name of 16 characters fills its field with no NUL, and so does its copy's name. The
// name is read with the field's bound on every path: made new, added, found, rebuilt, recorded.
TEST_F(Calibration, SixteenCharacterNamesThroughEveryOutcome) {
    SetName(names.sourceName, "CALIBRATIONX.TBL");
    source.Write("CALIBRATIONX.TBL", SampleDatabase("sample database 1"));
    const std::string first = "calibration1.tbl", second = "calibration2.tbl";
    auto resultField = [&] { return std::string(names.resultName, sizeof names.resultName); };

    ASSERT_EQ(Calibrate(), kCalibrationOk) << "new index";
    EXPECT_EQ(resultField(), first);
    EXPECT_TRUE(IsCalibratedFor3(first));
    EXPECT_EQ(Text(target.Read(indexName)), "7,11,22,33," + first + "\r\n");

    device.key1 = 12;
    ASSERT_EQ(Calibrate(), kCalibrationOk) << "new record";
    EXPECT_EQ(resultField(), second);
    EXPECT_TRUE(IsCalibratedFor3(second));
    const std::string lines = "7,11,22,33," + first + "\r\n7,12,22,33," + second + "\r\n";
    EXPECT_EQ(Text(target.Read(indexName)), lines);

    device.key1 = 11;
    const auto before = TargetFiles();
    ASSERT_EQ(Calibrate(), kCalibrationOk) << "found";
    EXPECT_EQ(resultField(), first);
    EXPECT_EQ(TargetFiles(), before);

    std::filesystem::remove(target.Path() / first);
    ASSERT_EQ(Calibrate(), kCalibrationOk) << "rebuild";
    EXPECT_EQ(resultField(), first);
    EXPECT_TRUE(IsCalibratedFor3(first));
    EXPECT_EQ(Text(target.Read(indexName)), lines);
    EXPECT_EQ(target.Listing(), (std::vector<std::string>{indexName, first, second}));
}

// A call that fails before it writes anything (no source to copy) leaves every copy as it was:
// the current one it found, and, when all names are taken, the other keys' copies too.
TEST_F(Calibration, FailureBeforeTheCopyIsWrittenKeepsTheCopies) {
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    const auto made = TargetFiles();
    std::filesystem::remove(source.Path() / "ZRDB0.BIN");
    EXPECT_EQ(Calibrate(), kCalibrationFileFailed);
    EXPECT_EQ(Result(), "ZRDB0.BIN");
    EXPECT_EQ(ZRCalibration(&device, &names, adjustments, nullptr, target.Wide()), kCalibrationFileFailed);
    EXPECT_EQ(TargetFiles(), made);

    // All 35 names recorded for other keys, their copies present; a new key without a source.
    std::string lines;
    for (char c : std::string("123456789abcdefghijklmnopqrstuvwxyz")) {
        const std::string copy = std::string("zrdb") + c + ".bin";
        lines += "7,1,1," + std::to_string(static_cast<int>(c)) + "," + copy + "\r\n";
        target.Write(copy, Bytes{static_cast<std::uint8_t>(c)});
    }
    target.Write(indexName, Bytes(lines.begin(), lines.end()));
    const auto full = TargetFiles();
    device.key1 = 99;
    EXPECT_EQ(Calibrate(), kCalibrationFileFailed);
    EXPECT_EQ(TargetFiles(), full);
}

// A full index whose request record is given up (it names the source) drops no other record: 127
// old lines and the new one remain.
TEST_F(Calibration, FullIndexGivesUpOnlyTheRecordsItMust) {
    std::vector<std::string> records;
    for (int i = 0; i < 128; ++i) {
        // The fifth line is the request's own key, naming the source database itself.
        records.push_back(i == 4 ? "7,11,22,33,ZRDB0.BIN" : "7,1," + std::to_string(i) + ",0,other" + std::to_string(i) + ".bin");
    }
    std::string lines;
    for (const std::string &record : records) lines += record + "\r\n";
    target.Write(indexName, Bytes(lines.begin(), lines.end()));
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb1.bin");
    std::string expected;
    for (int i = 0; i < 128; ++i)
        if (i != 4) expected += records[static_cast<std::size_t>(i)] + "\r\n";
    expected += "7,11,22,33,zrdb1.bin\r\n";
    EXPECT_EQ(Text(target.Read(indexName)), expected);

    // Without a record given up, the full index still makes room with its top record alone.
    device.key1 = 12;
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    const std::string after = Text(target.Read(indexName));
    EXPECT_EQ(after, expected.substr(expected.find('\n') + 1) + "7,12,22,33,zrdb2.bin\r\n");
}

// An index of 127 ended lines and an unended last record: the new copy's line must still be read
// back, so that the second call hands back the same copy and writes nothing.
TEST_F(Calibration, CopyRecordedAfterAnUnendedLastLineIsFoundAgain) {
    std::string lines;
    for (int i = 0; i < 127; ++i) lines += "7,1," + std::to_string(i) + ",0,other" + std::to_string(i) + ".bin\r\n";
    lines += "7,1,200,0,other200.bin";
    target.Write(indexName, Bytes(lines.begin(), lines.end()));
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb1.bin");
    const auto after = TargetFiles();
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb1.bin");
    EXPECT_EQ(TargetFiles(), after);
}

// Two printers calibrate the same source into one directory, each with its own index: neither
// writes over the other's copy, and each is served its own calibration.
TEST_F(Calibration, TwoDevicesInOneDirectoryKeepTheirOwnCopies) {
    adjustments[0] = 3;
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb1.bin");
    const Bytes seventh = target.Read("zrdb1.bin");

    device.deviceNumber = 8;
    adjustments[0] = -3;
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb2.bin");
    EXPECT_TRUE(Contains(target.Read("zrdb2.bin"), CurveBytes(*LookUpCurve(1200, -3, 0))));
    EXPECT_EQ(target.Read("zrdb1.bin"), seventh);
    EXPECT_EQ(Text(target.Read("ZRCAL008.ini")), "8,11,22,33,zrdb2.bin\r\n");

    device.deviceNumber = 7;
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb1.bin");
    EXPECT_TRUE(IsCalibratedFor3("zrdb1.bin"));

    // A stray file named like the first candidate of a new index is passed over and left alone.
    device.deviceNumber = 9;
    target.Write("zrdb3.bin", Bytes{1, 2, 3});
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb4.bin");
    EXPECT_EQ(target.Read("zrdb3.bin"), (Bytes{1, 2, 3}));
}

// A name that is no text in the ANSI code page (not UTF-8 here) names no file: the system would see
// replacement characters, so two such names would reach one file and the host would be handed a
// name that is not the file's. In an index line it makes the line malformed; as the source name it
// is refused.
TEST_F(Calibration, NamesThatAreNoTextNameNoFile) {
#ifdef _WIN32
    GTEST_SKIP() << "every byte is a character of the ANSI code page there";
#else
    const std::string lines = "7,11,22,33,Z\x93RDB0.BIN\r\n7,11,22,34,Z\x94RDB0.BIN\r\n";
    target.Write(indexName, Bytes(lines.begin(), lines.end()));
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb1.bin");
    EXPECT_EQ(Text(target.Read(indexName)), "7,11,22,33,zrdb1.bin\r\n");
    EXPECT_EQ(target.Listing(), (std::vector<std::string>{indexName, "zrdb1.bin"}));

    SetName(names.sourceName, "ZRDB\x93.BIN");
    source.Write("ZRDB\x93.BIN", SampleDatabase("sample database 1"));
    EXPECT_EQ(Calibrate(), kCalibrationFileFailed);
    EXPECT_EQ(Result(), "ZRDB\x93.BIN");
#endif
}

TEST_F(Calibration, NewIndexWithEveryCopyNameTakenWritesNothing) {
    // Files no index records hold every name a copy of ZRDB0.BIN could take.
    for (const char c : std::string("123456789abcdefghijklmnopqrstuvwxyz")) target.Write(std::string("zrdb") + c + ".bin", Bytes{1});
    const auto before = TargetFiles();
    EXPECT_EQ(Calibrate(), kCalibrationFileFailed);
    EXPECT_EQ(Result(), "ZRDB0.BIN");
    EXPECT_EQ(TargetFiles(), before);
}

TEST_F(Calibration, RecordWithoutANameIsGivenUp) {
    const std::string lines = "7,11,22,33,\r\n7,11,22,34,zrdb1.bin\r\n";
    target.Write(indexName, Bytes(lines.begin(), lines.end()));
    ASSERT_EQ(Calibrate(), kCalibrationOk);
    EXPECT_EQ(Result(), "zrdb2.bin");
    EXPECT_EQ(Text(target.Read(indexName)), "7,11,22,34,zrdb1.bin\r\n7,11,22,33,zrdb2.bin\r\n");
}

// An index may hold the request's key more than once. A record that names no usable copy is given
// up wherever it stands, and the first that does is the copy: otherwise a record left above the
// new line would hide it, and the next call would hand back another copy (or rebuild that record's).
// Either way a second call finds what the first left and writes nothing.
TEST_F(Calibration, EveryRecordOfTheKeyIsWeighedBeforeANewCopy) {
    struct Case {
        const char *what;
        std::string index;
        bool currentCopy5;  // zrdb5.bin holds a copy of the current source
        std::string result;
        std::string indexAfter;
    };
    const std::string other = "7,1,1,1,other.bin\r\n";
    const Case cases[] = {
        {"no record of the key usable", "7,11,22,33,ZRDB0.BIN\r\n" + other + "7,11,22,33,\r\n7,11,22,33,ZRCAL007.ini\r\n",
         false, "zrdb1.bin", other + "7,11,22,33,zrdb1.bin\r\n"},
        {"a later record usable", "7,11,22,33,ZRDB0.BIN\r\n" + other + "7,11,22,33,zrdb5.bin\r\n", true, "zrdb5.bin",
         "7,11,22,33,ZRDB0.BIN\r\n" + other + "7,11,22,33,zrdb5.bin\r\n"},
        {"a later record usable, its copy gone", "7,11,22,33,\r\n7,11,22,33,zrdb5.bin\r\n", false, "zrdb5.bin",
         "7,11,22,33,\r\n7,11,22,33,zrdb5.bin\r\n"},
    };
    for (const Case &c : cases) {
        for (const std::string &name : target.Listing()) std::filesystem::remove(target.Path() / name);
        target.Write(indexName, Bytes(c.index.begin(), c.index.end()));
        if (c.currentCopy5) target.Write("zrdb5.bin", SampleDatabase("sample database 1"));
        ASSERT_EQ(Calibrate(), kCalibrationOk) << c.what;
        EXPECT_EQ(Result(), c.result) << c.what;
        EXPECT_EQ(Text(target.Read(indexName)), c.indexAfter) << c.what;
        EXPECT_TRUE(c.currentCopy5 || IsCalibratedFor3(c.result)) << c.what;
        const auto after = TargetFiles();
        ASSERT_EQ(Calibrate(), kCalibrationOk) << c.what;
        EXPECT_EQ(Result(), c.result) << c.what;
        EXPECT_EQ(TargetFiles(), after) << c.what;
    }
}

TEST_F(Calibration, CopyIsNeverTheSourceInItsOwnDirectory) {
    // A source whose varied character is already "1" would have itself as its first copy name.
    SetName(names.sourceName, "DB1.BIN");
    const Bytes database = SampleDatabase("sample database 1");
    target.Write("DB1.BIN", database);
    ASSERT_EQ(ZRCalibration(&device, &names, adjustments, target.Wide(), target.Wide()), kCalibrationOk);
    EXPECT_EQ(Result(), "db2.bin");
    EXPECT_EQ(target.Read("DB1.BIN"), database);
    EXPECT_TRUE(IsCalibratedFor3("db2.bin"));

    // An index that records the source (or itself) as a copy gives that record up. The first copy,
    // db2.bin, is recorded no more and may be another index's: the new copy passes over it.
    target.Write(indexName, {});
    const std::string lines = "7,11,22,33,db1.bin\r\n7,1,1,1," + indexName + "\r\n";
    target.Write(indexName, Bytes(lines.begin(), lines.end()));
    const Bytes firstCopy = target.Read("db2.bin");
    ASSERT_EQ(ZRCalibration(&device, &names, adjustments, target.Wide(), target.Wide()), kCalibrationOk);
    EXPECT_EQ(Result(), "db3.bin");
    EXPECT_EQ(target.Read("DB1.BIN"), database);
    EXPECT_EQ(target.Read("db2.bin"), firstCopy);
    EXPECT_EQ(Text(target.Read(indexName)), "7,1,1,1," + indexName + "\r\n7,11,22,33,db3.bin\r\n");
}

// Every allocation and every file operation of a whole call failing in turn: the call fails with
// the module's statuses, hands the source name back, leaves nothing behind, and the next call
// without faults still ends with a calibrated copy.
class CalibrationSweep : public Calibration, public ::testing::WithParamInterface<int> {};

enum Prepared { kEmptyTarget, kRecordedCopy, kDeletedCopy, kOtherKey };

TEST_P(CalibrationSweep, EveryFailureInTurnLeavesNothingServedUncalibrated) {
    struct Fault {
        const char *what;
        platform::FileOperation operation;
        bool allocation;
    };
    const Fault faults[] = {
        {"allocation", platform::FileOperation::Open, true},
        {"open", platform::FileOperation::Open, false},
        {"read", platform::FileOperation::Read, false},
        {"write", platform::FileOperation::Write, false},
        {"delete", platform::FileOperation::Delete, false},
        {"seek", platform::FileOperation::Seek, false},
        {"size", platform::FileOperation::Size, false},
    };
    std::string tried;
    for (const Fault &fault : faults) {
        bool reachedEnd = false;
        long points = 0;
        for (long n = 1; !reachedEnd && n < 400; ++n) {
            // A fresh target in the prepared state.
            for (const std::string &name : target.Listing()) std::filesystem::remove(target.Path() / name);
            device.key3 = 33;
            if (GetParam() != kEmptyTarget) {
                ASSERT_EQ(Calibrate(), kCalibrationOk);
            }
            if (GetParam() == kDeletedCopy) std::filesystem::remove(target.Path() / "zrdb1.bin");
            if (GetParam() == kOtherKey) device.key3 = 34;
            const auto before = TargetFiles();

            if (fault.allocation) platform::FailAllocationAfter(n);
            else platform::FailFileOperationAfter(fault.operation, n);
            const std::int16_t status = Calibrate();
            // A fault still waiting to happen means the call made fewer operations of its kind.
            reachedEnd = fault.allocation ? platform::AllocationFaultPending() : platform::FileFaultPending();
            if (!reachedEnd) ++points;
            platform::FailAllocationAfter(0);
            platform::ClearFileFaults();
            SCOPED_TRACE(std::string(fault.what) + " " + std::to_string(n) + " status " + std::to_string(status));
            EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_);
            EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_);
            if (reachedEnd) {
                EXPECT_EQ(status, kCalibrationOk);
            } else if (status != kCalibrationOk) {
                EXPECT_TRUE(status == kCalibrationFileFailed || status == kCalibrationNoMemory);
                EXPECT_EQ(Result(), "ZRDB0.BIN");
                const auto after = TargetFiles();
                if (before.count(indexName) && after.count(indexName) && GetParam() != kOtherKey) {
                    EXPECT_EQ(after.at(indexName), before.at(indexName)) << "the index stays as it was";
                }
            }
            // Whatever happened, the next call hands out a calibrated copy.
            ASSERT_EQ(Calibrate(), kCalibrationOk);
            EXPECT_TRUE(IsCalibratedFor3(Result())) << Result();
        }
        EXPECT_TRUE(reachedEnd) << fault.what;
        tried.append(" ").append(fault.what).append(" ").append(std::to_string(points));
    }
    std::printf("[ sweep    ] failure points:%s\n", tried.c_str());
}

INSTANTIATE_TEST_SUITE_P(EachOutcome, CalibrationSweep,
                         ::testing::Values(kEmptyTarget, kRecordedCopy, kDeletedCopy, kOtherKey));

}  // namespace
