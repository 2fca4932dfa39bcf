// The database walk over a copy: which tone tables the print modes name, and what happens to the
// copy when they are calibrated, refused or too many.
#include <gtest/gtest.h>

#include <numeric>

#include "builtin_tables.h"
#include "database_builder.h"
#include "database_container.h"
#include "database_image.h"
#include "database_walk.h"
#include "index_test_support.h"
#include "tone_curves.h"

namespace {

using calibration_test::ContextTest;
using fixtures::ByteOrder;
using fixtures::Bytes;
using fixtures::DatabaseBuilder;
using platform::FileOperation;

class Walk : public ContextTest {
  protected:
    void SetUp() override {
        ContextTest::SetUp();
        context->adjustments = adjustments;
        std::memcpy(context->copyName, "copy.dat", 9);
    }
    void TearDown() override {
        ReleaseSection(*context);
        context->database.Close();
        ContextTest::TearDown();
    }

    // Writes the copy and opens it as CalibrateCopy does.
    void Open(const Bytes &file, ByteOrder order = ByteOrder::Little) {
        dir.Write("copy.dat", file);
        context->hostOrder = order == ByteOrder::Big ? HostOrder::Big : HostOrder::Little;
        ASSERT_EQ(OpenFile(context->database, dir.Wide(), "copy.dat", OpenMode::ReadWrite), kOk);
    }

    // Writes the copy for CalibrateCopy, which opens it itself.
    void Place(const Bytes &file) { dir.Write("copy.dat", file); }

    // What the walk should leave: the copy after each collected table with built-in curves was
    // loaded, calibrated and stored section by section on the file itself, up to the first table
    // the file cannot give.
    Bytes StoredOnTheFile(const Bytes &file, ByteOrder order) {
        Open(file, order);
        EXPECT_EQ(CollectTableIds(*context), kOk);
        for (const std::int32_t id : Collected()) {
            if (!HasCurveSet(id)) continue;
            if (LoadToneSection(*context, id) != kOk) break;
            EXPECT_EQ(ApplyToneCurves(*context, id, context->section.Bytes()), kOk);
            EXPECT_EQ(StoreToneSection(*context, id), kOk);
            ReleaseSection(*context);
        }
        context->database.Close();
        return dir.Read("copy.dat");
    }

    // Copies the first tableIdCount entries, so the result stays valid when the context's list
    // changes later.
    std::vector<std::int32_t> Collected() const {
        return {context->tableIds, context->tableIds + context->tableIdCount};
    }

    // Not all zero, because several tests need calibration to change bytes: they assert that the
    // calibrated file differs from the original.
    std::int16_t adjustments[6] = {3, 3, 3, 3, 0, 0};
};

// A database whose "ZRDB" sections are given, with a small "ZRHT" body for every id they name.
Bytes WithTables(DatabaseBuilder builder, const std::vector<std::int32_t> &ids, ByteOrder order = ByteOrder::Little) {
    // An id named twice gets one section: 1201, 1200, 1201 would give sections 1201 and 1200.
    std::vector<std::int32_t> sections;
    for (std::int32_t id : ids)
        if (std::find(sections.begin(), sections.end(), id) == sections.end()) sections.push_back(id);
    for (std::int32_t id : sections) {
        const fixtures::Curve curves[] = {fixtures::IdentityCurve(), fixtures::IdentityCurve(), fixtures::IdentityCurve(),
                                          fixtures::IdentityCurve()};
        // The body is encoded apart from the builder, so order has to agree with the order the
        // builder was made with. The id must fit in 16 bits.
        builder.AddSection(fixtures::kToneKind, static_cast<std::int16_t>(id), fixtures::PlainToneBody(curves, 8, order));
    }
    return builder.Build();
}

TEST_F(Walk, IdsAreCollectedOnceInFirstSeenOrderFromEveryLayout) {
    const std::vector<std::int32_t> first = {1201, 1200, 1201}, second = {1300, 1200}, third = {1202, 1300, 1201};
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        DatabaseBuilder builder(order);
        builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, first, order));
        builder.AddSection(fixtures::kModeKind, 1005, fixtures::ModeSectionBody(1, second, order));
        builder.AddSection(fixtures::kModeKind, 1128, fixtures::ModeSectionBody(2, third, order));
        builder.AddSection(fixtures::kModeKind, 1019, fixtures::ModeSectionBody(0, std::vector<std::int32_t>{1400}, order));
        builder.AddSection(fixtures::kModeKind, 1003, fixtures::ModeSectionBody(7, std::vector<std::int32_t>{}, order));
        builder.AddSection(fixtures::kModeKind, 1004, fixtures::ModeSectionBody(0, std::vector<std::int32_t>{}, order));
        Open(WithTables(std::move(builder), {1201, 1200, 1300, 1202}, order), order);
        ASSERT_EQ(CollectTableIds(*context), kOk);
        // Section 1019 is not walked; 1003 has an unknown layout; 1004 has no records.
        EXPECT_EQ(Collected(), (std::vector<std::int32_t>{1201, 1200, 1300, 1202})) << (order == ByteOrder::Big ? "big" : "little");
        EXPECT_EQ(context->tableIds[4], -1);
        ASSERT_EQ(UpdateToneTables(*context), kOk);
        context->database.Close();
    }
}

TEST_F(Walk, TablesWithoutBuiltInCurvesKeepTheirBytes) {
    DatabaseBuilder builder;
    builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, std::vector<std::int32_t>{1300, 1203}, ByteOrder::Little));
    const Bytes file = WithTables(std::move(builder), {1300, 1203});
    Open(file);
    ASSERT_EQ(UpdateToneTables(*context), kOk);
    context->database.Close();
    EXPECT_EQ(dir.Read("copy.dat"), file);
}

TEST_F(Walk, At256DistinctIdsNothingIsCalibrated) {
    for (const int distinct : {255, 256}) {
        std::vector<std::int32_t> ids(static_cast<std::size_t>(distinct));
        std::iota(ids.begin(), ids.end(), 1100);  // 1200 to 1216 among them: tables with built-in curves
        DatabaseBuilder builder;
        builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, ids, ByteOrder::Little));
        const Bytes file = WithTables(std::move(builder), ids);
        Place(file);
        EXPECT_EQ(CalibrateCopy(*context), distinct == 255 ? kOk : kFileFailed) << distinct;
        EXPECT_EQ(dir.Read("copy.dat") == file, distinct == 256) << distinct << ": the copy changes only when calibrated";
        EXPECT_FALSE(context->database);
        EXPECT_FALSE(context->section.body);
    }
}

TEST_F(Walk, MissingToneTableFailsTheWalk) {
    for (const std::int32_t missing : {-1, 1216}) {
        DatabaseBuilder builder;
        builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(2, std::vector<std::int32_t>{1200, missing}, ByteOrder::Little));
        Place(WithTables(std::move(builder), {1200}));
        EXPECT_EQ(CalibrateCopy(*context), kFileFailed) << missing;
        EXPECT_FALSE(context->section.body);
    }
}

TEST_F(Walk, ModeBodiesThatClaimMoreThanTheyHoldAreRefused) {
    struct Case {
        const char *what;
        std::int32_t storedCount;
        std::size_t cut;  // bytes taken off the end of the body
    };
    const Case cases[] = {
        {"count beyond the records", 3, 0},
        {"last record cut short", 2, 1},
        {"count above 32767", 40000, 0},
        {"header cut short", 2, 2 * 164 + 1},
    };
    for (const Case &c : cases) {
        Bytes body = fixtures::ModeSectionBody(0, std::vector<std::int32_t>{1200, 1201}, ByteOrder::Little, c.storedCount);
        body.resize(body.size() - c.cut);
        DatabaseBuilder builder;
        builder.AddSection(fixtures::kModeKind, 1000, body);
        const Bytes file = WithTables(std::move(builder), {1200, 1201});
        Place(file);
        EXPECT_EQ(CalibrateCopy(*context), kFileFailed) << c.what;
        EXPECT_EQ(dir.Read("copy.dat"), file) << c.what;
        EXPECT_FALSE(context->section.body) << c.what;
    }
}

TEST_F(Walk, NegativeRecordCountHoldsNoRecords) {
    DatabaseBuilder builder;
    // The body does hold a record for 1200, but the stored count of -4 decides: the section counts
    // as empty and is not refused, unlike a count that is too large.
    builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, std::vector<std::int32_t>{1200}, ByteOrder::Little, -4));
    Open(WithTables(std::move(builder), {1200}));
    ASSERT_EQ(CollectTableIds(*context), kOk);
    EXPECT_TRUE(Collected().empty());
}

// The walk reads the copy once and writes what it stored back once, and the copy ends as a store
// of each table on the file would leave it: tables without built-in curves and the bytes between
// stored tables included.
TEST_F(Walk, OneReadAndOneWriteLeaveTheBytesOfStoresOnTheFile) {
    const std::vector<std::int32_t> ids = {1201, 1300, 1200, 1216, 1202, 1203};
    for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        DatabaseBuilder builder(order);
        builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, ids, order));
        const Bytes file = WithTables(std::move(builder), ids, order);
        const Bytes expected = StoredOnTheFile(file, order);
        ASSERT_NE(expected, file) << "the adjustments change some curves";
        for (const FileOperation operation : {FileOperation::Read, FileOperation::Write}) {
            Open(file, order);
            platform::FailFileOperationAfter(operation, 2);
            ASSERT_EQ(UpdateToneTables(*context), kOk);
            EXPECT_TRUE(platform::FileFaultPending()) << "more than one " << (operation == FileOperation::Read ? "read" : "write");
            platform::ClearFileFaults();
            EXPECT_FALSE(HoldsImage(context->image));
            context->database.Close();
            EXPECT_EQ(dir.Read("copy.dat"), expected);
        }
    }
}

// A table the copy cannot give stops the walk; the tables stored before it are in the copy.
TEST_F(Walk, TablesBeforeAFailingOneStayCalibrated) {
    DatabaseBuilder builder;
    builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(2, std::vector<std::int32_t>{1201, 1200, 1216}, ByteOrder::Little));
    const Bytes file = WithTables(std::move(builder), {1201, 1200});
    // 1216 has no section, so the expected bytes have 1201 and 1200 calibrated. CalibrateCopy must
    // report failure and still write those two back.
    const Bytes expected = StoredOnTheFile(file, ByteOrder::Little);
    ASSERT_NE(expected, file);
    Place(file);
    EXPECT_EQ(CalibrateCopy(*context), kFileFailed);
    EXPECT_EQ(dir.Read("copy.dat"), expected);
    EXPECT_FALSE(HoldsImage(context->image));
}

TEST_F(Walk, ACopyThatCannotBeReadOrWrittenBackFailsTheWalk) {
    struct Case {
        const char *what;
        bool allocation;
        FileOperation operation;
    };
    const Case cases[] = {
        {"image block", true, FileOperation::Open},
        {"size", false, FileOperation::Size},
        {"seek", false, FileOperation::Seek},
        {"read", false, FileOperation::Read},
        {"write back", false, FileOperation::Write},
    };
    DatabaseBuilder builder;
    builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, std::vector<std::int32_t>{1200}, ByteOrder::Little));
    const Bytes file = WithTables(std::move(builder), {1200});
    for (const Case &c : cases) {
        Open(file);
        if (c.allocation) platform::FailAllocationAfter(1);
        else platform::FailFileOperationAfter(c.operation, 1);
        EXPECT_EQ(UpdateToneTables(*context), kFileFailed) << c.what;
        EXPECT_FALSE(platform::FileFaultPending() || platform::AllocationFaultPending()) << c.what;
        platform::FailAllocationAfter(0);
        platform::ClearFileFaults();
        EXPECT_FALSE(HoldsImage(context->image)) << c.what;
        EXPECT_FALSE(context->section.body) << c.what;
        context->database.Close();
        EXPECT_EQ(dir.Read("copy.dat"), file) << c.what;
    }
}

}  // namespace
