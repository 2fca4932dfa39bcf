// The in-memory file system against the system's files: the same sequence of file calls, or the same
// calibrations, run once in a real temporary directory and once in memory at the same path, must
// give the same answers and leave the same files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "calibration_test_support.h"
#include "database_builder.h"
#include "memory_file_system.h"
#include "tonecal.h"

namespace {

using calibration_test::ResourceCheckedTest;
using calibration_test::TemporaryDirectory;
using Bytes = std::vector<std::uint8_t>;
using Tree = platform::MemoryFileSystem::Tree;

// One step of a script of file calls; a handle is named by its slot.
struct Step {
    // Each kind reads only some of the fields below. kOpen stands first as the default because
    // Open() fills in a step without setting the kind.
    enum Kind { kOpen, kRead, kWrite, kSeek, kSize, kClose, kDelete, kMakeDirectory } kind = kOpen;
    int slot = 0;
    std::u16string name;  // below the test directory, with backslashes
    // Access and creation go straight into CreateFileW and matter to kOpen alone.
    DWORD access = 0;
    DWORD creation = 0;
    DWORD number = 0;     // read: bytes asked for; seek: the position
    std::string bytes;    // write
};

Step Open(int slot, std::u16string name, DWORD access, DWORD creation) {
    Step step;
    step.slot = slot, step.name = std::move(name), step.access = access, step.creation = creation;
    return step;
}
// Builds the steps that work on a handle already in a slot. The number is a byte count for kRead
// and a position for kSeek; size, close and write steps leave it at 0.
Step OnSlot(Step::Kind kind, int slot, DWORD number = 0) {
    Step step;
    step.kind = kind;
    step.slot = slot, step.number = number;
    return step;
}
Step Read(int slot, DWORD count) { return OnSlot(Step::kRead, slot, count); }
Step Write(int slot, std::string bytes) {
    // The length to write comes from the string itself when the step is played, so number stays
    // unused.
    Step step = OnSlot(Step::kWrite, slot);
    step.bytes = std::move(bytes);
    return step;
}
Step Seek(int slot, DWORD position) { return OnSlot(Step::kSeek, slot, position); }
Step Size(int slot) { return OnSlot(Step::kSize, slot); }
Step Close(int slot) { return OnSlot(Step::kClose, slot); }
Step Named(Step::Kind kind, std::u16string name) {
    Step step;
    step.kind = kind;
    step.name = std::move(name);
    return step;
}
Step Delete(std::u16string name) { return Named(Step::kDelete, std::move(name)); }
Step MakeDirectory(std::u16string name) { return Named(Step::kMakeDirectory, std::move(name)); }

constexpr DWORD kRead = GENERIC_READ, kWrite = GENERIC_WRITE, kBoth = GENERIC_READ | GENERIC_WRITE;

// Turns a script's name into the form used for directory creation and tree keys, so d\f becomes
// d/f. Each unit is cut down to one char, so names must stay within ASCII.
std::string Narrow(const std::u16string &name) {
    std::string text;
    for (char16_t c : name) text += c == u'\\' ? '/' : static_cast<char>(c);
    return text;
}

// Everything below a real directory, in the form the memory file system lists it.
Tree RealTree(const std::filesystem::path &root) {
    // Keyed by relative path, so the unspecified order of the directory iterator has no effect on
    // a comparison of two trees.
    Tree tree;
    // Reads through the standard library rather than through CreateFileW and its companions, so
    // the listing shows the disk whichever file system those calls are directed to.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            // A directory is marked by a trailing slash and holds no bytes: a directory d with a
            // file f in it gives the keys d/ and d/f. An empty directory therefore still shows up,
            // and cannot be mistaken for an empty file.
            tree[name + "/"] = {};
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[name] = Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return tree;
}

// Plays scripts of file calls and compares two runs of them. Play issues the calls to whichever
// file system is in use; ExpectSameOnBoth runs it first on the disk, then with a MemoryFileSystem
// installed, and compares the answers, the remaining files and the open descriptors. No expected
// answers are written down: the run on disk supplies them.
class MemoryFiles : public ResourceCheckedTest {
protected:
    void TearDown() override {
        // A fatal assertion can leave a test before it switches back, so the choice is undone here
        // as well, ahead of the base class's own teardown.
        platform::UseFileSystem(nullptr);
        ResourceCheckedTest::TearDown();
    }

    // Runs the script below the directory and says what each call answered. makeDirectory makes a
    // directory in the file system the script runs on.
    std::vector<std::string> Play(const std::vector<Step> &script, const std::u16string &directory,
                                  const std::function<void(const std::string &)> &makeDirectory) {
        std::vector<std::string> answers;
        // Opening into a slot replaces its handle without closing the old one, so within a script
        // each open takes a slot of its own.
        std::map<int, HANDLE> handles;
        std::map<int, bool> closed;  // a closed handle stays in its slot, to be used once more
        for (const Step &step : script) {
            // Steps that work on a handle have an empty name; the path built for them goes unused.
            const std::u16string path = directory + u"\\" + step.name;
            // Looking up a slot that was never opened inserts a value-initialised handle. The
            // script that reads slot 7 before any open relies on this to try the calls on such a
            // handle.
            HANDLE &handle = handles[step.slot];
            // An unlikely starting count, so the answer shows whether a call that fails stored a
            // count or left the variable alone. The two file systems must agree on that too.
            DWORD done = 12345;
            switch (step.kind) {
            case Step::kOpen:
                // A refused open leaves INVALID_HANDLE_VALUE in the slot, and later steps on that
                // slot pass it on as it is.
                handle = CreateFileW(path.c_str(), step.access, 0, nullptr, step.creation, FILE_ATTRIBUTE_NORMAL, nullptr);
                closed[step.slot] = false;
                answers.push_back(handle == INVALID_HANDLE_VALUE ? "open refused" : "open");
                break;
            case Step::kRead: {
                // Filled with zero bytes beforehand, so the text in the answer is well defined
                // even where the call claims more bytes than it stored.
                std::string got(step.number, '\0');
                const BOOL ok = ReadFile(handle, got.data(), step.number, &done, nullptr);
                answers.push_back("read " + std::to_string(ok) + " " + std::to_string(done) + " " +
                                  got.substr(0, std::min<std::size_t>(done, got.size())));
                break;
            }
            case Step::kWrite: {
                const BOOL ok = WriteFile(handle, step.bytes.data(), static_cast<DWORD>(step.bytes.size()), &done, nullptr);
                answers.push_back("write " + std::to_string(ok) + " " + std::to_string(done));
                break;
            }
            case Step::kSeek:
                // The cast makes 0xFFFFFFFF into -1, which asks for a position before the start of
                // the file; smaller positions in the scripts pass unchanged.
                answers.push_back("seek " + std::to_string(SetFilePointer(handle, static_cast<LONG>(step.number), nullptr, FILE_BEGIN)));
                break;
            case Step::kSize:
                answers.push_back("size " + std::to_string(GetFileSize(handle, nullptr)));
                break;
            case Step::kClose:
                // The handle value is kept after closing, which lets a script close it again or
                // read from it and compare how both sides treat a stale handle.
                answers.push_back("close " + std::to_string(CloseHandle(handle)));
                closed[step.slot] = true;
                break;
            case Step::kDelete:
                answers.push_back("delete " + std::to_string(DeleteFileW(path.c_str())));
                break;
            case Step::kMakeDirectory:
                // Records no answer of its own. The directory shows in the final tree and in how
                // later steps on its name turn out.
                makeDirectory(Narrow(step.name));
                break;
            }
        }
        // Some scripts open a name without a close step because a refusal is the likely answer.
        // Should such an open succeed, the handle is closed here, so it does not also upset the
        // descriptor count. Slots already closed are skipped, as closing those twice is for the
        // scripts to ask for.
        for (const auto &[slot, handle] : handles)
            if (handle != INVALID_HANDLE_VALUE && !closed[slot]) CloseHandle(handle);
        return answers;
    }

    // The answers and the files left, on the system's files and then in memory.
    void ExpectSameOnBoth(const std::vector<Step> &script) {
        TemporaryDirectory real;
        // Both runs get the same directory string, so any difference in the answers comes from the
        // file system and not from the path.
        const std::vector<std::string> onDisk =
            Play(script, real.Wide(), [&](const std::string &name) { std::filesystem::create_directory(real.Path() / name); });
        // Taken before the memory run, so it serves both as the expected result and as the state
        // the disk must still be in afterwards.
        const Tree diskTree = RealTree(real.Path());

        platform::MemoryFileSystem memory;
        const std::string root = real.Path().string();
        // The memory file system starts without the temporary directory, so its whole path is made
        // first; otherwise opens below it would have no parent directory.
        ASSERT_TRUE(memory.MakeDirectories(root));
        platform::UseFileSystem(&memory);
        // The assertion sits inside the lambda and returns only from there, so after a failure the
        // script still plays to its end and the switch back below is reached.
        const std::vector<std::string> inMemory =
            Play(script, real.Wide(), [&](const std::string &name) { ASSERT_TRUE(memory.MakeDirectories(root + "/" + name)); });
        platform::UseFileSystem(nullptr);

        EXPECT_EQ(inMemory, onDisk);
        EXPECT_EQ(memory.Below(root), diskTree);
        // Play has closed what the script left open, so a descriptor remaining here was lost by
        // the memory file system, for example one belonging to a file deleted while open.
        EXPECT_EQ(memory.OpenDescriptors(), 0u);
        EXPECT_TRUE(RealTree(real.Path()) == diskTree) << "the memory run touched the disk";
    }
};

// Each script starts in an empty directory. In the first, reads of 3, 10 and 4 bytes from "hello"
// should yield "hel", "lo" and then a successful read of nothing. In the seeking script, moving to
// 6 in an empty file leaves its size at 0; writing "end" there makes it 9, with six zero bytes in
// front.
TEST_F(MemoryFiles, FileCallsAnswerAsTheSystemDoes) {
    const struct {
        const char *what;
        std::vector<Step> script;
    } cases[] = {
        {"create, write, reopen and read past the end",
         {Open(1, u"a.bin", kWrite, CREATE_NEW), Write(1, "hello"), Size(1), Close(1), Open(2, u"a.bin", kWrite, CREATE_NEW),
          Open(3, u"a.bin", kRead, OPEN_EXISTING), Read(3, 3), Read(3, 10), Read(3, 4), Size(3), Close(3), Close(3)}},
        {"missing files and directories",
         {Open(1, u"missing", kRead, OPEN_EXISTING), Open(2, u"missing", kBoth, OPEN_EXISTING),
          Open(3, u"nodir\\x", kWrite, CREATE_NEW), Open(4, u"nodir\\..\\x", kWrite, CREATE_NEW), Delete(u"missing"),
          Delete(u"nodir\\x")}},
        {"directories are not files",
         {MakeDirectory(u"d"), Open(1, u"d", kRead, OPEN_EXISTING), Open(2, u"d", kWrite, OPEN_EXISTING),
          Open(3, u"d", kWrite, CREATE_NEW), Open(4, u"d", kWrite, CREATE_ALWAYS), Open(5, u"d\\", kRead, OPEN_EXISTING),
          Delete(u"d"), Delete(u"d\\."), Open(6, u"d\\f", kWrite, CREATE_NEW), Write(6, "in d"), Close(6),
          Open(7, u"d\\.\\..\\d\\f", kRead, OPEN_EXISTING), Read(7, 8), Close(7), Open(8, u"d\\f\\g", kWrite, CREATE_NEW),
          Open(9, u"d\\f\\", kRead, OPEN_EXISTING), Open(10, u"d\\f\\..", kRead, OPEN_EXISTING), Delete(u"d\\f\\"),
          Open(11, u"d\\\\f", kRead, OPEN_EXISTING), Close(11), Open(12, u"new\\", kWrite, CREATE_NEW)}},
        {"access modes",
         {Open(1, u"f", kWrite, CREATE_NEW), Read(1, 4), Write(1, "data"), Close(1), Open(2, u"f", kRead, OPEN_EXISTING),
          Write(2, "x"), Read(2, 4), Close(2), Open(3, u"f", kBoth, OPEN_EXISTING), Read(3, 2), Write(3, "TA"), Seek(3, 0),
          Read(3, 9), Close(3), Open(4, u"f", 0, OPEN_EXISTING), Open(5, u"f", kRead, 4 /* OPEN_ALWAYS */)}},
        {"seeking past the end and truncating",
         {Open(1, u"f", kBoth, CREATE_NEW), Seek(1, 6), Size(1), Read(1, 2), Write(1, "end"), Size(1), Seek(1, 0),
          Read(1, 16), Seek(1, 0xFFFFFFFFu), Close(1), Open(2, u"f", kWrite, CREATE_ALWAYS), Size(2), Close(2),
          Open(3, u"f", kRead, CREATE_ALWAYS), Size(3), Close(3)}},
        {"a file removed while open",
         {Open(1, u"f", kBoth, CREATE_NEW), Write(1, "kept"), Delete(u"f"), Delete(u"f"), Seek(1, 0), Read(1, 8),
          Write(1, "!"), Size(1), Open(2, u"f", kRead, OPEN_EXISTING), Open(3, u"f", kBoth, CREATE_NEW), Size(3), Close(3),
          Close(1), Open(4, u"f", kRead, OPEN_EXISTING), Size(4), Close(4)}},
        {"names at the system's limits",
         {Open(1, std::u16string(255, u'n'), kWrite, CREATE_NEW), Write(1, "long"), Close(1),
          Open(2, std::u16string(256, u'n'), kWrite, CREATE_NEW), Open(3, std::u16string(255, u'n'), kRead, OPEN_EXISTING),
          Read(3, 8), Close(3), Delete(std::u16string(256, u'n')), Delete(std::u16string(255, u'n'))}},
        {"handles that are not open, or no longer",
         {Read(7, 1), Write(7, "x"), Seek(7, 0), Size(7), Close(7), Open(1, u"f", kBoth, CREATE_NEW), Close(1), Read(1, 1),
          Write(1, "x"), Seek(1, 0), Size(1), Close(1)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectSameOnBoth(c.script);
    }
}

// The hooks and the handle count belong to the platform layer and not to either file system, so
// they must act the same while the memory one is installed.
TEST_F(MemoryFiles, FaultHooksAndHandleCountsWorkTheSame) {
    platform::MemoryFileSystem memory;
    ASSERT_TRUE(memory.MakeDirectories("/in/memory"));
    ASSERT_TRUE(memory.PutFile("/in/memory/data", Bytes{1, 2, 3}));
    platform::UseFileSystem(&memory);
    const auto open = [] {
        return CreateFileW(u"/in/memory/data", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    // The count starts from this call: the first open passes and the second is refused.
    platform::FailFileOperationAfter(platform::FileOperation::Open, 2);
    HANDLE first = open();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    // Only the successful open is counted; the refused one must not leave a handle behind.
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_ + 1);
    platform::FailFileOperationAfter(platform::FileOperation::Read, 1);
    std::uint8_t byte = 0;
    DWORD done = 0;
    EXPECT_FALSE(ReadFile(first, &byte, 1, &done, nullptr));
    EXPECT_TRUE(ReadFile(first, &byte, 1, &done, nullptr));
    // The data is 1, 2, 3, so reading 1 shows that the injected failure did not move the position;
    // otherwise this would be 2.
    EXPECT_EQ(byte, 1);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_);
    platform::FailFileOperationAfter(platform::FileOperation::Delete, 1);
    EXPECT_FALSE(DeleteFileW(u"/in/memory/data"));
    // Succeeds only if the failed delete before it left the file in place.
    EXPECT_TRUE(DeleteFileW(u"/in/memory/data"));
    // Names are relative to the directory asked about, and the emptied directory itself remains.
    EXPECT_EQ(memory.Below("/in"), (Tree{{"memory/", {}}}));
}

// A straight line through zero. The last entry is 255 times the step, so a step up to 128 fits in
// 16 bits (32640). Different steps give different curves, so curves that change places change the
// bytes written.
fixtures::Curve Ramp(int step) {
    fixtures::Curve curve{};
    for (int i = 0; i < 256; ++i) curve[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * step);
    return curve;
}

Bytes Database(const std::string &ident) {
    fixtures::DatabaseBuilder builder;
    builder.Identification(ident);
    // These are the numbers of the two tone sections added below; the mode section refers to them,
    // so both places must change together.
    const std::int32_t tables[] = {1200, 1300};
    builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, tables, fixtures::ByteOrder::Little));
    const fixtures::Curve four[] = {Ramp(1), Ramp(2), Ramp(3), Ramp(4)};
    builder.AddSection(fixtures::kToneKind, 1200, fixtures::PlainToneBody(four, 16, fixtures::ByteOrder::Little));
    const fixtures::Curve six[] = {Ramp(5), Ramp(6), Ramp(7), Ramp(8), Ramp(9), Ramp(10)};
    builder.AddSection(fixtures::kToneKind, 1300, fixtures::PlainToneBody(six, 4, fixtures::ByteOrder::Little));
    return builder.Build();
}

// Calibrations in a row, each with a file operation of one kind failing: every outcome, every
// status and every file left must be the same on the system's files and in memory.
TEST_F(MemoryFiles, CalibrationsFindTheSameFilesOnBoth) {
    // One calibration in the series. The calls share their directories, so each finds the files
    // the earlier ones left, and their order matters.
    struct Call {
        std::int16_t key3;
        bool removeCopy;      // the first copy is deleted before the call, so it is made again
        bool newSource;       // the source gets a new identification
    };
    // In order: a first calibration into an empty target, an exact repeat, a new key, the first
    // key again with its copy gone, and the second key again after the source has changed.
    const Call calls[] = {{33, false, false}, {33, false, false}, {44, false, false}, {33, true, false}, {44, false, true}};
    const platform::FileOperation kinds[] = {platform::FileOperation::Open, platform::FileOperation::Read,
                                             platform::FileOperation::Write, platform::FileOperation::Delete,
                                             platform::FileOperation::Seek, platform::FileOperation::Size};

    // Plays the calls with the n-th operation of a kind failing in each (0: none) and says what
    // each call returned and left, and whether any call reached the failure.
    const auto play = [&](const std::filesystem::path &base, const std::function<void(const std::string &, const Bytes &)> &put,
                          const std::function<Tree()> &tree, const std::function<void(const std::string &)> &remove,
                          platform::FileOperation kind, long n) {
        std::vector<std::string> seen;
        bool reached = false;
        put("source/ZRDB0.BIN", Database("first"));
        const auto source = calibration_test::Wide(base / "source"), target = calibration_test::Wide(base / "target");
        for (const Call &call : calls) {
            // An injected failure may have kept the copy from being made; removing a file that is
            // not there is no error on the disk side.
            if (call.removeCopy) remove("target/zrdb1.bin");
            if (call.newSource) put("source/ZRDB0.BIN", Database("second"));
            DeviceInfo device{7, 1, 11, 22, call.key3};
            DatabaseNames names{};
            // The lengths leave out the terminators; the zero bytes after the names come from the
            // initialisation above.
            std::memcpy(names.sourceName, "ZRDB0.BIN", 9);
            std::memcpy(names.indexPrefix, "ZRCAL", 5);
            std::int16_t adjustments[6] = {3, 0, -3, 0, 0, 0};
            // Armed after the files are put in place and anew for each call, so n counts the
            // operations of this calibration alone.
            platform::FailFileOperationAfter(kind, n);
            const std::int16_t status = ZRCalibration(&device, &names, adjustments, source.c_str(), target.c_str());
            // A failure no longer pending has struck. One call reaching it is enough, since the
            // calls differ in how many operations they make.
            reached = reached || !platform::FileFaultPending();
            // A failure that was not reached must not stay armed beyond its call.
            platform::ClearFileFaults();
            // The length is limited to 16, so a result name that fills those bytes without a
            // terminator is still read within bounds.
            seen.push_back(std::to_string(status) + " " + std::string(names.resultName, strnlen(names.resultName, 16)));
            // The files are recorded after each call, contents included, so a difference that a
            // later call would overwrite is still noticed.
            for (const auto &[name, bytes] : tree()) seen.push_back(name + " " + std::string(bytes.begin(), bytes.end()));
        }
        // Must stay the last entry: the loop below looks at it to decide when to stop. Being part
        // of the comparison, it also requires both sides to reach the failure for the same n.
        seen.push_back(reached ? "failure reached" : "failure not reached");
        return seen;
    };

    for (const platform::FileOperation kind : kinds) {
        // The run with n of 0 has no failure. From 1 upwards the failure moves one operation
        // further each time, until no call gets that far: if no call makes a fourth seek, n of 4
        // ends the seeks. The limit of 200 bounds the loop should that never happen.
        for (long n = 0; n < 200; ++n) {
            SCOPED_TRACE("operation kind " + std::to_string(static_cast<int>(kind)) + ", failing the " + std::to_string(n) + "th");
            // Both sides start anew for each n, so what one failure left behind cannot affect the
            // next round.
            TemporaryDirectory real;
            std::filesystem::create_directory(real.Path() / "source");
            std::filesystem::create_directory(real.Path() / "target");
            const auto onDisk = play(
                real.Path(),
                [&](const std::string &name, const Bytes &bytes) {
                    std::ofstream out(real.Path() / name, std::ios::binary | std::ios::trunc);
                    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                },
                [&] { return RealTree(real.Path()); },
                [&](const std::string &name) { std::filesystem::remove(real.Path() / name); }, kind, n);

            platform::MemoryFileSystem memory;
            const std::string root = real.Path().string();
            ASSERT_TRUE(memory.MakeDirectories(root + "/source") && memory.MakeDirectories(root + "/target"));
            platform::UseFileSystem(&memory);
            const auto inMemory = play(
                real.Path(), [&](const std::string &name, const Bytes &bytes) { ASSERT_TRUE(memory.PutFile(root + "/" + name, bytes)); },
                [&] { return memory.Below(root); }, [&](const std::string &name) { memory.RemoveAll(root + "/" + name); }, kind, n);
            // Switched back before the fatal comparison, which could otherwise leave the test with
            // the memory file system still in use.
            platform::UseFileSystem(nullptr);

            ASSERT_EQ(inMemory, onDisk);
            EXPECT_EQ(memory.OpenDescriptors(), 0u);
            // The run with n of 0 never ends the loop, as it has no failure to reach.
            if (n > 0 && onDisk.back() == "failure not reached") break;
        }
    }
}

}  // namespace
