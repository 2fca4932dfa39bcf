// The working record of a calibration call and the name handed back to the host.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "calibration_test_support.h"
#include "context.h"

namespace {

using calibration_test::ResourceCheckedTest;

class Context : public ResourceCheckedTest {
protected:
    DeviceInfo device{7, 1, 11, 12, 13};
    DatabaseNames names{};
    std::array<std::int16_t, 6> adjustments{};
    CalibrationRequest request{&device, &names, adjustments.data(), u"src", u"dst"};
};

TEST_F(Context, CreationKeepsTheRequestAndStartsEmpty) {
    CalibrationContext *context = nullptr;
    ASSERT_EQ(CreateContext(request, &context), kOk);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_ + 1);
    EXPECT_EQ(context->device, &device);
    EXPECT_EQ(context->names, &names);
    EXPECT_EQ(context->adjustments, adjustments.data());
    EXPECT_EQ(context->sourceDir, request.sourceDir);
    EXPECT_EQ(context->targetDir, request.targetDir);
    EXPECT_EQ(context->hostOrder, std::endian::native == std::endian::big ? 2 : 1);
    EXPECT_EQ(context->outcome, Outcome::Undecided);
    EXPECT_EQ(context->copyName, context->copyNameField);
    EXPECT_EQ(context->recordCount, 0);
    EXPECT_EQ(context->records, nullptr);
    EXPECT_EQ(context->recordBuffer.data, nullptr);
    EXPECT_EQ(context->indexFile.buffer.data, nullptr);
    EXPECT_EQ(std::string(context->indexName, 16), std::string(16, '\0'));
    EXPECT_EQ(std::string(context->copyNameField, 16), std::string(16, '\0'));
    EXPECT_EQ(context->tableIdCount, 0);
    ReleaseContext(context);
}

TEST_F(Context, NoMemoryForTheContextIsOutOfMemory) {
    platform::FailAllocationAfter(1);
    CalibrationContext *context = reinterpret_cast<CalibrationContext *>(&device);
    EXPECT_EQ(CreateContext(request, &context), kOutOfMemory);
    EXPECT_EQ(context, nullptr);
}

TEST_F(Context, ReleaseReturnsTheRecordTableAndWhateverTheStepsLeft) {
    CalibrationContext *context = nullptr;
    ASSERT_EQ(CreateContext(request, &context), kOk);
    ASSERT_EQ(AllocateBuffer(128, context->recordBuffer), kOk);
    ASSERT_EQ(AllocateBuffer(64, context->indexFile.buffer), kOk);
    ASSERT_TRUE(AllocateBlock(context->database.section.block, 32));
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_ + 4);
    ReleaseContext(context);
    ReleaseContext(nullptr);
}

struct HandBackCase {
    const char *what;
    bool withContext;
    Status status;
    const char *copyName;    // 16 bytes
    const char *sourceName;  // 16 bytes
    const char *expected;    // 16 bytes
};

TEST_F(Context, HandBackNameChoosesTheCopyOnlyOnSuccess) {
    const HandBackCase cases[] = {
        {"copy on success", true, kOk, "zrdb1.dat\0\0\0\0\0\0\0", "ZRDB0.DAT\0\0\0\0\0\0\0", "zrdb1.dat\0\0\0\0\0\0\0"},
        {"16-character copy, no NUL", true, kOk, "abcdefghijklmnop", "src.dat\0\0\0\0\0\0\0\0\0", "abcdefghijklmnop"},
        {"16-character source on failure", true, kFileFailed, "copy.dat\0\0\0\0\0\0\0\0", "ABCDEFGHIJKLMNOP",
         "ABCDEFGHIJKLMNOP"},
        {"not allowed", true, kNotAllowed, "copy.dat\0\0\0\0\0\0\0\0", "src.dat\0\0\0\0\0\0\0\0\0",
         "src.dat\0\0\0\0\0\0\0\0\0"},
        {"out of memory", true, kOutOfMemory, "copy.dat\0\0\0\0\0\0\0\0", "src.dat\0\0\0\0\0\0\0\0\0",
         "src.dat\0\0\0\0\0\0\0\0\0"},
        {"inner -2", true, kCannotOpen, "copy.dat\0\0\0\0\0\0\0\0", "src.dat\0\0\0\0\0\0\0\0\0",
         "src.dat\0\0\0\0\0\0\0\0\0"},
        {"inner -1", true, kNegative, "copy.dat\0\0\0\0\0\0\0\0", "src.dat\0\0\0\0\0\0\0\0\0",
         "src.dat\0\0\0\0\0\0\0\0\0"},
        {"success without a context", false, kOk, "copy.dat\0\0\0\0\0\0\0\0", "src.dat\0\0\0\0\0\0\0\0\0",
         "src.dat\0\0\0\0\0\0\0\0\0"},
        // Bytes after the first NUL are not handed on.
        {"stops at the NUL", true, kOk, "a\0bcdefghijklmno", "s\0urce\0\0\0\0\0\0\0\0\0", "a\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
        {"source stops at the NUL", false, kOk, "c\0", "s\0urce\0\0\0\0\0\0\0\0\0", "s\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
    };
    for (const auto &c : cases) {
        CalibrationContext *context = nullptr;
        ASSERT_EQ(CreateContext(request, &context), kOk);
        std::memcpy(context->copyName, c.copyName, 16);
        std::memcpy(names.sourceName, c.sourceName, 16);
        std::memset(names.resultName, 'x', sizeof names.resultName);
        std::memcpy(names.indexPrefix, "PREFX", 5);
        HandBackName(c.withContext ? context : nullptr, &names, c.status);
        EXPECT_EQ(std::string(names.resultName, 16), std::string(c.expected, 16)) << c.what;
        // The fields around the result are left as they were.
        EXPECT_EQ(std::string(names.sourceName, 16), std::string(c.sourceName, 16)) << c.what;
        EXPECT_EQ(std::string(names.indexPrefix, 5), "PREFX") << c.what;
        ReleaseContext(context);
    }
    HandBackName(nullptr, nullptr, kOk);
}

}  // namespace
