// The working record of a calibration call and the name handed back to the host.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "calibration_test_support.h"
#include "context.h"
#include "step_results.h"

namespace {

using calibration_test::ResourceCheckedTest;

// The fixture behind these tests. Its request only borrows pointers to the members beside it, so a
// test that changes names in place changes what a context made from that request sees, and those
// members must outlive every context made from it.
class Context : public ResourceCheckedTest {
protected:
    DeviceInfo device{7, 1, 11, 12, 13};
    DatabaseNames names{};
    std::array<std::int16_t, 6> adjustments{};
    // Members are initialised in declaration order, so this one stays below the three whose
    // addresses it takes.
    CalibrationRequest request{&device, &names, adjustments.data(), PLATFORM_WIDE("src"), PLATFORM_WIDE("dst")};
};

TEST_F(Context, CreationKeepsTheRequestAndStartsEmpty) {
    OwnedContext context;
    EXPECT_FALSE(context);
    ASSERT_EQ(context.Create(request), kOk);
    ASSERT_TRUE(context);
    // The one new allocation is the context itself; its record, section and image blocks start out
    // empty.
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_ + 1);
    EXPECT_EQ(context->device, &device);
    EXPECT_EQ(context->names, &names);
    // Comparing pointers, not contents, shows that the context refers to the caller's array and
    // makes no copy of it.
    EXPECT_EQ(context->adjustments, adjustments.data());
    EXPECT_EQ(context->sourceDir, request.sourceDir);
    EXPECT_EQ(context->targetDir, request.targetDir);
    EXPECT_EQ(context->hostOrder, std::endian::native == std::endian::big ? HostOrder::Big : HostOrder::Little);
    EXPECT_EQ(context->records.count, 0);
    EXPECT_FALSE(context->records.block);
    EXPECT_FALSE(context->section.body);
    EXPECT_FALSE(context->image.block);
    EXPECT_FALSE(context->database);
    // The explicit length makes the comparison cover all 16 bytes; building the string from the
    // pointer alone would stop at the first NUL and miss stray bytes after it.
    EXPECT_EQ(std::string(context->indexName, 16), std::string(16, '\0'));
    EXPECT_EQ(std::string(context->copyName, 16), std::string(16, '\0'));
    EXPECT_EQ(context->tableIdCount, 0);
    EXPECT_FALSE(context->copyBegun);
}

TEST_F(Context, NoMemoryForTheContextIsOutOfMemory) {
    OwnedContext context;
    // A count of 1 fails the very next allocation, and fails it once: the Create further down
    // succeeds without the fault being cleared, so it has to be armed again after that.
    platform::FailAllocationAfter(1);
    EXPECT_EQ(context.Create(request), kOutOfMemory);
    EXPECT_FALSE(context);

    // A context held before is ended first, also when the new one cannot be had.
    ASSERT_EQ(context.Create(request), kOk);
    platform::FailAllocationAfter(1);
    EXPECT_EQ(context.Create(request), kOutOfMemory);
    EXPECT_FALSE(context);
    // Back at the baseline, which shows the earlier context was freed although its replacement
    // failed.
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_);
}

// Whatever blocks and files the steps left in the context go with it, whether it is released or
// its owner goes out of scope.
TEST_F(Context, EndingTheContextReturnsWhateverTheStepsLeft) {
    // Declared before the contexts, so it is destroyed after them, when their file in it is
    // already closed.
    calibration_test::TemporaryDirectory dir;
    dir.Write("copy.dat", calibration_test::Bytes(8));
    // A failed ASSERT in here leaves only the lambda; the test itself would go on.
    const auto fill = [&](OwnedContext &context) {
        ASSERT_EQ(context.Create(request), kOk);
        ASSERT_TRUE(context->records.block.Allocate(128));
        ASSERT_TRUE(context->section.body.Allocate(32));
        ASSERT_TRUE(context->image.block.Allocate(64));
        ASSERT_EQ(OpenFile(context->database, dir.Wide(), "copy.dat", OpenMode::ReadWrite), kOk);
        // Four allocations are the context plus the blocks of 128, 32 and 64 bytes; the open file
        // is counted separately, as a handle.
        EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_ + 4);
        EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_ + 1);
    };
    OwnedContext released;
    fill(released);
    released.Release();
    EXPECT_FALSE(released);
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_);
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_);
    // Releasing an owner that is already empty must do nothing.
    released.Release();

    {
        // The inner scope runs the destructor before the counts below are compared.
        OwnedContext scoped;
        fill(scoped);
    }
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_);
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_);
}

// A 16-byte name field: the text, then NULs up to the field's end.
std::string Field(std::string_view text) {
    // The view carries its own length, so a NUL inside the text survives: "s\0urce" gives six
    // characters and then ten NULs.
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
        {"success without a context", false, kOk, Field("copy.dat"), Field("src.dat"), Field("src.dat")},
        // Bytes after the first NUL are not handed on.
        {"copy stops at its NUL", true, kOk, Field("a\0bcdefghijklmno"sv), Field("s"), Field("a")},
        {"source stops at its NUL", false, kOk, Field("c"), Field("s\0urce"sv), Field("s")},
    };
    for (const auto &c : cases) {
        OwnedContext context;
        // Made for the rows without a context too, so that a copy name exists there and still must
        // not be chosen.
        ASSERT_EQ(context.Create(request), kOk);
        ASSERT_EQ(c.copyName.size(), 16u);
        ASSERT_EQ(c.sourceName.size(), 16u);
        // Copies exactly 16 bytes, because a full field such as "abcdefghijklmnop" has no
        // terminator.
        std::memcpy(context->copyName, c.copyName.data(), 16);
        std::memcpy(names.sourceName, c.sourceName.data(), 16);
        // The filler exposes missing padding: for the result "a", the other 15 bytes must all have
        // become NUL.
        std::memset(names.resultName, 'x', sizeof names.resultName);
        std::memcpy(names.indexPrefix, "PREFX", 5);
        HandBackName(c.withContext ? context.Get() : nullptr, &names, c.status);
        EXPECT_EQ(std::string(names.resultName, 16), c.expected) << c.what;
        // The fields around the result are left as they were.
        EXPECT_EQ(std::string(names.sourceName, 16), c.sourceName) << c.what;
        EXPECT_EQ(std::string(names.indexPrefix, 5), "PREFX") << c.what;
    }
    // Null names must be tolerated even with a success status; the check is simply that the call
    // returns.
    HandBackName(nullptr, nullptr, kOk);
}

}  // namespace
