// The platform layer's file hooks and counts, the same on every system: a hook fails exactly the
// n-th call of its kind, once, and open handles are counted until they are closed.
#include <gtest/gtest.h>

#include <cstdint>

#include "calibration_test_support.h"

namespace {

using calibration_test::Bytes;
using calibration_test::ResourceCheckedTest;
using calibration_test::TemporaryDirectory;
using testing_support::WideString;

// Arms one fault at a time for opening, reading, seeking, sizing, writing and deleting, and checks
// that the chosen call fails and that the same call made again succeeds. A fault is armed just
// before the calls it counts. The fixture supplies paths in a temporary directory, and the count
// of open handles is compared with the one taken before the test.
class PlatformHooks : public ResourceCheckedTest {
protected:
    WideString PathOf(const WideString &name) const { return WideString(dir.Wide()) + PLATFORM_WIDE("\\") + name; }

    HANDLE OpenForReading(const WideString &name) const {
        return CreateFileW(PathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    TemporaryDirectory dir;
};

TEST_F(PlatformHooks, FaultHookFailsTheNthOperationOfItsKind) {
    dir.Write("data", Bytes(4));
    // With a count of 2 the first open passes and the second fails; the third passes because the
    // fault is then used up.
    platform::FailFileOperationAfter(platform::FileOperation::Open, 2);
    HANDLE first = OpenForReading(PLATFORM_WIDE("data"));
    EXPECT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenForReading(PLATFORM_WIDE("data")), INVALID_HANDLE_VALUE);
    HANDLE third = OpenForReading(PLATFORM_WIDE("data"));
    EXPECT_NE(third, INVALID_HANDLE_VALUE);
    // Two and not three: the failed open adds no handle.
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_ + 2);

    std::uint8_t byte = 0;
    DWORD done = 0;
    platform::FailFileOperationAfter(platform::FileOperation::Read, 1);
    EXPECT_FALSE(ReadFile(first, &byte, 1, &done, nullptr));
    EXPECT_TRUE(ReadFile(first, &byte, 1, &done, nullptr));
    EXPECT_EQ(done, 1u);
    platform::FailFileOperationAfter(platform::FileOperation::Seek, 1);
    EXPECT_EQ(SetFilePointer(first, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(SetFilePointer(first, 2, nullptr, FILE_BEGIN), 2u);
    platform::FailFileOperationAfter(platform::FileOperation::Size, 1);
    EXPECT_EQ(GetFileSize(first, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetFileSize(first, nullptr), 4u);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(third));

    // Opened only after both reading handles are closed, since share mode 0 asks for sole use and
    // Windows refuses it while others are open.
    HANDLE writable = CreateFileW(PathOf(PLATFORM_WIDE("data")).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writable, INVALID_HANDLE_VALUE);
    platform::FailFileOperationAfter(platform::FileOperation::Write, 1);
    EXPECT_FALSE(WriteFile(writable, &byte, 1, &done, nullptr));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(WriteFile(writable, &byte, 1, &done, nullptr));
    EXPECT_TRUE(CloseHandle(writable));

    platform::FailFileOperationAfter(platform::FileOperation::Delete, 1);
    EXPECT_FALSE(DeleteFileW(PathOf(PLATFORM_WIDE("data")).c_str()));
    // An injected failure stops the deletion itself and does not merely report one.
    EXPECT_TRUE(dir.Exists("data"));
    EXPECT_TRUE(DeleteFileW(PathOf(PLATFORM_WIDE("data")).c_str()));
    EXPECT_FALSE(dir.Exists("data"));
}

}  // namespace
