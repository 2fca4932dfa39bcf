// The database walk over a copy: which tone tables the print modes name, and what happens to the
// copy when they are calibrated, refused or too many.
#include <gtest/gtest.h>

#include <numeric>

#include "database_builder.h"
#include "database_container.h"
#include "database_walk.h"
#include "index_test_support.h"

namespace {

using calibration_test::ContextTest;
using fixtures::ByteOrder;
using fixtures::Bytes;
using fixtures::DatabaseBuilder;

class Walk : public ContextTest {
  protected:
    void SetUp() override {
        ContextTest::SetUp();
        context->adjustments = adjustments;
        std::memcpy(context->copyNameField, "copy.dat", 9);
    }
    void TearDown() override {
        ReleaseSection(*context);
        CloseFile(context->database);
        ContextTest::TearDown();
    }

    // Writes the copy and opens it as CalibrateCopy does.
    void Open(const Bytes &file, ByteOrder order = ByteOrder::Little) {
        dir.Write("copy.dat", file);
        context->hostOrder = order == ByteOrder::Big ? kHostBigEndian : kHostLittleEndian;
        ASSERT_EQ(OpenReadWrite(context->database, dir.Wide(), "copy.dat"), kOk);
    }

    // Writes the copy for CalibrateCopy, which opens it itself.
    void Place(const Bytes &file) { dir.Write("copy.dat", file); }

    std::vector<std::int32_t> Collected() const {
        return {context->tableIds, context->tableIds + context->tableIdCount};
    }

    std::int16_t adjustments[6] = {3, 3, 3, 3, 0, 0};
};

// A database whose "ZRDB" sections are given, with a small "ZRHT" body for every id they name.
Bytes WithTables(DatabaseBuilder builder, const std::vector<std::int32_t> &ids, ByteOrder order = ByteOrder::Little) {
    std::vector<std::int32_t> sections;
    for (std::int32_t id : ids)
        if (std::find(sections.begin(), sections.end(), id) == sections.end()) sections.push_back(id);
    for (std::int32_t id : sections) {
        const fixtures::Curve curves[] = {fixtures::IdentityCurve(), fixtures::IdentityCurve(), fixtures::IdentityCurve(),
                                          fixtures::IdentityCurve()};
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
        CloseFile(context->database);
    }
}

TEST_F(Walk, TablesWithoutBuiltInCurvesKeepTheirBytes) {
    DatabaseBuilder builder;
    builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, std::vector<std::int32_t>{1300, 1203}, ByteOrder::Little));
    const Bytes file = WithTables(std::move(builder), {1300, 1203});
    Open(file);
    ASSERT_EQ(UpdateToneTables(*context), kOk);
    CloseFile(context->database);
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
        EXPECT_EQ(context->database.handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(context->sectionData, nullptr);
    }
}

TEST_F(Walk, MissingToneTableFailsTheWalk) {
    for (const std::int32_t missing : {-1, 1216}) {
        DatabaseBuilder builder;
        builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(2, std::vector<std::int32_t>{1200, missing}, ByteOrder::Little));
        Place(WithTables(std::move(builder), {1200}));
        EXPECT_EQ(CalibrateCopy(*context), kFileFailed) << missing;
        EXPECT_EQ(context->sectionData, nullptr);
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
        EXPECT_EQ(context->sectionData, nullptr) << c.what;
    }
}

TEST_F(Walk, NegativeRecordCountHoldsNoRecords) {
    DatabaseBuilder builder;
    builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, std::vector<std::int32_t>{1200}, ByteOrder::Little, -4));
    Open(WithTables(std::move(builder), {1200}));
    ASSERT_EQ(CollectTableIds(*context), kOk);
    EXPECT_TRUE(Collected().empty());
}

}  // namespace
