// Many output sessions printing different jobs on several threads at once, and many calibrations
// into different target directories at once: every result must equal, byte for byte, the same work
// done one at a time. Run under ThreadSanitizer by `./build.sh tsan`. The platform's fault hooks are
// process-wide, so nothing here arms them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "calibration_test_support.h"
#include "database_builder.h"
#include "job_fixture.h"
#include "print_job.h"
#include "tonecal.h"

namespace {

// The two counts below multiply this one: 4 x 6 gives 24 print jobs and 4 x 4 gives 16
// calibrations. The thread loops step by it too, so each index belongs to exactly one thread.
constexpr int kThreads = 4;
constexpr int kJobsPerThread = 6;
constexpr int kCalibrationsPerThread = 4;

// Runs work(t) on kThreads threads at once.
template <typename Work>
void OnThreads(Work work) {
    // Each thread gets its own copy of work, but a lambda that captures by reference still reaches
    // the caller's vectors, so work(t) must write only to elements no other t touches.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    // Joining before the return keeps the captured locals alive while threads use them, and makes
    // their writes visible to the caller's comparisons.
    for (std::thread &thread : threads) thread.join();
}

TEST(Concurrency, SessionsOnManyThreadsPrintWhatTheyPrintOneAtATime) {
    // Every kind of mode, normal and continuous, with the page at different heights on the sheet.
    struct Mode {
        std::int16_t quality, media;
        bool continuous;
    };
    const Mode modes[] = {{0, 0, false}, {10, 0, false}, {5, 0, false}, {15, 29, false}, {0, 0, true}, {10, 0, true}};
    std::vector<jobs::PrintJob> work;
    // Six modes over 24 jobs use each mode four times. The last argument grows from 0 to 920, so
    // jobs that share a mode still differ.
    for (int k = 0; k < kThreads * kJobsPerThread; ++k) {
        const Mode &mode = modes[k % std::size(modes)];
        work.push_back(jobs::MakeTestPageJob(mode.quality, mode.media, 300, mode.continuous, 0.03, 1 + k % 2, 40 * k));
    }
    // Fetched once before any thread starts; the serial and the threaded runs share this one
    // pointer.
    void *module = testing_support::ProgramModule();
    std::vector<std::vector<std::uint8_t>> alone(work.size());
    for (std::size_t k = 0; k < work.size(); ++k) {
        const jobs::PrintResult result = jobs::Print(work[k], module);
        // A failed job leaves no stream worth comparing with, so the test stops here.
        ASSERT_EQ(result.failedStatus, 0) << "job " << k;
        alone[k] = result.stream;
    }

    // Sized in advance: threads assign to separate elements and the vector never reallocates, so
    // no lock is needed.
    std::vector<jobs::PrintResult> together(work.size());
    OnThreads([&](int t) {
        // Thread 1, for example, takes jobs 1, 5, 9, 13, 17 and 21.
        for (int k = t; k < static_cast<int>(work.size()); k += kThreads) together[k] = jobs::Print(work[k], module);
    });
    for (std::size_t k = 0; k < work.size(); ++k) {
        EXPECT_EQ(together[k].failedStatus, 0) << "job " << k;
        EXPECT_EQ(together[k].stream, alone[k]) << "job " << k;
    }
    std::printf("[ threads  ] %d threads, %zu print jobs at once\n", kThreads, work.size());
}

fixtures::Curve Ramp(int step) {
    fixtures::Curve curve{};
    // The largest entry is 255 * step, 1020 for the steps used here; a step above 128 would no
    // longer fit in 16 bits.
    for (int i = 0; i < 256; ++i) curve[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * step);
    return curve;
}

fixtures::Bytes Database() {
    fixtures::DatabaseBuilder builder;
    builder.Identification("shared source database");
    // These numbers are repeated in the three tone sections below, so change both together.
    const std::int32_t first[] = {1200, 1201, 1202};
    builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, first, fixtures::ByteOrder::Little));
    const fixtures::Curve four[] = {Ramp(1), Ramp(2), Ramp(3), Ramp(4)};
    builder.AddSection(fixtures::kToneKind, 1200, fixtures::PlainToneBody(four, 16, fixtures::ByteOrder::Little));
    builder.AddSection(fixtures::kToneKind, 1201, fixtures::PlainToneBody(four, 0, fixtures::ByteOrder::Little));
    builder.AddSection(fixtures::kToneKind, 1202,
                       fixtures::TaggedToneBody(fixtures::StandardTaggedTable({{0, Ramp(1)}, {2, Ramp(2)}}),
                                                fixtures::ByteOrder::Little));
    return builder.Build();
}

struct CalibrationResult {
    std::int16_t status = 0;
    std::string resultName;
    std::map<std::string, fixtures::Bytes> files;
};

// One request per device key, each with its own adjustment values; every request is made twice, so
// the second finds the copy the first recorded.
CalibrationResult Calibrate(int k, const calibration_test::TemporaryDirectory &source,
                            const calibration_test::TemporaryDirectory &target) {
    CalibrationResult result;
    // The third field, 11 * k, keeps the keys distinct, while k % 3 also picks the row of values:
    // k = 4 gives {1, 1, 44, 22, 33} with row 1.
    const DeviceInfo device{static_cast<std::int16_t>(k % 3), 1, 11 * k, 22, 33};
    const std::int16_t values[3][6] = {{3, 0, -3, 0, 0, 0}, {-3, -3, 3, 3, 0, 0}, {0, 3, 0, -3, 3, 0}};
    DatabaseNames names{};
    // Nine characters are copied without a NUL; the zeroed struct supplies what follows.
    std::memcpy(names.sourceName, "ZRDB0.BIN", 9);
    std::memcpy(names.indexPrefix, "ZRCAL", 5);
    for (int round = 0; round < 2; ++round) {
        const std::int16_t status = ZRCalibration(&device, &names, values[k % 3], source.Wide(), target.Wide());
        // The first status is kept unless the second call returns nonzero: 0 then 7 reports 7, and
        // 5 then 0 still reports 5.
        if (round == 0 || status != 0) result.status = status;
    }
    // The length is bounded by the field, since a name may fill it without a NUL.
    result.resultName.assign(names.resultName, strnlen(names.resultName, sizeof names.resultName));
    // The contents are copied into memory because the caller's target directory goes away after
    // each request.
    for (const std::string &name : target.Listing()) result.files[name] = target.Read(name);
    return result;
}

TEST(Concurrency, CalibrationsIntoDifferentDirectoriesMatchTheSameCallsOneAtATime) {
    calibration_test::TemporaryDirectory source;
    // Written once, before the threads start; all requests then share this source.
    source.Write("ZRDB0.BIN", Database());
    const int count = kThreads * kCalibrationsPerThread;
    std::vector<CalibrationResult> alone(count);
    for (int k = 0; k < count; ++k) {
        calibration_test::TemporaryDirectory target;
        alone[k] = Calibrate(k, source, target);
        ASSERT_EQ(alone[k].status, kCalibrationOk) << "request " << k;
        // Two calls must leave two files in all, so a repeat that added another copy would fail
        // here.
        ASSERT_EQ(alone[k].files.size(), 2u) << "request " << k;
    }
    std::vector<CalibrationResult> together(count);
    OnThreads([&](int t) {
        for (int k = t; k < count; k += kThreads) {
            // A target for each request, local to the loop body, keeps one request's files out of
            // another's listing.
            calibration_test::TemporaryDirectory target;
            together[k] = Calibrate(k, source, target);
        }
    });
    for (int k = 0; k < count; ++k) {
        // The serial status was asserted to be kCalibrationOk, so equality here also demands
        // success.
        EXPECT_EQ(together[k].status, alone[k].status) << "request " << k;
        EXPECT_EQ(together[k].resultName, alone[k].resultName) << "request " << k;
        EXPECT_EQ(together[k].files, alone[k].files) << "request " << k;
    }
    std::printf("[ threads  ] %d threads, %d calibrations at once\n", kThreads, count);
}

}  // namespace
