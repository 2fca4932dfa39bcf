// The working record of a calibration call and the name handed back to the host.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "calibration_test_support.h"
#include "context.h"

namespace {

using calibration_test::ResourceCheckedTest;

class Context : public ResourceCheckedTest {
protected:
    DeviceInfo device{7, 1, 11, 12, 13};
    DatabaseNames names{};
    std::array<std::int16_t, 6> adjustments{};
    CalibrationRequest request{&device, &names, adjustments.data(), PLATFORM_WIDE("src"), PLATFORM_WIDE("dst")};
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
    EXPECT_EQ(context->hostOrder, std::endian::native == std::endian::big ? HostOrder::Big : HostOrder::Little);
    EXPECT_EQ(context->outcome, Outcome::Undecided);
    EXPECT_EQ(context->recordCount, 0);
    EXPECT_EQ(context->records, nullptr);
    EXPECT_EQ(context->recordBuffer.data, nullptr);
    EXPECT_EQ(context->indexFile.buffer.data, nullptr);
    EXPECT_EQ(std::string(context->indexName, 16), std::string(16, '\0'));
    EXPECT_EQ(std::string(context->copyName, 16), std::string(16, '\0'));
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

// A 16-byte name field: the text, then NULs up to the field's end.
std::string Field(std::string_view text) {
    std::string field(text);
    field.resize(16, '\0');
    return field;
}

struct HandBackCase {
    const char *what;
    bool withContext;
    Status status;
    std::string copyName, sourceName, expected;  // 16 bytes each
};

TEST_F(Context, HandBackNameChoosesTheCopyOnlyOnSuccess) {
    using namespace std::string_view_literals;
    const HandBackCase cases[] = {
        {"copy on success", true, kOk, Field("zrdb1.dat"), Field("ZRDB0.DAT"), Field("zrdb1.dat")},
        {"16-character copy, no NUL", true, kOk, "abcdefghijklmnop", Field("src.dat"), "abcdefghijklmnop"},
        {"16-character source on failure", true, kFileFailed, Field("copy.dat"), "ABCDEFGHIJKLMNOP",
         "ABCDEFGHIJKLMNOP"},
        {"not allowed", true, kNotAllowed, Field("copy.dat"), Field("src.dat"), Field("src.dat")},
        {"out of memory", true, kOutOfMemory, Field("copy.dat"), Field("src.dat"), Field("src.dat")},
        {"inner -2", true, kCannotOpen, Field("copy.dat"), Field("src.dat"), Field("src.dat")},
        {"inner -1", true, kNegative, Field("copy.dat"), Field("src.dat"), Field("src.dat")},
        {"success without a context", false, kOk, Field("copy.dat"), Field("src.dat"), Field("src.dat")},
        // Bytes after the first NUL are not handed on.
        {"copy stops at its NUL", true, kOk, Field("a\0bcdefghijklmno"sv), Field("s"), Field("a")},
        {"source stops at its NUL", false, kOk, Field("c"), Field("s\0urce"sv), Field("s")},
    };
    for (const auto &c : cases) {
        CalibrationContext *context = nullptr;
        ASSERT_EQ(CreateContext(request, &context), kOk);
        ASSERT_EQ(c.copyName.size(), 16u);
        ASSERT_EQ(c.sourceName.size(), 16u);
        std::memcpy(context->copyName, c.copyName.data(), 16);
        std::memcpy(names.sourceName, c.sourceName.data(), 16);
        std::memset(names.resultName, 'x', sizeof names.resultName);
        std::memcpy(names.indexPrefix, "PREFX", 5);
        HandBackName(c.withContext ? context : nullptr, &names, c.status);
        EXPECT_EQ(std::string(names.resultName, 16), c.expected) << c.what;
        // The fields around the result are left as they were.
        EXPECT_EQ(std::string(names.sourceName, 16), c.sourceName) << c.what;
        EXPECT_EQ(std::string(names.indexPrefix, 5), "PREFX") << c.what;
        ReleaseContext(context);
    }
    HandBackName(nullptr, nullptr, kOk);
}

}  // namespace
