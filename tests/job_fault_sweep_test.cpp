// Every allocation of a whole print job failing in turn, from OutputOpen to OutputClose, in every
// kind of mode: the call that meets the failure reports it (0x8104 from OutputOpen, 0xFF80 from the
// others), nothing is left behind after OutputClose, and a host that repeats the refused call gets
// the very stream of a job without failures.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "job_fixture.h"
#include "print_job.h"

namespace {

using testing_support::ProgramModule;

struct Failure {
    std::string call;
    std::uint16_t status = 0;
};

struct SweptRun {
    std::vector<std::uint8_t> stream;
    std::vector<Failure> failures;
    bool completed = false;
};

// Prints the job as a host that meets a refused call repeats it once (the armed failure is spent by
// then), or, with closeOnFailure, gives the job up and closes the session.
class RetryingHost {
  public:
    RetryingHost(const jobs::PrintJob &job, bool closeOnFailure)
        : job_(job), params_(host::ParametersFor(job.mode, ProgramModule())), closeOnFailure_(closeOnFailure) {}

    SweptRun Run() {
        if (Open() && Job()) run_.completed = true;
        OutputClose(&handle_);
        return run_;
    }

  private:
    bool Open() {
        std::uint16_t status = OutputOpen(&handle_);
        if (status == kOutputSessionCreated) return true;
        run_.failures.push_back({"OutputOpen", status});
        if (closeOnFailure_) return false;
        // A partly built session stays in the handle variable until it is closed.
        OutputClose(&handle_);
        status = OutputOpen(&handle_);
        if (status != kOutputSessionCreated) run_.failures.push_back({"OutputOpen again", status});
        return status == kOutputSessionCreated;
    }

    // The call, repeated once after a refusal.
    template <typename Call>
    bool Try(const char *name, Call call) {
        std::uint16_t status = call();
        if (status == kOutputOk) return true;
        run_.failures.push_back({name, status});
        if (closeOnFailure_) return false;
        status = call();
        if (status != kOutputOk) run_.failures.push_back({std::string(name) + " again", status});
        return status == kOutputOk;
    }

    bool Send(const char *name, std::uint16_t status) {
        (void)name;
        for (std::uint16_t i = 0; i < list_->count; ++i) {
            const CommandEntry &entry = list_->entries[i];
            run_.stream.insert(run_.stream.end(), entry.bytes, entry.bytes + entry.length);
        }
        return status == kOutputOk && OutputComplete(&handle_, 0) == kOutputOk;
    }

    bool Job() {
        if (!Try("OutputInit", [&] { return OutputInit(&handle_, &params_); })) return false;
        std::array<std::vector<std::uint8_t>, jobs::kHostPlanes> scratch;
        for (const jobs::JobPage &page : job_.pages) {
            if (!Try("OutputInitPart", [&] { return OutputInitPart(&handle_, &params_); })) return false;
            for (const jobs::JobLine &jobLine : page.lines) {
                const auto produce = [&] {
                    RasterLine line = jobs::LineOf(jobLine, job_.width, scratch);
                    return OutputProduce(&handle_, &line, &list_);
                };
                if (!Try("OutputProduce", produce) || !Send("OutputProduce", kOutputOk)) return false;
            }
            const bool ended = job_.mode.continuous
                                   ? Try("OutputFormFeed", [&] { return OutputFormFeed(&handle_, &list_, page.feedLength); })
                                   : Try("OutputFlush", [&] { return OutputFlush(&handle_, &list_); });
            if (!ended || !Send("page end", kOutputOk)) return false;
        }
        return !job_.mode.continuous || (Try("OutputFlush", [&] { return OutputFlush(&handle_, &list_); }) &&
                                    Send("OutputFlush", kOutputOk));
    }

    const jobs::PrintJob &job_;
    JobParameters params_;
    bool closeOnFailure_;
    OutputHandle handle_ = nullptr;
    CommandList *list_ = nullptr;
    SweptRun run_;
};

struct SweptMode {
    const char *name;
    std::int16_t quality, media;
    bool continuous;
};

// The test's name for a mode (GoogleTest would otherwise print its bytes, padding included).
void PrintTo(const SweptMode &mode, std::ostream *out) { *out << mode.name; }

class JobAllocationSweep : public ::testing::TestWithParam<SweptMode> {
  protected:
    void TearDown() override { platform::FailAllocationAfter(0); }
};

TEST_P(JobAllocationSweep, EveryAllocationFailingInTurnIsReportedReleasedAndRecoverable) {
    const SweptMode mode = GetParam();
    // Two small pages: enough bands for skips, selections and small-command nodes beyond the first.
    const jobs::PrintJob job = jobs::MakeTestPageJob(mode.quality, mode.media, 300, mode.continuous, 0.015, 2);
    const long live = platform::LiveAllocations();
    const SweptRun reference = RetryingHost(job, false).Run();
    ASSERT_TRUE(reference.completed);
    ASSERT_TRUE(reference.failures.empty());
    ASSERT_FALSE(reference.stream.empty());

    long points = 0;
    for (const bool closeOnFailure : {false, true}) {
        bool reachedEnd = false;
        for (long n = 1; !reachedEnd && n < 2000; ++n) {
            platform::FailAllocationAfter(n);
            const SweptRun run = RetryingHost(job, closeOnFailure).Run();
            reachedEnd = platform::AllocationFaultPending();
            platform::FailAllocationAfter(0);
            SCOPED_TRACE("allocation " + std::to_string(n) + (closeOnFailure ? ", closed at the failure" : ", repeated"));
            EXPECT_EQ(platform::LiveAllocations(), live) << "blocks left behind";
            if (reachedEnd) {
                EXPECT_TRUE(run.failures.empty());
                EXPECT_EQ(run.stream, reference.stream);
                break;
            }
            ++points;
            ASSERT_EQ(run.failures.size(), 1u) << "the failure is reported once, and the repeated call succeeds";
            const Failure &failure = run.failures.front();
            EXPECT_EQ(failure.status, failure.call == "OutputOpen" ? kOutputOpenFailed : kTableOrBufferFailed)
                << failure.call;
            if (closeOnFailure) {
                EXPECT_FALSE(run.completed);
            } else {
                EXPECT_TRUE(run.completed);
                EXPECT_EQ(run.stream, reference.stream) << "failed in " << failure.call;
            }
        }
        EXPECT_TRUE(reachedEnd) << "the sweep ran past every allocation of the job";
    }
    RecordProperty("failure_points", std::to_string(points));
    std::printf("[ sweep    ] %s: %ld failure points\n", mode.name, points);
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, JobAllocationSweep,
    ::testing::Values(SweptMode{"SevenPlanes", 0, 0, false}, SweptMode{"TernaryPacked", 10, 0, false},
                      SweptMode{"TwoBit", 5, 0, false}, SweptMode{"OneBit", 15, 29, false},
                      SweptMode{"SevenPlanesContinuous", 0, 0, true}, SweptMode{"TernaryPackedContinuous", 10, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

// A host that starts a new job while a list is still outstanding, and whose new set-up fails, has
// had its page buffers released; acknowledging the old list afterwards must not touch them.
TEST(HostOrder, CompleteAfterAFailedInitWithAListOutstandingTouchesNoReleasedBuffer) {
    const long live = platform::LiveAllocations();
    const jobs::PrintJob job = jobs::MakeTestPageJob(0, 0, 300, false, 0.015, 1);
    JobParameters params = host::ParametersFor(job.mode, ProgramModule());
    OutputHandle handle = nullptr;
    CommandList *list = nullptr;
    ASSERT_EQ(OutputOpen(&handle), kOutputSessionCreated);
    ASSERT_EQ(OutputInit(&handle, &params), kOutputOk);
    ASSERT_EQ(OutputInitPart(&handle, &params), kOutputOk);
    std::array<std::vector<std::uint8_t>, jobs::kHostPlanes> scratch;
    // Lines in two bands, the second handed back (the new-band case) and not acknowledged.
    for (const jobs::JobLine &jobLine : job.pages[0].lines) {
        RasterLine line = jobs::LineOf(jobLine, job.width, scratch);
        ASSERT_EQ(OutputProduce(&handle, &line, &list), kOutputOk);
        if (SessionOf(&handle)->lastOperation == LastOperation::kNewBand) break;
        ASSERT_EQ(OutputComplete(&handle, 0), kOutputOk);
    }
    ASSERT_EQ(SessionOf(&handle)->lastOperation, LastOperation::kNewBand);
    platform::FailAllocationAfter(1);
    EXPECT_EQ(OutputInit(&handle, &params), kTableOrBufferFailed);
    platform::FailAllocationAfter(0);
    EXPECT_EQ(OutputComplete(&handle, 0), kOutputOk);
    CommandList *refused = nullptr;
    RasterLine line{};
    EXPECT_EQ(OutputProduce(&handle, &line, &refused), kBadParameters) << "no page is set up";
    EXPECT_EQ(refused, nullptr);
    // The job can start again.
    ASSERT_EQ(OutputInit(&handle, &params), kOutputOk);
    OutputClose(&handle);
    EXPECT_EQ(platform::LiveAllocations(), live);
}

}  // namespace

namespace {

// Found by fuzzing: a second set-up that failed part way left plane 0's band buffer but not every
// other buffer, and a host that went on producing anyway had its line written through a null block.
// Such a page takes no lines and ends no page, whichever allocation failed.
TEST(HostOrder, APageWhoseSetUpFailedPartWayTakesNoLines) {
    for (const bool continuous : {false, true}) {
        for (long n = 1;; ++n) {
            const long live = platform::LiveAllocations();
            const jobs::PrintJob job = jobs::MakeTestPageJob(0, 0, 300, continuous, 0.015, 1);
            JobParameters params = host::ParametersFor(job.mode, ProgramModule());
            OutputHandle handle = nullptr;
            ASSERT_EQ(OutputOpen(&handle), kOutputSessionCreated);
            // A job that ran first leaves its band height and plane count behind.
            ASSERT_EQ(OutputInit(&handle, &params), kOutputOk);
            platform::FailAllocationAfter(n);
            const std::uint16_t status = OutputInit(&handle, &params);
            const bool reachedEnd = platform::AllocationFaultPending();
            platform::FailAllocationAfter(0);
            if (reachedEnd) {
                EXPECT_EQ(status, kOutputOk);
                OutputClose(&handle);
                break;
            }
            SCOPED_TRACE("allocation " + std::to_string(n) + (continuous ? ", continuous" : ""));
            EXPECT_EQ(status, kTableOrBufferFailed);
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(job.width), 0x55);
            RasterLine line{};
            line.lineNumber = 3;
            for (int j = 0; j < jobs::kHostPlanes; ++j) line.planeLines[j] = PlaneLine{bytes.data(), job.width, 0, 0, 0};
            CommandList *list = nullptr;
            EXPECT_EQ(OutputProduce(&handle, &line, &list), kBadParameters);
            EXPECT_EQ(OutputFlush(&handle, &list), kBadParameters);
            EXPECT_EQ(OutputFormFeed(&handle, &list, 16), kBadParameters);
            EXPECT_EQ(list, nullptr);
            EXPECT_EQ(OutputComplete(&handle, 0), kOutputOk);
            OutputClose(&handle);
            EXPECT_EQ(platform::LiveAllocations(), live);
        }
    }
}

}  // namespace
