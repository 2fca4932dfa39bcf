// File access of the calibration module: naming, opening, whole-file reads and writes, buffers,
// and the status of every failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calibration_test_support.h"
#include "file_access.h"

namespace {

using calibration_test::Bytes;
using calibration_test::ResourceCheckedTest;
using calibration_test::TemporaryDirectory;
using platform::FileOperation;

class FileAccess : public ResourceCheckedTest {
protected:
    void TearDown() override {
        ReleaseBuffer(ref.buffer);
        ResourceCheckedTest::TearDown();
    }

    TemporaryDirectory dir;
    FileRef ref{};
};

TEST_F(FileAccess, SetFileKeepsTheDirectoryWhenNoneIsGiven) {
    SetFile(ref, dir.Wide(), "first.dat");
    SetFile(ref, nullptr, "second.dat");
    EXPECT_EQ(ref.directory, dir.Wide());
    EXPECT_STREQ(ref.fileName, "second.dat");
    // The name ends at its NUL or after 31 characters; the rest of the field is cleared.
    SetFile(ref, nullptr, std::string_view("ab\0cd", 5));
    EXPECT_EQ(std::string(ref.fileName, 4), std::string("ab\0\0", 4));
    SetFile(ref, nullptr, std::string(40, 'n'));
    EXPECT_EQ(std::strlen(ref.fileName), 31u);
}

TEST_F(FileAccess, ReadWholeReadsEveryByteAndClosesTheFile) {
    const auto bytes = Bytes(300, 1);
    dir.Write("db.dat", bytes);
    ASSERT_EQ(ReadWhole(ref, dir.Wide(), "db.dat"), kOk);
    EXPECT_EQ(ref.length, 300u);
    ASSERT_NE(ref.buffer.data, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(ref.buffer.data, ref.buffer.data + 300), bytes);
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_);
}

TEST_F(FileAccess, ReadWholeTellsAMissingFileFromAnEmptyOne) {
    EXPECT_EQ(ReadWhole(ref, dir.Wide(), "missing.ini"), kCannotOpen);
    EXPECT_EQ(ref.buffer.data, nullptr);
    EXPECT_FALSE(dir.Exists("missing.ini"));

    dir.Write("empty.ini", {});
    EXPECT_EQ(ReadWhole(ref, dir.Wide(), "empty.ini"), kFileFailed);
    EXPECT_EQ(ref.buffer.data, nullptr);
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_);
}

TEST_F(FileAccess, ReadWholeRefusesABufferInUse) {
    dir.Write("db.dat", Bytes(10, 50));
    ASSERT_EQ(AllocateBuffer(4, ref.buffer), kOk);
    std::uint8_t *held = ref.buffer.data;
    std::memset(held, 0xAB, 4);
    EXPECT_EQ(ReadWhole(ref, dir.Wide(), "db.dat"), kOutOfMemory);
    EXPECT_EQ(ref.buffer.data, held);
    EXPECT_EQ(held[0], 0xAB);
    EXPECT_EQ(held[3], 0xAB);
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_);
}

// Sizes travel as signed 32-bit values: a file of 2 GiB or more (here sparse, so it costs nothing)
// has no size the layer can give, rather than a negative one or its low 32 bits.
TEST_F(FileAccess, FilesBeyondTwoGibibytesHaveNoSize) {
    const std::uint8_t byte = 1;
    for (const std::uintmax_t size : {std::uintmax_t{3} << 30, std::uintmax_t{4} << 30 | 10}) {
        dir.Write("huge.dat", {});
        std::filesystem::resize_file(dir.Path() / "huge.dat", size);
        ASSERT_EQ(OpenFile(ref, dir.Wide(), "huge.dat", kOpenForReading), kOk);
        EXPECT_EQ(GetSize(ref), kFileFailed) << size;
        CloseFile(ref);
        EXPECT_EQ(ReadWhole(ref, dir.Wide(), "huge.dat"), kFileFailed) << size;
        EXPECT_EQ(ref.buffer.data, nullptr);
        ref.buffer.data = const_cast<std::uint8_t *>(&byte);
        ref.length = 1;
        ref.writeOffset = kEndOfFile;
        EXPECT_EQ(WriteAt(ref, dir.Wide(), "huge.dat"), kFileFailed) << size;
        EXPECT_EQ(ref.writeOffset, kEndOfFile);
        ClearBuffer(ref.buffer);
        EXPECT_EQ(std::filesystem::file_size(dir.Path() / "huge.dat"), size);
    }
}

TEST_F(FileAccess, WriteAtTheEndAppendsAndRecordsWhere) {
    dir.Write("index.ini", Bytes(100));
    const auto line = Bytes(5, 200);
    ref.buffer.data = const_cast<std::uint8_t *>(line.data());  // borrowed, not owned
    ref.length = 5;
    ref.writeOffset = kEndOfFile;
    EXPECT_EQ(WriteAt(ref, dir.Wide(), "index.ini"), kOk);
    EXPECT_EQ(ref.writeOffset, 100);
    auto expected = Bytes(100);
    expected.insert(expected.end(), line.begin(), line.end());
    EXPECT_EQ(dir.Read("index.ini"), expected);
    ClearBuffer(ref.buffer);
}

TEST_F(FileAccess, WriteAtZeroLeavesTheLaterBytes) {
    dir.Write("index.ini", Bytes(10));
    const std::uint8_t head[3] = {9, 9, 9};
    ref.buffer.data = const_cast<std::uint8_t *>(head);
    ref.length = 3;
    ref.writeOffset = 0;
    EXPECT_EQ(WriteAt(ref, dir.Wide(), "index.ini"), kOk);
    auto expected = Bytes(10);
    expected[0] = expected[1] = expected[2] = 9;
    EXPECT_EQ(dir.Read("index.ini"), expected);
    // WriteAt never creates a file.
    EXPECT_EQ(WriteAt(ref, dir.Wide(), "other.ini"), kFileFailed);
    EXPECT_FALSE(dir.Exists("other.ini"));
    ClearBuffer(ref.buffer);
}

TEST_F(FileAccess, WriteAtWithoutItsBytesWritesNothing) {
    dir.Write("index.ini", Bytes(10));
    ref.length = 3;
    for (const std::int32_t offset : {0, kEndOfFile}) {
        ref.writeOffset = offset;
        EXPECT_EQ(WriteAt(ref, dir.Wide(), "index.ini"), kFileFailed) << offset;
    }
    EXPECT_EQ(dir.Read("index.ini"), Bytes(10));
}

TEST_F(FileAccess, CreateFreshReplacesAFileWithAnEmptyClosedOne) {
    dir.Write("copy.dat", Bytes(64));
    EXPECT_EQ(CreateFresh(ref, dir.Wide(), "copy.dat"), kOk);
    EXPECT_TRUE(dir.Exists("copy.dat"));
    EXPECT_TRUE(dir.Read("copy.dat").empty());
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_);

    EXPECT_EQ(CreateFresh(ref, dir.Wide(), "new.dat"), kOk);
    EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"copy.dat", "new.dat"}));
}

TEST_F(FileAccess, OpenModesReadOrReadAndWriteAndNothingElse) {
    dir.Write("db.dat", Bytes(8));
    std::uint8_t got[8] = {};
    const std::uint8_t put[2] = {0xAA, 0xBB};

    ASSERT_EQ(OpenFile(ref, dir.Wide(), "db.dat", kOpenForReading), kOk);
    EXPECT_EQ(GetSize(ref), 8);
    EXPECT_EQ(ReadBytes(ref, got), kOk);
    EXPECT_EQ(got[7], 7);
    EXPECT_EQ(WriteBytes(ref, put), kFileFailed);
    // Fewer bytes than asked for is a failure.
    EXPECT_EQ(SeekTo(ref, 4), kOk);
    EXPECT_EQ(ReadBytes(ref, got), kFileFailed);
    CloseFile(ref);

    ASSERT_EQ(OpenReadWrite(ref, dir.Wide(), "db.dat"), kOk);
    EXPECT_EQ(SeekTo(ref, 6), kOk);
    EXPECT_EQ(WriteBytes(ref, put), kOk);
    EXPECT_EQ(SeekTo(ref, -1), kFileFailed);
    CloseFile(ref);
    EXPECT_EQ(dir.Read("db.dat")[7], 0xBB);

    for (const std::int16_t mode : {2, -1, 3}) {
        EXPECT_EQ(OpenFile(ref, dir.Wide(), "db.dat", mode), kFileFailed) << mode;
        EXPECT_EQ(ref.handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_);
    }
    EXPECT_EQ(OpenFile(ref, dir.Wide(), "missing.dat", kOpenForReading), kFileFailed);
    EXPECT_EQ(ref.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenReadWrite(ref, dir.Wide(), "missing.dat"), kFileFailed);
    EXPECT_FALSE(dir.Exists("missing.dat"));
}

TEST_F(FileAccess, ClosingTwiceClosesOnce) {
    dir.Write("a.dat", Bytes(2));
    dir.Write("b.dat", Bytes(2));
    ASSERT_EQ(OpenFile(ref, dir.Wide(), "a.dat", kOpenForReading), kOk);
    CloseFile(ref);
    // Another file now gets the same system handle; a second close of ref must not touch it.
    FileRef other{};
    ASSERT_EQ(OpenFile(other, dir.Wide(), "b.dat", kOpenForReading), kOk);
    CloseFile(ref);
    EXPECT_EQ(GetSize(other), 2);
    CloseFile(other);
    FileRef never{};
    CloseFile(never);
    EXPECT_EQ(never.handle, nullptr);
}

TEST_F(FileAccess, NoDirectoryMeansNoFile) {
    dir.Write("db.dat", Bytes(8));
    const std::uint8_t byte = 1;
    ref.buffer.data = const_cast<std::uint8_t *>(&byte);
    ref.length = 1;
    EXPECT_EQ(OpenFile(ref, nullptr, "db.dat", kOpenForReading), kFileFailed);
    EXPECT_EQ(OpenFile(ref, nullptr, "db.dat", kOpenForReadWrite), kFileFailed);
    EXPECT_EQ(OpenReadWrite(ref, nullptr, "db.dat"), kFileFailed);
    EXPECT_EQ(CreateFresh(ref, nullptr, "db.dat"), kFileFailed);
    EXPECT_EQ(WriteAt(ref, nullptr, "db.dat"), kFileFailed);
    ClearBuffer(ref.buffer);
    EXPECT_EQ(ReadWhole(ref, nullptr, "db.dat"), kCannotOpen);
    EXPECT_EQ(ref.buffer.data, nullptr);
    EXPECT_EQ(dir.Read("db.dat"), Bytes(8));
}

TEST_F(FileAccess, NamesThatLeaveTheDirectoryAreRefused) {
    std::filesystem::create_directory(dir.Path() / "target");
    const auto target = calibration_test::Wide((dir.Path() / "target").string());
    dir.Write("outside.dat", Bytes(8));
    for (std::string_view name : {"..\\outside.dat", "../outside.dat", "..", ".", "", "c:outside.dat", "sub\\x.dat"}) {
        EXPECT_EQ(CreateFresh(ref, target.c_str(), name), kFileFailed) << name;
        EXPECT_EQ(OpenFile(ref, target.c_str(), name, kOpenForReading), kFileFailed) << name;
        EXPECT_EQ(ReadWhole(ref, target.c_str(), name), kCannotOpen) << name;
        EXPECT_EQ(ref.buffer.data, nullptr);
    }
    EXPECT_EQ(dir.Read("outside.dat"), Bytes(8));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "target"));
}

TEST_F(FileAccess, NoMemoryForAPathIsAFileFailure) {
    dir.Write("db.dat", Bytes(8));
    // The first allocation is the converted name, the second the path.
    for (long failing : {1, 2}) {
        platform::FailAllocationAfter(failing);
        EXPECT_EQ(OpenFile(ref, dir.Wide(), "db.dat", kOpenForReading), kFileFailed) << failing;
        platform::FailAllocationAfter(failing);
        EXPECT_EQ(CreateFresh(ref, dir.Wide(), "db.dat"), kFileFailed) << failing;
        EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_);
    }
    EXPECT_EQ(dir.Read("db.dat"), Bytes(8));
}

TEST_F(FileAccess, BuffersRefuseToBeOverwrittenAndReleaseOnce) {
    OwnedBuffer buffer{};
    ASSERT_EQ(AllocateBuffer(16, buffer), kOk);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.data[15], 0);  // zero-filled
    std::uint8_t *held = buffer.data;
    EXPECT_EQ(AllocateBuffer(16, buffer), kOutOfMemory);
    EXPECT_EQ(buffer.data, held);
    ReleaseBuffer(buffer);
    EXPECT_EQ(buffer.data, nullptr);
    ReleaseBuffer(buffer);

    platform::FailAllocationAfter(1);
    EXPECT_EQ(AllocateBuffer(16, buffer), kOutOfMemory);
    EXPECT_EQ(buffer.data, nullptr);

    // Clearing forgets without freeing: the block is the caller's to release.
    ASSERT_EQ(AllocateBuffer(16, buffer), kOk);
    OwnedBuffer kept = buffer;
    ClearBuffer(buffer);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_ + 1);
    ReleaseBuffer(kept);
}

// A buffer for a read follows the same rules, zero fill apart.
TEST_F(FileAccess, ReadBuffersRefuseABufferInUseAndNoMemory) {
    OwnedBuffer buffer{};
    ASSERT_EQ(AllocateReadBuffer(16, buffer), kOk);
    ASSERT_NE(buffer.data, nullptr);
    std::uint8_t *held = buffer.data;
    EXPECT_EQ(AllocateReadBuffer(16, buffer), kOutOfMemory);
    EXPECT_EQ(buffer.data, held);
    ReleaseBuffer(buffer);
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_);

    platform::FailAllocationAfter(1);
    EXPECT_EQ(AllocateReadBuffer(16, buffer), kOutOfMemory);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_);
}

// Every failure that the platform can be made to produce, one at a time, for each whole-file
// operation: the status it gives, and nothing left open or allocated once the caller has released
// the buffer that the operation may keep.
struct FaultCase {
    const char *what;
    enum Operation { Read, AppendAtEnd, WriteAtStart, CreateOverExisting, CreateNew } operation;
    bool allocationFault;
    FileOperation fileFault;
    long nth;
    Status expected;
    const char *fileAfter;  // "old": untouched; "gone": deleted and not created again
};

TEST_F(FileAccess, EveryPlatformFailureGivesItsStatus) {
    using F = FileOperation;
    const FaultCase cases[] = {
        {"read: name memory", FaultCase::Read, true, F::Open, 1, kCannotOpen, "old"},
        {"read: path memory", FaultCase::Read, true, F::Open, 2, kCannotOpen, "old"},
        {"read: buffer memory", FaultCase::Read, true, F::Open, 3, kOutOfMemory, "old"},
        {"read: open", FaultCase::Read, false, F::Open, 1, kCannotOpen, "old"},
        {"read: size", FaultCase::Read, false, F::Size, 1, kFileFailed, "old"},
        {"read: seek", FaultCase::Read, false, F::Seek, 1, kFileFailed, "old"},
        {"read: read", FaultCase::Read, false, F::Read, 1, kFileFailed, "old"},
        {"append: name memory", FaultCase::AppendAtEnd, true, F::Open, 1, kFileFailed, "old"},
        {"append: path memory", FaultCase::AppendAtEnd, true, F::Open, 2, kFileFailed, "old"},
        {"append: open", FaultCase::AppendAtEnd, false, F::Open, 1, kFileFailed, "old"},
        {"append: size", FaultCase::AppendAtEnd, false, F::Size, 1, kFileFailed, "old"},
        {"append: seek", FaultCase::AppendAtEnd, false, F::Seek, 1, kFileFailed, "old"},
        {"append: write", FaultCase::AppendAtEnd, false, F::Write, 1, kFileFailed, "old"},
        {"write at 0: seek", FaultCase::WriteAtStart, false, F::Seek, 1, kFileFailed, "old"},
        {"write at 0: write", FaultCase::WriteAtStart, false, F::Write, 1, kFileFailed, "old"},
        {"create: name memory", FaultCase::CreateOverExisting, true, F::Open, 1, kFileFailed, "old"},
        {"create: path memory", FaultCase::CreateOverExisting, true, F::Open, 2, kFileFailed, "old"},
        // The probe cannot open the file, so it is not deleted and the create finds it there.
        {"create: probe open", FaultCase::CreateOverExisting, false, F::Open, 1, kFileFailed, "old"},
        {"create: delete", FaultCase::CreateOverExisting, false, F::Delete, 1, kFileFailed, "old"},
        {"create: create", FaultCase::CreateOverExisting, false, F::Open, 2, kFileFailed, "gone"},
        {"create new: create", FaultCase::CreateNew, false, F::Open, 2, kFileFailed, "gone"},
    };
    const auto old = Bytes(20, 100);
    const std::uint8_t line[4] = {1, 2, 3, 4};
    for (const auto &c : cases) {
        dir.Write("file.dat", old);
        if (c.operation == FaultCase::CreateNew) std::filesystem::remove(dir.Path() / "file.dat");
        FileRef target{};
        target.buffer.data = const_cast<std::uint8_t *>(line);
        target.length = 4;
        target.writeOffset = c.operation == FaultCase::AppendAtEnd ? kEndOfFile : 0;
        if (c.operation == FaultCase::Read) ClearBuffer(target.buffer);

        if (c.allocationFault) {
            platform::FailAllocationAfter(c.nth);
        } else {
            platform::FailFileOperationAfter(c.fileFault, c.nth);
        }
        Status status = kOk;
        switch (c.operation) {
        case FaultCase::Read: status = ReadWhole(target, dir.Wide(), "file.dat"); break;
        case FaultCase::AppendAtEnd:
        case FaultCase::WriteAtStart: status = WriteAt(target, dir.Wide(), "file.dat"); break;
        case FaultCase::CreateOverExisting:
        case FaultCase::CreateNew: status = CreateFresh(target, dir.Wide(), "file.dat"); break;
        }
        platform::FailAllocationAfter(0);
        platform::ClearFileFaults();

        EXPECT_EQ(status, c.expected) << c.what;
        EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_) << c.what;
        if (c.operation == FaultCase::Read) {
            // Only a failure after the buffer was had leaves it for the caller to release.
            if (c.expected == kCannotOpen || c.expected == kOutOfMemory || c.fileFault == F::Size) {
                EXPECT_EQ(target.buffer.data, nullptr) << c.what;
            }
            ReleaseBuffer(target.buffer);
        }
        EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_) << c.what;
        const std::string after = c.fileAfter;
        if (after == "old") {
            EXPECT_EQ(dir.Read("file.dat"), old) << c.what;
        } else if (after == "gone") {
            EXPECT_FALSE(dir.Exists("file.dat")) << c.what;
        }
    }
}

}  // namespace
