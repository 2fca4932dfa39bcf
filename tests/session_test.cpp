// Opening, initialising, setting pages up and closing output sessions through the exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fault_injection.h"
#include "job_fixture.h"
#include "mode_tables.h"

namespace {

using testing_support::MakeJob;
using testing_support::OpenSession;

// Each test must give back every block it took.
class Session : public ::testing::Test {
  protected:
    // The baseline is a count taken at the start of each test, not zero, since the test program
    // may already hold counted blocks of its own. Tests compare against it or against live plus a
    // known number.
    void SetUp() override { live = platform::LiveAllocations(); }
    void TearDown() override {
        // This runs after the test body's locals are destroyed, so blocks given back in their
        // destructors are already gone from the count. The injection is switched off first because
        // a test that ends early through an ASSERT could leave a failure armed for the next one.
        platform::FailAllocationAfter(0);
        EXPECT_EQ(platform::LiveAllocations(), live) << "blocks left behind";
    }
    long live = 0;
};

// A plane's format as "shift/ternary/split", for comparing whole sessions at a glance.
std::string PlaneSettings(const OutputSession &session) {
    std::string text;
    for (int i = 0; i < kMaxPlanes; ++i) {
        const PlaneState &plane = session.planes[i];
        if (i) text += ' ';
        text += std::to_string(plane.pixelShift);
        if (plane.ternaryPack) text += 't';
        if (plane.lightSplit) text += 's';
    }
    return text;
}

// An empty block has its cursor just behind the header, the header bytes of kEmptyBlockHeader and
// no successor. The test of start comes first, so a plane without a buffer gives false before
// memcmp could read through a null pointer.
bool HoldsEmptyBlock(const BufferNode &node) {
    return node.start && node.cursor == node.start + kBlockHeaderSize &&
           std::memcmp(node.start, kEmptyBlockHeader, kBlockHeaderSize) == 0 && node.next == nullptr;
}

TEST_F(Session, OpenWithoutHandleVariableAllocatesNothing) {
    EXPECT_EQ(OutputOpen(nullptr), kOutputOpenFailed);
    EXPECT_EQ(platform::LiveAllocations(), live);
}

TEST_F(Session, OpenBuildsAnEmptySession) {
    OpenSession session;
    ASSERT_EQ(session.status, kOutputSessionCreated);
    EXPECT_EQ(session->self.Address(), &*session);
    ASSERT_NE(session->commandList, nullptr);
    EXPECT_EQ(session->commandList->count, 0);
    EXPECT_EQ(session->smallCommands.capacity, kSmallCommandSize);
    EXPECT_EQ(session->smallCommands.cursor, session->smallCommands.start);
    EXPECT_FALSE(session->paramsCopied);
    EXPECT_EQ(platform::LiveAllocations(), live + 3);
}

TEST_F(Session, EveryFailedAllocationOfOpenIsReleasedByClose) {
    for (long failing = 1; failing <= 3; ++failing) {
        // The variable starts with a value that is not null, so the check below can tell that
        // OutputOpen wrote null when the very first allocation failed, instead of leaving the
        // variable as it was.
        OutputHandle handle = reinterpret_cast<OutputHandle>(0x1);
        platform::FailAllocationAfter(failing);
        EXPECT_EQ(OutputOpen(&handle), kOutputOpenFailed) << "allocation " << failing;
        EXPECT_EQ(handle == nullptr, failing == 1) << "the session record stays in the handle once made";
        // With failing at 1 this closes a null handle, with 2 and 3 a session that is only partly
        // built. Close must cope with both and bring the count back to the baseline.
        OutputClose(&handle);
        EXPECT_EQ(platform::LiveAllocations(), live) << "allocation " << failing;
    }
}

TEST_F(Session, VersionOutsideTheAcceptedRangeIsRefusedBeforeAnythingChanges) {
    struct Case {
        std::int16_t version;
        std::uint16_t status;
    };
    // 132 and 135 are the ends of the accepted range and 131 and 136 their refused neighbours. -1
    // would slip through a check that looked at the upper end alone.
    for (const Case c : {Case{131, kBadParameters}, Case{136, kBadParameters}, Case{132, kOutputOk},
                         Case{135, kOutputOk}, Case{-1, kBadParameters}}) {
        OpenSession session;
        const JobParameters params = MakeJob({.version = c.version});
        EXPECT_EQ(OutputInit(&session.handle, &params), c.status) << c.version;
        // A refused version must leave no planes and no mode table, so the check has to come
        // before the tables are loaded and the page is set up.
        EXPECT_EQ(session->planeCount, c.status == kOutputOk ? 7 : 0) << c.version;
        EXPECT_EQ(session->modeTable != nullptr, c.status == kOutputOk) << c.version;
    }
}

TEST_F(Session, InitTwoReplacesTheVersionOfItsCopy) {
    OpenSession session;
    JobParameters params = MakeJob({.quality = 15, .version = 0});
    EXPECT_EQ(OutputInitTwo(&session.handle, &params, 133), kOutputOk);
    EXPECT_TRUE(session->paramsCopied);
    EXPECT_EQ(session->paramsCopy.version, 133);
    EXPECT_EQ(session->paramsCopy.quality, 15);
    EXPECT_EQ(params.version, 0) << "the host's record is never written";

    params.version = 134;
    EXPECT_EQ(OutputInitTwo(&session.handle, &params, 140), kBadParameters);
}

TEST_F(Session, InitPartAfterInitTwoRefreshesTheCopyButKeepsItsVersion) {
    OpenSession session;
    const JobParameters first = MakeJob({.version = 0});
    ASSERT_EQ(OutputInitTwo(&session.handle, &first, 134), kOutputOk);
    // Version 999 lies outside the accepted range, yet the call succeeds: after OutputInitTwo the
    // copy takes the new record's other fields, such as media 21, and keeps the 134 given earlier.
    const JobParameters next = MakeJob({.media = 21, .version = 999});
    ASSERT_EQ(OutputInitPart(&session.handle, &next), kOutputOk);
    EXPECT_EQ(session->paramsCopy.media, 21);
    EXPECT_EQ(session->paramsCopy.version, 134);
}

TEST_F(Session, PlaneSettingsFollowQualityMediaAndExtraLevels) {
    struct Case {
        std::int16_t quality, media, extraLevels;
        int planeCount;
        const char *planes;  // K Y M C y m c: pixel shift, t ternary, s split
    };
    // The rows come in pairs that differ in one input. Quality 0 gives seven planes with media 0
    // and 23 but four with 21 and 26, and quality 15 with media 0 loses its ternary planes when
    // extraLevels is 0.
    const Case cases[] = {
        {0, 0, 1, 7, "3 1s 1s 1s 1s 1s 1s"},
        {0, 21, 1, 4, "3 2 2 2 2 2 2"},
        {0, 26, 1, 4, "3 2 2 2 2 2 2"},
        {5, 1, 1, 4, "3 2 2 2 2 2 2"},
        {10, 0, 1, 4, "3 3 2t 2t 3 2t 2t"},
        {10, 1, 1, 4, "3 2 2 2 2 2 2"},
        {15, 0, 1, 4, "3 3 2t 2t 3 2t 2t"},
        {15, 0, 0, 4, "3 3 3 3 3 3 3"},
        {7, 0, 1, 4, "3 3 3 3 3 3 3"},
        {0, 23, 1, 7, "3 1s 1s 1s 1s 1s 1s"},
    };
    for (const Case &c : cases) {
        OpenSession session;
        const JobParameters params = MakeJob({.quality = c.quality, .media = c.media, .extraLevels = c.extraLevels});
        ASSERT_EQ(OutputInit(&session.handle, &params), kOutputOk);
        SCOPED_TRACE("quality " + std::to_string(c.quality) + " media " + std::to_string(c.media));
        EXPECT_EQ(session->planeCount, c.planeCount);
        EXPECT_EQ(PlaneSettings(*session), c.planes);
        // Settings exist for all the planes but buffers only for those in use: with a planeCount
        // of 4, planes 0 to 3 hold an empty band and carry block and the later ones must hold
        // none.
        for (int i = 0; i < kMaxPlanes; ++i) {
            EXPECT_EQ(HoldsEmptyBlock(session->planes[i].band), i < c.planeCount) << "band " << i;
            EXPECT_EQ(HoldsEmptyBlock(session->carry[i]), i < c.planeCount) << "carry " << i;
        }
        for (const BufferNode &light : session->lightLines)
            EXPECT_EQ(light.start != nullptr, c.planeCount == 7);
    }
}

TEST_F(Session, LinesPerBandFollowResolutionAndContinuousMode) {
    struct Case {
        std::int16_t resolution;
        bool continuous;
        std::int16_t linesPerBand;
    };
    for (const Case c : {Case{300, false, 8}, Case{600, false, 16}, Case{360, false, 1}, Case{600, true, 8}, Case{360, true, 8}}) {
        OpenSession session;
        const JobParameters params = MakeJob({.resolution = c.resolution, .continuous = c.continuous});
        ASSERT_EQ(OutputInit(&session.handle, &params), kOutputOk);
        EXPECT_EQ(session->linesPerBand, c.linesPerBand) << c.resolution << " continuous " << c.continuous;
        EXPECT_EQ(session->continuous, c.continuous);
    }
}

TEST_F(Session, SetUpStartsEveryPlaneWithoutLines) {
    OpenSession session;
    const JobParameters params = MakeJob({});
    ASSERT_EQ(OutputInit(&session.handle, &params), kOutputOk);
    for (const PlaneState &plane : session->planes) {
        EXPECT_EQ(plane.committed.lastPlaceHeld, -1);
        EXPECT_EQ(plane.committed.bandIndex, 0);
        EXPECT_FALSE(plane.incoming.extent.inked);
    }
    EXPECT_TRUE(session->partSetupDone);
}

TEST_F(Session, FirstInitPartOnlyAcknowledgesTheSetUpOfInit) {
    OpenSession session;
    const JobParameters params = MakeJob({.quality = 0, .media = 0});
    ASSERT_EQ(OutputInit(&session.handle, &params), kOutputOk);
    const long held = platform::LiveAllocations();
    const std::string planes = PlaneSettings(*session);
    const JobParameters other = MakeJob({.quality = 15, .media = 21, .resolution = 300});
    EXPECT_EQ(OutputInitPart(&session.handle, &other), kOutputOk);
    EXPECT_FALSE(session->partSetupDone);
    EXPECT_EQ(platform::LiveAllocations(), held);
    EXPECT_EQ(PlaneSettings(*session), planes);
    EXPECT_EQ(session->linesPerBand, 16);
}

TEST_F(Session, NextPageInNormalModeIsSetUpAfreshWithoutLeaking) {
    OpenSession session;
    const JobParameters first = MakeJob({.quality = 0, .media = 0});
    ASSERT_EQ(OutputInit(&session.handle, &first), kOutputOk);
    // This call uses up the set-up already done by OutputInit. Without it, the call for the second
    // page would merely be acknowledged and its new mode ignored.
    ASSERT_EQ(OutputInitPart(&session.handle, &first), kOutputOk);
    const long sevenPlanes = platform::LiveAllocations();

    // The page before still holds its buffers (no flush): the set-up gives them back first.
    const JobParameters second = MakeJob({.quality = 10, .media = 0, .resolution = 300});
    ASSERT_EQ(OutputInitPart(&session.handle, &second), kOutputOk);
    EXPECT_EQ(session->planeCount, 4);
    EXPECT_EQ(PlaneSettings(*session), "3 3 2t 2t 3 2t 2t");
    EXPECT_EQ(session->linesPerBand, 8);
    // Going from seven planes to four drops a band and a carry buffer for each of three planes,
    // which makes 6, and the 3 light-line buffers.
    EXPECT_EQ(platform::LiveAllocations(), sevenPlanes - 6 - 3) << "three planes and the light lines fewer";

    ASSERT_EQ(OutputInitPart(&session.handle, &first), kOutputOk);
    EXPECT_EQ(platform::LiveAllocations(), sevenPlanes);
}

TEST_F(Session, ContinuousModeKeepsTheModeOfTheFirstPage) {
    OpenSession session;
    const JobParameters first = MakeJob({.quality = 0, .media = 0, .continuous = true});
    ASSERT_EQ(OutputInit(&session.handle, &first), kOutputOk);
    ASSERT_EQ(OutputInitPart(&session.handle, &first), kOutputOk);
    const long held = platform::LiveAllocations();
    session->planes[2].committed.lastPlaceHeld = 5;
    session->planes[2].committed.bandIndex = 9;
    session->pendingSkip = 4;
    session->headerState = HeaderState::kSent;
    session->selectedPlanes = PlaneSelection::kAllPlanes;

    const JobParameters next = MakeJob({.quality = 15, .media = 21, .resolution = 360});
    ASSERT_EQ(OutputInitPart(&session.handle, &next), kOutputOk);
    EXPECT_EQ(session->planeCount, 7);
    EXPECT_EQ(session->linesPerBand, 8);
    EXPECT_EQ(platform::LiveAllocations(), held);
    EXPECT_EQ(session->planes[2].committed.lastPlaceHeld, -1);
    EXPECT_EQ(session->planes[2].committed.bandIndex, 0);
    EXPECT_EQ(session->pendingSkip, 0);
    EXPECT_EQ(session->headerState, HeaderState::kSent) << "the page header of a continuous job is sent once";
    EXPECT_EQ(session->selectedPlanes, PlaneSelection::kAllPlanes);
}

TEST_F(Session, SecondInitReleasesThePageBuffersFirst) {
    OpenSession session;
    const JobParameters params = MakeJob({});
    ASSERT_EQ(OutputInit(&session.handle, &params), kOutputOk);
    const long held = platform::LiveAllocations();
    // No page was started in between, so the second call finds the first one's buffers still held.
    // An equal count afterwards means that they were released before new ones were taken.
    ASSERT_EQ(OutputInit(&session.handle, &params), kOutputOk);
    EXPECT_EQ(platform::LiveAllocations(), held);
    EXPECT_EQ(session->partSetupDone, 1);
}

// The tables a session loads from the module's resources are the constant tables, byte for byte:
// exported symbols on Linux, a compiled resource script on Windows.
TEST_F(Session, TablesLoadedFromTheModuleAreTheConstantTables) {
    OpenSession session;
    const JobParameters params = MakeJob({});
    ASSERT_EQ(OutputInit(&session.handle, &params), kOutputOk);
    // Both pointers are asserted before the comparisons, because memcmp on a null pointer would
    // end the whole test program instead of failing one test.
    ASSERT_NE(session->packTable, nullptr);
    ASSERT_NE(session->modeTable, nullptr);
    EXPECT_EQ(std::memcmp(session->packTable, modes::kTernaryTable.data(), modes::kTernaryTableSize), 0);
    EXPECT_EQ(std::memcmp(session->modeTable, modes::kModeTable.data(), modes::kModeTableSize), 0);
}

TEST_F(Session, ModuleWithoutTheTablesIsRefused) {
    // A lookup of the system library that failed would give null, and the loop would then never
    // try a real module that lacks the tables. This assertion keeps that from going unnoticed.
    ASSERT_NE(testing_support::ModulesWithoutTables().front(), nullptr);
    for (void *module : testing_support::ModulesWithoutTables()) {
        OpenSession session;
        const JobParameters params = MakeJob({}, module);
        EXPECT_EQ(OutputInit(&session.handle, &params), kTableOrBufferFailed);
        EXPECT_EQ(session->packTable, nullptr);
        EXPECT_EQ(session->planeCount, 0) << "no set-up without the tables";
        // Without tables a page cannot be set up later either.
        EXPECT_EQ(OutputInitPart(&session.handle, &params), kBadParameters);
    }
}

TEST_F(Session, EveryFailedAllocationOfTheSetUpIsReleasedByClose) {
    // Seven planes: a band and a carry buffer each, then three light-line buffers.
    const int allocations = 7 * 2 + 3;
    // The extra round, number 18, must succeed. Together with the failure expected in round 17, it
    // pins the set-up to exactly 17 allocations.
    for (int failing = 1; failing <= allocations + 1; ++failing) {
        OpenSession session;
        const JobParameters params = MakeJob({.quality = 0, .media = 0});
        // The failure is armed only after the session is open, so the blocks taken by opening
        // don't count towards it. The release itself is checked in TearDown, once every session is
        // gone.
        platform::FailAllocationAfter(failing);
        const std::uint16_t status = OutputInit(&session.handle, &params);
        platform::FailAllocationAfter(0);
        EXPECT_EQ(status, failing <= allocations ? kTableOrBufferFailed : kOutputOk) << "allocation " << failing;
        if (failing <= allocations) {
            EXPECT_EQ(session->partSetupDone, 0);
        }
    }
}

TEST_F(Session, MissingHandleIsRefusedWithoutCrashing) {
    OutputHandle empty = nullptr;
    const JobParameters params = MakeJob({});
    // Two cases are tried: no handle variable at all, and a variable that holds null. The cast
    // gives both elements one type, without which the braced list could not be deduced.
    for (OutputHandle *handle : {static_cast<OutputHandle *>(nullptr), &empty}) {
        EXPECT_EQ(OutputInit(handle, &params), kBadParameters);
        EXPECT_EQ(OutputInitTwo(handle, &params, 133), kBadParameters);
        EXPECT_EQ(OutputInitPart(handle, &params), kBadParameters);
        OutputClose(handle);
    }
    EXPECT_EQ(empty, nullptr);

    OpenSession session;
    // Here the handle is good and only the parameter record is missing, so the refusal comes from
    // the second argument.
    EXPECT_EQ(OutputInit(&session.handle, nullptr), kBadParameters);
    EXPECT_EQ(OutputInitPart(&session.handle, nullptr), kBadParameters);
}

}  // namespace
