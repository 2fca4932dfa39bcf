// The walk's image of the copy: every byte of the file in memory, read into a kept block only when
// the file fits in it, nothing held after a failure, and the changed stretch written back in one
// write over the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "calibration_test_support.h"
#include "database_image.h"
#include "step_results.h"

namespace {

using calibration_test::Bytes;
using calibration_test::ResourceCheckedTest;
using calibration_test::TemporaryDirectory;
using platform::FileOperation;

class Image : public ResourceCheckedTest {
  protected:
    void TearDown() override {
        ReleaseImage(image);
        file.Close();
        ResourceCheckedTest::TearDown();
    }

    void Open(const std::vector<std::uint8_t> &bytes) {
        file.Close();
        dir.Write("copy.dat", bytes);
        ASSERT_EQ(OpenFile(file, dir.Wide(), "copy.dat", OpenMode::ReadWrite), kOk);
    }

    std::vector<std::uint8_t> Held() const {
        const auto bytes = ImageBytes(image);
        return {bytes.begin(), bytes.end()};
    }

    // A block of capacity bytes handed to the image as the copy step hands over its own.
    void Keep(std::uint32_t capacity) {
        OwnedBlock block;
        ASSERT_TRUE(block.Allocate(capacity));
        std::memset(block.Address(), 0xEE, capacity);
        void *kept = block.Address();
        KeepImageBlock(image, std::move(block), capacity);
        EXPECT_EQ(image.block.Address(), kept);
        EXPECT_EQ(image.capacity, capacity);
    }

    TemporaryDirectory dir;
    OwnedFile file;
    DatabaseImage image{};
};

TEST_F(Image, HoldsEveryByteOfTheFile) {
    // An empty file counts as held too, with one block like the others. The sizes grow, so a block
    // taken for one round is too small for the next and must not be left behind when it is
    // replaced.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{300}, std::size_t{70000}}) {
        const auto bytes = Bytes(size, 7);
        Open(bytes);
        ASSERT_EQ(ReadImage(file, image), kOk) << size;
        EXPECT_TRUE(HoldsImage(image)) << size;
        EXPECT_EQ(Held(), bytes) << size;
        EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_ + 1) << "one block, however often read";
    }
}

// Whether a new block is taken shows in the allocation hook: with the next allocation refused, only
// a read into the kept block can succeed.
TEST_F(Image, ReadsIntoAKeptBlockOnlyWhenTheFileFits) {
    const auto bytes = Bytes(500, 3);
    // One byte too small, an exact fit, and room to spare.
    for (const std::uint32_t capacity : {499u, 500u, 600u}) {
        Open(bytes);
        Keep(capacity);
        EXPECT_FALSE(HoldsImage(image)) << "a kept block holds no file yet";
        platform::FailAllocationAfter(1);
        const Status status = ReadImage(file, image);
        platform::FailAllocationAfter(0);
        if (capacity >= 500) {
            ASSERT_EQ(status, kOk) << capacity;
        } else {
            EXPECT_EQ(status, kOutOfMemory) << capacity;
            EXPECT_FALSE(HoldsImage(image));
            EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_) << "the small block is given up";
            // Once memory is available again the same image can be read, so a failed read leaves
            // it usable.
            ASSERT_EQ(ReadImage(file, image), kOk);
        }
        // With 600 bytes of capacity the image must still show 500 bytes, the file's size and not
        // the block's.
        EXPECT_EQ(Held(), bytes) << capacity;
        EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_ + 1) << capacity;
        ReleaseImage(image);
    }
}

TEST_F(Image, FailuresHoldNothing) {
    struct Case {
        const char *what;
        bool allocation;
        FileOperation operation;
        bool keepBlock;
        Status expected;
    };
    const Case cases[] = {
        {"size", false, FileOperation::Size, false, kFileFailed},
        {"seek", false, FileOperation::Seek, false, kFileFailed},
        {"read", false, FileOperation::Read, false, kFileFailed},
        {"read into a kept block", false, FileOperation::Read, true, kFileFailed},
        {"block", true, FileOperation::Open, false, kOutOfMemory},
    };
    Open(Bytes(64));
    for (const Case &c : cases) {
        if (c.keepBlock) Keep(64);
        if (c.allocation) platform::FailAllocationAfter(1);
        else platform::FailFileOperationAfter(c.operation, 1);
        EXPECT_EQ(ReadImage(file, image), c.expected) << c.what;
        platform::FailAllocationAfter(0);
        platform::ClearFileFaults();
        EXPECT_FALSE(HoldsImage(image)) << c.what;
        EXPECT_FALSE(image.block) << c.what;
        EXPECT_TRUE(ImageBytes(image).empty()) << c.what;
        EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_) << c.what;
    }
}

TEST_F(Image, ChangesGoBackInOneWriteOverTheSameBytes) {
    const auto before = Bytes(1000, 9);
    Open(before);
    ASSERT_EQ(ReadImage(file, image), kOk);
    // A view into the image, not a copy: writing through it changes the image, but MarkChanged
    // must be told, or the write-back would not cover those bytes.
    const auto bytes = ImageBytes(image);
    for (std::size_t i = 500; i < 504; ++i) bytes[i] ^= 0xFF;
    MarkChanged(image, 500, 4);
    for (std::size_t i = 100; i < 110; ++i) bytes[i] ^= 0xFF;
    MarkChanged(image, 100, 10);
    MarkChanged(image, 300, 0);  // nothing
    // The range is half open and grows to cover both marks, though the later bytes were marked
    // first: from 100 up to 500 + 4 = 504. The untouched bytes from 110 to 499 are written too,
    // which does no harm because they equal the file's.
    EXPECT_EQ(image.changedFrom, 100u);
    EXPECT_EQ(image.changedTo, 504u);
    EXPECT_EQ(dir.Read("copy.dat"), before) << "nothing reaches the file before the write-back";

    // Set to strike the second write. If the fault is still pending afterwards, there was no
    // second write.
    platform::FailFileOperationAfter(FileOperation::Write, 2);
    ASSERT_EQ(WriteChanges(file, image), kOk);
    EXPECT_TRUE(platform::FileFaultPending()) << "more than one write";
    platform::ClearFileFaults();
    EXPECT_EQ(dir.Read("copy.dat"), Held());
    EXPECT_EQ(Held().size(), before.size());

    // Written once: a second write-back has nothing to write.
    platform::FailFileOperationAfter(FileOperation::Write, 1);
    EXPECT_EQ(WriteChanges(file, image), kOk);
    EXPECT_TRUE(platform::FileFaultPending());
}

TEST_F(Image, AFailedWriteBackIsAFileFailureAndIsNotRepeated) {
    const auto before = Bytes(100, 1);
    for (const FileOperation operation : {FileOperation::Seek, FileOperation::Write}) {
        Open(before);
        ASSERT_EQ(ReadImage(file, image), kOk);
        ImageBytes(image)[40] = 0;
        MarkChanged(image, 40, 1);
        platform::FailFileOperationAfter(operation, 1);
        EXPECT_EQ(WriteChanges(file, image), kFileFailed);
        platform::ClearFileFaults();
        // The failed attempt has dropped the changed range, so this call finds nothing to write
        // and returns kOk. The file therefore keeps its old bytes although the image holds the new
        // one.
        EXPECT_EQ(WriteChanges(file, image), kOk);
        EXPECT_EQ(dir.Read("copy.dat"), before);
    }
}

}  // namespace
