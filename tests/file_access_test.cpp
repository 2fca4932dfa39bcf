// File access of the calibration module: naming, opening, whole-file reads and writes, the owners
// of open files, and the status of every failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calibration_test_support.h"
#include "file_access.h"
#include "step_results.h"

namespace {

using calibration_test::Bytes;
using calibration_test::ResourceCheckedTest;
using calibration_test::TemporaryDirectory;
using platform::FileOperation;

// Tests that run the file layer on real files in a temporary directory and judge each call twice:
// by the status it returns, and by what it leaves on disk, open or allocated. Each test opens
// through the shared file owner or reads into the shared byte holder, then looks at the result
// through the directory helper, which does not go through the functions under test. Live handle
// and allocation counts are compared with handlesBefore_ and allocationsBefore_, so a leak shows
// even where the status is right. The last tests make platform calls fail on purpose and must
// clear those faults before they look at the disk.
class FileAccess : public ResourceCheckedTest {
protected:
    // Both members are emptied before the base class's TearDown runs. Their own destructors would
    // come only after it, when the fixture is destroyed, so a file or block still held at the end
    // of a test would count as live there.
    void TearDown() override {
        file.Close();
        bytes = FileBytes{};
        ResourceCheckedTest::TearDown();
    }

    // Declared first and so destroyed last: the file owner and the bytes are gone before the
    // directory object is.
    TemporaryDirectory dir;
    OwnedFile file;
    FileBytes bytes;
};

TEST_F(FileAccess, ANameEndsAtItsNulOrAfter31Characters) {
    dir.Write("ab", Bytes(1));
    // The length of 5 is given because a view built from the literal alone would stop at the NUL
    // and never carry "cd" to the call. Size 1 shows that the file "ab" was opened.
    ASSERT_EQ(OpenFile(file, dir.Wide(), std::string_view("ab\0cd", 5), OpenMode::Reading), kOk);
    EXPECT_EQ(GetSize(file), 1);
    dir.Write(std::string(31, 'n'), Bytes(2));
    // Forty characters are cut to 31, which is the name of the 2-byte file just written. The owner
    // still holds "ab" here, and the open replaces it.
    ASSERT_EQ(OpenFile(file, dir.Wide(), std::string(40, 'n'), OpenMode::Reading), kOk);
    EXPECT_EQ(GetSize(file), 2);
    file.Close();
    EXPECT_EQ(CreateFresh(dir.Wide(), std::string(40, 'm')), kOk);
    EXPECT_TRUE(dir.Exists(std::string(31, 'm')));
    // Three files: "ab", the 31 n's and the 31 m's. A file under the uncut 40-character name would
    // make a fourth.
    EXPECT_EQ(dir.Listing().size(), 3u);
}

TEST_F(FileAccess, ReadWholeReadsEveryByteAndClosesTheFile) {
    const auto written = Bytes(300, 1);
    dir.Write("db.dat", written);
    ASSERT_EQ(ReadWhole(dir.Wide(), "db.dat", bytes), FileRead::Read);
    EXPECT_EQ(bytes.size, 300u);
    const auto read = bytes.Bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.end()), written);
    // The count is taken while bytes still holds the data, so the file is closed by the read
    // itself and not by the release of the bytes.
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_);
}

TEST_F(FileAccess, ReadWholeTellsAMissingFileFromAnEmptyOne) {
    // A missing file is an ordinary outcome, a FileRead value, while the empty file below is a
    // failure with a status. Callers can therefore treat absence as normal without hiding a file
    // that exists but has no content.
    EXPECT_EQ(ReadWhole(dir.Wide(), "missing.ini", bytes), FileRead::NotOpened);
    EXPECT_FALSE(bytes.block);
    EXPECT_FALSE(dir.Exists("missing.ini"));

    dir.Write("empty.ini", {});
    EXPECT_EQ(ReadWhole(dir.Wide(), "empty.ini", bytes), Failed{kFileFailed});
    EXPECT_FALSE(bytes.block);
    EXPECT_TRUE(bytes.Bytes().empty());
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_);
}

// Bytes read before are given back before the next read, whether or not it succeeds: one block at
// the most, holding the last file read.
TEST_F(FileAccess, ReadWholeGivesBackTheBytesHeldBefore) {
    dir.Write("a.dat", Bytes(10, 50));
    dir.Write("b.dat", Bytes(4, 7));
    ASSERT_EQ(ReadWhole(dir.Wide(), "a.dat", bytes), FileRead::Read);
    ASSERT_EQ(ReadWhole(dir.Wide(), "b.dat", bytes), FileRead::Read);
    // One block more than at the start, not two: the 10 bytes of a.dat were released when b.dat
    // was read. The files differ in length and values, so leftovers of the first would show in the
    // comparison below.
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_ + 1);
    const auto read = bytes.Bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.end()), Bytes(4, 7));
    EXPECT_EQ(ReadWhole(dir.Wide(), "missing.dat", bytes), FileRead::NotOpened);
    EXPECT_FALSE(bytes.block);
    EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_);
}

// Sizes travel as signed 32-bit values: a file of 2 GiB or more (here sparse, so it costs nothing)
// has no size the layer can give, rather than a negative one or its low 32 bits.
TEST_F(FileAccess, FilesBeyondTwoGibibytesHaveNoSize) {
    const std::uint8_t byte[1] = {1};
    // The two sizes go wrong in different ways if cut to 32 bits. 3 << 30 is 3221225472, which
    // reads as -1073741824 when signed; 4 << 30 | 10 is 4294967306, whose low 32 bits are a
    // believable 10.
    for (const std::uintmax_t size : {std::uintmax_t{3} << 30, std::uintmax_t{4} << 30 | 10}) {
        dir.Write("huge.dat", {});
        std::filesystem::resize_file(dir.Path() / "huge.dat", size);
        ASSERT_EQ(OpenFile(file, dir.Wide(), "huge.dat", OpenMode::Reading), kOk);
        EXPECT_EQ(GetSize(file), Failed{kFileFailed}) << size;
        file.Close();
        EXPECT_EQ(ReadWhole(dir.Wide(), "huge.dat", bytes), Failed{kFileFailed}) << size;
        EXPECT_FALSE(bytes.block);
        // Appending has to ask for the size to find the end, so it fails as well, and the size
        // check below shows that nothing was written at a wrong place.
        EXPECT_EQ(WriteAt(dir.Wide(), "huge.dat", kEndOfFile, byte), kFileFailed) << size;
        EXPECT_EQ(std::filesystem::file_size(dir.Path() / "huge.dat"), size);
    }
}

TEST_F(FileAccess, WriteAtTheEndAppends) {
    dir.Write("index.ini", Bytes(100));
    const auto line = Bytes(5, 200);
    EXPECT_EQ(WriteAt(dir.Wide(), "index.ini", kEndOfFile, line), kOk);
    auto expected = Bytes(100);
    expected.insert(expected.end(), line.begin(), line.end());
    EXPECT_EQ(dir.Read("index.ini"), expected);
}

// Writing at 0 overwrites in place and does not truncate: of the ten bytes 0 to 9, the first three
// become 9 and those at positions 3 to 9 stay.
TEST_F(FileAccess, WriteAtZeroLeavesTheLaterBytes) {
    dir.Write("index.ini", Bytes(10));
    const std::uint8_t head[3] = {9, 9, 9};
    EXPECT_EQ(WriteAt(dir.Wide(), "index.ini", 0, head), kOk);
    auto expected = Bytes(10);
    expected[0] = expected[1] = expected[2] = 9;
    EXPECT_EQ(dir.Read("index.ini"), expected);
    // WriteAt never creates a file.
    EXPECT_EQ(WriteAt(dir.Wide(), "other.ini", 0, head), kFileFailed);
    EXPECT_FALSE(dir.Exists("other.ini"));
}

TEST_F(FileAccess, CreateFreshReplacesAFileWithAnEmptyClosedOne) {
    dir.Write("copy.dat", Bytes(64));
    EXPECT_EQ(CreateFresh(dir.Wide(), "copy.dat"), kOk);
    EXPECT_TRUE(dir.Exists("copy.dat"));
    EXPECT_TRUE(dir.Read("copy.dat").empty());
    // CreateFresh hands back only a status, no owner, so a handle it left open could not be closed
    // by the caller.
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_);

    EXPECT_EQ(CreateFresh(dir.Wide(), "new.dat"), kOk);
    EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"copy.dat", "new.dat"}));
}

TEST_F(FileAccess, OpenModesReadOrReadAndWriteAndNothingElse) {
    dir.Write("db.dat", Bytes(8));
    std::uint8_t got[8] = {};
    const std::uint8_t put[2] = {0xAA, 0xBB};

    ASSERT_EQ(OpenFile(file, dir.Wide(), "db.dat", OpenMode::Reading), kOk);
    EXPECT_EQ(GetSize(file), 8);
    EXPECT_EQ(ReadBytes(file, got), kOk);
    // Bytes(8) counts up from 0, so the last byte read is 7, and the whole file arrived in order.
    EXPECT_EQ(got[7], 7);
    EXPECT_EQ(WriteBytes(file, put), kFileFailed);
    // Fewer bytes than asked for is a failure.
    EXPECT_EQ(SeekTo(file, 4), kOk);
    // From position 4 only four of the eight bytes asked for remain.
    EXPECT_EQ(ReadBytes(file, got), kFileFailed);
    file.Close();

    ASSERT_EQ(OpenFile(file, dir.Wide(), "db.dat", OpenMode::ReadWrite), kOk);
    EXPECT_EQ(SeekTo(file, 6), kOk);
    // The two bytes land on positions 6 and 7, the last two of the file, so 0xBB is what position
    // 7 holds afterwards.
    EXPECT_EQ(WriteBytes(file, put), kOk);
    EXPECT_EQ(SeekTo(file, -1), kFileFailed);
    file.Close();
    EXPECT_EQ(dir.Read("db.dat")[7], 0xBB);

    // A value outside the enumeration opens nothing.
    for (const std::int16_t mode : {2, -1, 3}) {
        EXPECT_EQ(OpenFile(file, dir.Wide(), "db.dat", static_cast<OpenMode>(mode)), kFileFailed) << mode;
        EXPECT_FALSE(file);
        EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_);
    }
    EXPECT_EQ(OpenFile(file, dir.Wide(), "missing.dat", OpenMode::Reading), kFileFailed);
    EXPECT_FALSE(file);
    // ReadWrite needs an existing file just as Reading does; the check below shows that it creates
    // none.
    EXPECT_EQ(OpenFile(file, dir.Wide(), "missing.dat", OpenMode::ReadWrite), kFileFailed);
    EXPECT_FALSE(dir.Exists("missing.dat"));
}

// A file goes back to the system however its owner ends, once: a second close, a close of an owner
// moved from, or a failed open into it never closes a handle the system has since given to another
// file; an open into an owner closes what it held first.
TEST_F(FileAccess, EveryWayAnOwnerEndsClosesItsFileOnce) {
    // The files differ in size, 2 and 3 bytes, so GetSize tells which one an owner really holds.
    dir.Write("a.dat", Bytes(2));
    dir.Write("b.dat", Bytes(3));
    ASSERT_EQ(OpenFile(file, dir.Wide(), "a.dat", OpenMode::Reading), kOk);
    file.Close();
    // Another file now gets the same system handle; a second close of the first owner must not touch it.
    OwnedFile other;
    ASSERT_EQ(OpenFile(other, dir.Wide(), "b.dat", OpenMode::Reading), kOk);
    file.Close();
    EXPECT_EQ(GetSize(other), 3);

    OwnedFile moved(std::move(other));
    EXPECT_FALSE(other);
    // The moved-from owner is closed on purpose: had it kept the handle, this would close the file
    // under moved, and the size query below would fail.
    other.Close();
    EXPECT_EQ(GetSize(moved), 3);
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_ + 1);

    ASSERT_EQ(OpenFile(moved, dir.Wide(), "a.dat", OpenMode::Reading), kOk);
    EXPECT_EQ(GetSize(moved), 2);
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_ + 1) << "the file held before is closed";
    // Assignment moves the handle over without opening or closing one, so the count stays one
    // above the start.
    file = std::move(moved);
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_ + 1);
    // A failed open still gives up the file held before. The owner ends empty and the count is
    // back at its start, so a caller cannot go on reading the old file by mistake.
    EXPECT_EQ(OpenFile(file, dir.Wide(), "missing.dat", OpenMode::Reading), kFileFailed);
    EXPECT_FALSE(file);
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_);

    OwnedFile never;
    never.Close();
    EXPECT_EQ(never.Handle(), INVALID_HANDLE_VALUE);
}

TEST_F(FileAccess, NoDirectoryMeansNoFile) {
    dir.Write("db.dat", Bytes(8));
    const std::uint8_t byte[1] = {1};
    EXPECT_EQ(OpenFile(file, nullptr, "db.dat", OpenMode::Reading), kFileFailed);
    EXPECT_EQ(OpenFile(file, nullptr, "db.dat", OpenMode::ReadWrite), kFileFailed);
    EXPECT_EQ(CreateFresh(nullptr, "db.dat"), kFileFailed);
    EXPECT_EQ(WriteAt(nullptr, "db.dat", 0, byte), kFileFailed);
    EXPECT_EQ(RemoveFile(nullptr, "db.dat"), kFileFailed);
    EXPECT_FALSE(FileExists(nullptr, "db.dat"));
    EXPECT_EQ(ReadWhole(nullptr, "db.dat", bytes), FileRead::NotOpened);
    EXPECT_FALSE(bytes.block);
    // The file exists, but in the temporary directory. Its unchanged content shows that no call
    // with a null directory reached it by another route.
    EXPECT_EQ(dir.Read("db.dat"), Bytes(8));
}

TEST_F(FileAccess, NamesThatLeaveTheDirectoryAreRefused) {
    std::filesystem::create_directory(dir.Path() / "target");
    // The calls work inside a subdirectory, with outside.dat one level above it, so the names with
    // ".." point at a real file. If one were accepted, CreateFresh would empty that file or
    // RemoveFile delete it, and the read after the loop would show it.
    const auto target = calibration_test::Wide((dir.Path() / "target").string());
    dir.Write("outside.dat", Bytes(8));
    for (std::string_view name : {"..\\outside.dat", "../outside.dat", "..", ".", "", "c:outside.dat", "sub\\x.dat"}) {
        EXPECT_EQ(CreateFresh(target.c_str(), name), kFileFailed) << name;
        EXPECT_EQ(OpenFile(file, target.c_str(), name, OpenMode::Reading), kFileFailed) << name;
        // ReadWhole reports a refused name as NotOpened, the same as a missing file, where the
        // other calls give kFileFailed.
        EXPECT_EQ(ReadWhole(target.c_str(), name, bytes), FileRead::NotOpened) << name;
        EXPECT_EQ(RemoveFile(target.c_str(), name), kFileFailed) << name;
        EXPECT_FALSE(bytes.block);
    }
    EXPECT_EQ(dir.Read("outside.dat"), Bytes(8));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "target"));
}

TEST_F(FileAccess, NoMemoryForAPathIsAFileFailure) {
    dir.Write("db.dat", Bytes(8));
    // The first allocation is the converted name, the second the path.
    for (long failing : {1, 2}) {
        // Set again before each call, so that each counts its own allocations from one.
        platform::FailAllocationAfter(failing);
        EXPECT_EQ(OpenFile(file, dir.Wide(), "db.dat", OpenMode::Reading), kFileFailed) << failing;
        platform::FailAllocationAfter(failing);
        EXPECT_EQ(CreateFresh(dir.Wide(), "db.dat"), kFileFailed) << failing;
        platform::FailAllocationAfter(failing);
        EXPECT_EQ(RemoveFile(dir.Wide(), "db.dat"), kFileFailed) << failing;
        // With the second allocation failing, the converted name has already been allocated, so
        // this also checks that it is freed on the way out.
        EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_);
    }
    EXPECT_EQ(dir.Read("db.dat"), Bytes(8));
}

// Every failure that the platform can be made to produce, one at a time, for each whole-file
// operation: the status it gives, and nothing left open or allocated (a failed read holds no bytes).
struct FaultCase {
    // Printed with each failed check, since all cases run in one loop.
    const char *what;
    enum Operation { Read, AppendAtEnd, WriteAtStart, CreateOverExisting, CreateNew } operation;
    // Chooses what nth counts: allocations when true, calls of the fileFault operation when false.
    // With true, fileFault is not read, and the table's F::Open there only fills the place.
    bool allocationFault;
    FileOperation fileFault;
    // Counted from 1 within the operation under test. For a create, the first Open is the probe
    // for an old file and the second is the create itself.
    long nth;
    Result<FileRead> expected;  // for a write or a create, only ever a failure
    const char *fileAfter;  // "old": untouched; "gone": deleted and not created again
};

TEST_F(FileAccess, EveryPlatformFailureGivesItsStatus) {
    using F = FileOperation;
    // The cases follow each operation's steps. A read allocates the name, the path and then the
    // buffer: failing either of the first two means the file was never opened, hence NotOpened,
    // while the third fails with the file open and gives kOutOfMemory. A create probes, deletes
    // and creates, so only a fault in its last step, after the delete, leaves the file gone.
    const FaultCase cases[] = {
        {"read: name memory", FaultCase::Read, true, F::Open, 1, FileRead::NotOpened, "old"},
        {"read: path memory", FaultCase::Read, true, F::Open, 2, FileRead::NotOpened, "old"},
        {"read: buffer memory", FaultCase::Read, true, F::Open, 3, Failed{kOutOfMemory}, "old"},
        {"read: open", FaultCase::Read, false, F::Open, 1, FileRead::NotOpened, "old"},
        {"read: size", FaultCase::Read, false, F::Size, 1, Failed{kFileFailed}, "old"},
        {"read: seek", FaultCase::Read, false, F::Seek, 1, Failed{kFileFailed}, "old"},
        {"read: read", FaultCase::Read, false, F::Read, 1, Failed{kFileFailed}, "old"},
        {"append: name memory", FaultCase::AppendAtEnd, true, F::Open, 1, Failed{kFileFailed}, "old"},
        {"append: path memory", FaultCase::AppendAtEnd, true, F::Open, 2, Failed{kFileFailed}, "old"},
        {"append: open", FaultCase::AppendAtEnd, false, F::Open, 1, Failed{kFileFailed}, "old"},
        {"append: size", FaultCase::AppendAtEnd, false, F::Size, 1, Failed{kFileFailed}, "old"},
        {"append: seek", FaultCase::AppendAtEnd, false, F::Seek, 1, Failed{kFileFailed}, "old"},
        {"append: write", FaultCase::AppendAtEnd, false, F::Write, 1, Failed{kFileFailed}, "old"},
        {"write at 0: seek", FaultCase::WriteAtStart, false, F::Seek, 1, Failed{kFileFailed}, "old"},
        {"write at 0: write", FaultCase::WriteAtStart, false, F::Write, 1, Failed{kFileFailed}, "old"},
        {"create: name memory", FaultCase::CreateOverExisting, true, F::Open, 1, Failed{kFileFailed}, "old"},
        {"create: path memory", FaultCase::CreateOverExisting, true, F::Open, 2, Failed{kFileFailed}, "old"},
        // The probe cannot open the file, so it is not deleted and the create finds it there.
        {"create: probe open", FaultCase::CreateOverExisting, false, F::Open, 1, Failed{kFileFailed}, "old"},
        {"create: delete", FaultCase::CreateOverExisting, false, F::Delete, 1, Failed{kFileFailed}, "old"},
        {"create: create", FaultCase::CreateOverExisting, false, F::Open, 2, Failed{kFileFailed}, "gone"},
        {"create new: create", FaultCase::CreateNew, false, F::Open, 2, Failed{kFileFailed}, "gone"},
    };
    const auto old = Bytes(20, 100);
    const std::uint8_t line[4] = {1, 2, 3, 4};
    for (const auto &c : cases) {
        // Written anew for each case, because some cases end with the file deleted, and before the
        // fault is set, so that this setup does not use it up.
        dir.Write("file.dat", old);
        if (c.operation == FaultCase::CreateNew) std::filesystem::remove(dir.Path() / "file.dat");

        if (c.allocationFault) {
            platform::FailAllocationAfter(c.nth);
        } else {
            platform::FailFileOperationAfter(c.fileFault, c.nth);
        }
        // Both start as success, which no case expects, so an operation that did not run could not
        // pass.
        Result<FileRead> read = FileRead::Read;
        Status status = kOk;
        switch (c.operation) {
        case FaultCase::Read: read = ReadWhole(dir.Wide(), "file.dat", bytes); break;
        case FaultCase::AppendAtEnd: status = WriteAt(dir.Wide(), "file.dat", kEndOfFile, line); break;
        case FaultCase::WriteAtStart: status = WriteAt(dir.Wide(), "file.dat", 0, line); break;
        case FaultCase::CreateOverExisting:
        case FaultCase::CreateNew: status = CreateFresh(dir.Wide(), "file.dat"); break;
        }
        // Both kinds of fault are cleared before the checks, so that one which was never reached
        // cannot strike there or in the next case.
        platform::FailAllocationAfter(0);
        platform::ClearFileFaults();

        if (c.operation == FaultCase::Read) {
            EXPECT_EQ(read, c.expected) << c.what;
        } else {
            // Failure() is read only once the expected result is known to be a failure; a success
            // entered for a write or create stops the test here.
            ASSERT_FALSE(c.expected.Ok());
            EXPECT_EQ(status, c.expected.Failure()) << c.what;
        }
        EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_) << c.what;
        EXPECT_FALSE(bytes.block) << c.what;
        EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_) << c.what;
        // Copied into a string so that the comparisons below go by content; on the bare pointers,
        // == would compare addresses.
        const std::string after = c.fileAfter;
        if (after == "old") {
            EXPECT_EQ(dir.Read("file.dat"), old) << c.what;
        } else if (after == "gone") {
            EXPECT_FALSE(dir.Exists("file.dat")) << c.what;
        }
    }
}

}  // namespace
