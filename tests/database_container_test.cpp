// The table database container: the identification string, locating, loading and storing sections,
// on files written by the fixture builder, in file order and in the mirrored order that drives the
// big-endian conversions on this machine.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "database_builder.h"
#include "database_container.h"
#include "database_image.h"
#include "index_test_support.h"

namespace {

using calibration_test::ContextTest;
using calibration_test::ResourceCheckedTest;
using calibration_test::TemporaryDirectory;
using fixtures::ByteOrder;
using fixtures::DatabaseBuilder;
using fixtures::DatabaseLayout;
using fixtures::kModeKind;
using fixtures::kToneKind;
using platform::FileOperation;

HostOrder HostOrderFor(ByteOrder order) {
    // A file in the machine's own order is read as the machine reads it; the other order is read
    // as a host of that order would read a little-endian file.
    const bool littleMachine = kNativeHostOrder == HostOrder::Little;
    // With a little-endian machine, ByteOrder::Little compares true == true and gives
    // kNativeHostOrder, while ByteOrder::Big compares false == true and gives HostOrder::Big. On a
    // big-endian machine the two results swap roles, so the tests cover both conversions on either
    // kind of machine.
    return (order == ByteOrder::Little) == littleMachine ? kNativeHostOrder
                                                         : (littleMachine ? HostOrder::Big : HostOrder::Little);
}

// Where a test must tell which of several sections was loaded, it gives each body a different
// first value, so a wrong choice shows up in the bytes and not only in the status.
std::vector<std::uint8_t> Body(std::size_t size, std::uint8_t first) { return calibration_test::Bytes(size, first); }

class Ident : public ResourceCheckedTest {
protected:
    // The identification read back, and whether anything after the 32-byte buffer was touched.
    Status Read(const std::vector<std::uint8_t> &file, std::string &text, ByteOrder order = ByteOrder::Little) {
        dir.Write("db.dat", file);
        std::array<char, 40> buffer{};
        // Only the bytes behind the field are marked: 40 - 32 leaves 8 guard bytes. The field
        // itself stays zero from the initialisation, and the reader is told of kIdentSize bytes
        // only, so a changed '#' means it wrote too far.
        std::fill(buffer.begin() + kIdentSize, buffer.end(), '#');
        const Status status =
            ReadDatabaseIdent("db.dat", dir.Wide(), IdentBuffer(buffer.data(), kIdentSize), HostOrderFor(order));
        for (std::size_t i = kIdentSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "written past the field";
        // The explicit length keeps the zeros after the text. Assigning from the pointer alone
        // would stop at the first zero, and the comparison with Field() could no longer see stray
        // bytes in the padding.
        text.assign(buffer.data(), kIdentSize);
        return status;
    }

    TemporaryDirectory dir;
};

// The field is compared whole by the caller: the text, then zeros.
std::string Field(std::string_view text) {
    std::string field(text);
    // Pads to the full field: "ZR TABLES 1.0" has 13 characters and gets 19 zeros. The longest
    // expected text has 31 characters, so at least one zero ends each field.
    field.resize(kIdentSize, '\0');
    return field;
}

TEST_F(Ident, LengthsAndCuts) {
    // This text has 37 characters, so the cut to 31 ends in the middle of its last word, at
    // "colour i".
    const std::string long40 = "ZR TABLES 2026 for the colour inkjets";
    struct Case {
        std::string text;
        std::optional<std::int32_t> storedLength;
        std::string expected;
    };
    // An empty storedLength keeps the length the builder wrote. With 0 or a negative length the
    // text is still in the file but must read as an empty identification with kOk, not as a
    // failure; INT32_MIN is the extreme, since it has no positive counterpart.
    const Case cases[] = {
        {"ZR TABLES 1.0", {}, "ZR TABLES 1.0"},
        {"", {}, ""},
        {"ignored", 0, ""},
        {"ignored", -1, ""},
        {"ignored", INT32_MIN, ""},
        {std::string(31, 'q'), {}, std::string(31, 'q')},
        // Longer strings are cut to 31 characters: two that differ only later read the same.
        {std::string(31, 'q') + "A", {}, std::string(31, 'q')},
        {std::string(31, 'q') + "B and more", {}, std::string(31, 'q')},
        {long40, {}, long40.substr(0, 31)},
    };
    for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        for (const auto &c : cases) {
            DatabaseBuilder builder(order);
            builder.Identification(c.text);
            if (c.storedLength) builder.IdentificationLength(*c.storedLength);
            std::string text;
            ASSERT_EQ(Read(builder.Build(), text, order), kOk) << c.text;
            EXPECT_EQ(text, Field(c.expected)) << c.text;
        }
    }
}

TEST_F(Ident, OutsideTheFileOrFailingIsFileFailed) {
    std::string text;
    std::array<char, kIdentSize> buffer{};
    // Calls the reader directly because the Read helper would first write a file. Nothing in this
    // fixture creates missing.dat, so it is the open that fails.
    EXPECT_EQ(ReadDatabaseIdent("missing.dat", dir.Wide(), buffer), kFileFailed);

    // A length reaching past the end of the file, a block offset beyond it, a file too short for
    // the header.
    auto file = DatabaseBuilder().Identification("abc").IdentificationLength(1000).Build();
    EXPECT_EQ(Read(file, text), kFileFailed);
    file = DatabaseBuilder().Identification("abc").Build();
    // Sets the low byte of the little-endian offset word at byte 4, which makes the offset at
    // least 240. The test relies on that being past the end of a file that holds little more than
    // a three-letter identification.
    file[4] = 0xF0;
    EXPECT_EQ(Read(file, text), kFileFailed);
    EXPECT_EQ(Read({1, 2, 3, 4, 5}, text), kFileFailed);

    file = DatabaseBuilder().Identification("abc").Build();
    // Fails the first, second and third operation of each kind in turn. All three seeks and all
    // three reads must end in kFileFailed, so the loop also relies on the reader making at least
    // three of each.
    for (const FileOperation operation : {FileOperation::Open, FileOperation::Seek, FileOperation::Read}) {
        for (long n = 1; n <= 3; ++n) {
            platform::FailFileOperationAfter(operation, n);
            const Status status = Read(file, text);
            // Cleared before the result is looked at, because a fault that was never reached, such
            // as the second open, would otherwise stay armed and hit the next round.
            platform::ClearFileFaults();
            if (operation == FileOperation::Open && n > 1) continue;  // one open only
            EXPECT_EQ(status, kFileFailed) << static_cast<int>(operation) << " " << n;
        }
    }
}

class Container : public ContextTest {
protected:
    // A test that stops at a failed assertion can leave a section loaded and the file open, so
    // both are given up here. The base class comes last because the two steps before it still use
    // the context.
    void TearDown() override {
        ReleaseSection(*context);
        context->database.Close();
        ContextTest::TearDown();
    }

    // Writes the database and opens it as the walk does; with viaImage set, reads it into the
    // image as the walk does, so that sections are found, loaded and stored there.
    void Open(const std::vector<std::uint8_t> &file, ByteOrder order = ByteOrder::Little) {
        dir.Write("copy.dat", file);
        context->hostOrder = HostOrderFor(order);
        ASSERT_EQ(OpenFile(context->database, dir.Wide(), "copy.dat", OpenMode::ReadWrite), kOk);
        if (viaImage) {
            ASSERT_EQ(ReadImage(context->database, context->image), kOk);
        } else {
            // An image left over from an earlier Open would keep serving the sections.
            // NumbersFromTheFileStayInsideIt, for example, ends its first loop with an image and
            // then starts its second on the file.
            ReleaseImage(context->image);
        }
    }

    // Stores made into the image reach the file only when it is written back.
    void WriteBack() {
        // Without an image there is nothing to do, since the store has already written to the
        // file. Tests can therefore call this in both passes before they compare the file.
        if (viaImage) {
            ASSERT_EQ(WriteChanges(context->database, context->image), kOk);
        }
    }

    static constexpr bool kFileOrImage[] = {false, true};
    // Set this before Open, which decides by it whether an image is read; WriteBack must then see
    // the same value. Tests that leave it alone work on the file directly.
    bool viaImage = false;

    // Returns a copy, so the bytes can be compared with a fixture body as vectors and don't depend
    // on the section staying loaded.
    std::vector<std::uint8_t> Loaded() const {
        const auto bytes = context->section.Bytes();
        return {bytes.begin(), bytes.end()};
    }

    // The tag selects the kind of entry and the slot selects the directory that is searched. They
    // are separate arguments because a directory may also hold entries of the other kind, as
    // DirectoryMatching checks.
    Status LoadTone(std::int16_t number) { return LoadSection(*context, kToneSectionTag, number, kToneDirectorySlot); }
    Status LoadMode(std::int16_t number) { return LoadSection(*context, kModeSectionTag, number, kModeDirectorySlot); }
    // The number is passed again instead of being taken from the loaded section, which lets
    // StoreFailures load 1200 and then try to store it as 1201.
    Status StoreTone(std::int16_t number) {
        return StoreSection(*context, kToneSectionTag, number, kToneDirectorySlot);
    }
    // Checks the block, the size and the byte view separately, so a stale size left beside a
    // released block is noticed as well.
    void ExpectNothingHeld() const {
        EXPECT_FALSE(context->section.body);
        EXPECT_EQ(context->section.size, 0u);
        EXPECT_TRUE(context->section.Bytes().empty());
    }
};

TEST_F(Container, LoadsSectionsByKindAndNumberInEitherOrder) {
    for (const bool image : kFileOrImage)
    for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        viaImage = image;
        const std::int32_t ids[] = {1200, 1201};
        const auto modeBody = fixtures::ModeSectionBody(0, ids, order);
        const auto toneBody = fixtures::PlainToneBody(std::vector<fixtures::Curve>(4, fixtures::IdentityCurve()), 6, order);
        DatabaseBuilder builder(order);
        builder.Identification("ident");
        // Number 1000 exists under both kinds with bodies of different length, so a search that
        // compared numbers alone would return the wrong one for one of the two loads.
        builder.AddSection(kModeKind, 1000, modeBody);
        builder.AddSection(kToneKind, 1000, Body(40, 1));
        builder.AddSection(kToneKind, 1200, toneBody);
        Open(builder.Build(), order);

        ASSERT_EQ(LoadMode(1000), kOk);
        EXPECT_EQ(Loaded(), modeBody);
        // A 12-byte header and one 164-byte record for each of the two ids: 12 + 2 * 164 = 340
        // bytes.
        EXPECT_EQ(context->section.size, 12u + 2 * 164);
        const SectionRequest &request = context->section.request;
        EXPECT_EQ(request.tag, "ZRDB");
        EXPECT_EQ(request.number, 1000);
        EXPECT_EQ(request.directorySlot, kModeDirectorySlot);
        ReleaseSection(*context);
        ExpectNothingHeld();
        // A second release with nothing held must do no harm; TearDown depends on this, as it
        // releases again after tests that have already done so.
        ReleaseSection(*context);

        ASSERT_EQ(LoadTone(1200), kOk);
        EXPECT_EQ(Loaded(), toneBody);
        // Four curves of 256 two-byte values take 4 * 512 = 2048 bytes, and the 6 extra bytes
        // asked for above make 2054.
        EXPECT_EQ(context->section.size, 4u * 512 + 6);
        ReleaseSection(*context);
        ASSERT_EQ(LoadTone(1000), kOk);
        EXPECT_EQ(Loaded(), Body(40, 1));
        ReleaseSection(*context);
        // The next round writes copy.dat again and opens it through the same context, so the file
        // is closed first.
        context->database.Close();
    }
}

// The big-endian conversions are really in the path: a file in the other order does not read.
TEST_F(Container, TheOtherOrderFindsNothing) {
    DatabaseBuilder builder(ByteOrder::Big);
    builder.AddSection(kToneKind, 1200, Body(8, 0));
    Open(builder.Build(), ByteOrder::Big);
    // Open has just set the order that matches the file; turning it round makes each word read
    // with its bytes reversed. A stored count of 1, for instance, would come out as 0x01000000, or
    // 16777216.
    context->hostOrder = context->hostOrder == HostOrder::Big ? HostOrder::Little : HostOrder::Big;
    EXPECT_EQ(LoadTone(1200), kFileFailed);
    ExpectNothingHeld();
}

TEST_F(Container, DirectoryMatching) {
    // The three flags and toneCount shape the directories, while number is what the tone load asks
    // for. An empty toneCount leaves the builder's count; 0 and -1 leave the entries in place but
    // must make them unreachable.
    struct Case {
        const char *what;
        bool shared;
        bool duplicate;
        bool underOtherKind;
        std::optional<std::int32_t> toneCount;
        std::int16_t number;
        Status expected;
    };
    const Case cases[] = {
        {"plain", false, false, false, {}, 1200, kOk},
        {"duplicate: the first entry wins", false, true, false, {}, 1200, kOk},
        {"number only under the other kind", false, false, true, {}, 1300, kFileFailed},
        {"one directory for both kinds", true, false, true, {}, 1300, kFileFailed},
        {"one directory, the right kind", true, false, false, {}, 1200, kOk},
        {"count 0", false, false, false, 0, 1200, kFileFailed},
        {"negative count", false, false, false, -1, 1200, kFileFailed},
        {"no such number", false, false, false, {}, 1201, kFileFailed},
    };
    for (const bool image : kFileOrImage)
    for (const auto &c : cases) {
        viaImage = image;
        DatabaseBuilder builder;
        builder.AddSection(kToneKind, 1200, Body(16, 0x10));
        // This section is in the file but in no directory until one of the AddEntry calls below
        // lists it. Its body starts at 0x80 and the proper one at 0x10, so loading the duplicate
        // by mistake would show in the bytes.
        const std::size_t second = builder.AddUnlistedSection(Body(16, 0x80));
        if (c.duplicate) builder.AddEntry(kToneKind, kToneKind, 1200, second);
        // An entry numbered 1300 but of the mode kind, in the tone directory (or the shared one).
        if (c.underOtherKind) builder.AddEntry(kToneKind, kModeKind, 1300, second);
        // Tone number 1300 never exists, only this mode section does. In the shared directory the
        // search passes its entry too and must refuse it by kind, although the number matches.
        builder.AddSection(kModeKind, 1300, Body(16, 0x40));
        if (c.shared) builder.ShareOneDirectory();
        if (c.toneCount) builder.DirectoryCount(kToneKind, *c.toneCount);
        Open(builder.Build());
        EXPECT_EQ(LoadTone(c.number), c.expected) << c.what;
        if (c.expected == kOk) {
            EXPECT_EQ(Loaded(), Body(16, 0x10)) << c.what;
        } else {
            ExpectNothingHeld();
        }
        ReleaseSection(*context);
        context->database.Close();
    }
}

// Counts, offsets and sizes come from the file: none may lead outside it or allocate for more than
// it holds.
TEST_F(Container, NumbersFromTheFileStayInsideIt) {
    DatabaseLayout layout;
    DatabaseBuilder builder;
    builder.AddSection(kToneKind, 1200, Body(16, 0));
    const auto good = builder.Build(&layout);
    // Takes the file by value, so each case starts from an unchanged copy of good. The value is
    // stored low byte first: 0x80000010 becomes 10 00 00 80.
    const auto put = [](std::vector<std::uint8_t> file, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        return file;
    };
    // Skips the 4-byte count to reach the first entry. Entries are 12 bytes long, and the
    // section's offset is the word at byte 8 of an entry.
    const std::uint32_t entry = layout.toneDirectory + 4;
    const std::uint32_t section = layout.sections[0];
    const std::uint32_t fileSize = static_cast<std::uint32_t>(good.size());
    struct Case {
        const char *what;
        std::vector<std::uint8_t> file;
    };
    // The limits are worked out from the file's real size. If 30 bytes followed the count, two
    // whole entries would fit and the case would claim 30 / 12 + 1 = 3. A body starts 4 bytes
    // after its size word, so fileSize - section - 4 is the largest size that fits, and the case
    // asks for one more. Offsets with the top bit set would be negative if taken as signed:
    // 0xFFFFFFF0 is -16.
    const Case cases[] = {
        {"huge count", put(good, layout.toneDirectory, 0x7FFFFFFF)},
        {"count one beyond the file", put(good, layout.toneDirectory, (fileSize - entry) / 12 + 1)},
        {"directory beyond the file", put(good, kToneDirectorySlot, fileSize)},
        {"directory offset with the top bit", put(good, kToneDirectorySlot, 0x80000010)},
        {"section beyond the file", put(good, entry + 8, fileSize + 100)},
        {"section offset with the top bit", put(good, entry + 8, 0xFFFFFFF0)},
        {"size one beyond the file", put(good, section, fileSize - section - 4 + 1)},
        {"huge size", put(good, section, 0xFFFFFFFF)},
        {"a file too short for the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 12)},
    };
    for (const bool image : kFileOrImage)
    for (const auto &c : cases) {
        viaImage = image;
        Open(c.file);
        // Counted after Open so that the memory of the image itself is in both numbers; only what
        // the failed load leaves behind can make them differ.
        const long before = platform::LiveAllocations();
        EXPECT_EQ(LoadTone(1200), kFileFailed) << c.what;
        EXPECT_EQ(platform::LiveAllocations(), before) << c.what;
        ExpectNothingHeld();
        context->database.Close();
    }
    // The largest size that still ends inside the file loads.
    for (const bool image : kFileOrImage) {
        viaImage = image;
        Open(put(good, section, fileSize - section - 4));
        ASSERT_EQ(LoadTone(1200), kOk);
        EXPECT_EQ(context->section.size, fileSize - section - 4);
        ReleaseSection(*context);
        context->database.Close();
    }
}

TEST_F(Container, FailuresLeaveNoBodyHeld) {
    DatabaseBuilder builder;
    builder.AddSection(kToneKind, 1200, Body(100, 0));
    Open(builder.Build());
    // The entry buffer, then the body block.
    for (long n = 1; n <= 2; ++n) {
        // The argument picks which allocation from now on fails, and 0 switches the fault off
        // again. Unlike the damaged files above, a failed allocation during a load has a status of
        // its own, kOutOfMemory.
        platform::FailAllocationAfter(n);
        EXPECT_EQ(LoadTone(1200), kOutOfMemory) << n;
        platform::FailAllocationAfter(0);
        ExpectNothingHeld();
    }
    for (const FileOperation operation : {FileOperation::Seek, FileOperation::Read, FileOperation::Size}) {
        for (long n = 1; n <= 5; ++n) {
            platform::FailFileOperationAfter(operation, n);
            const Status status = LoadTone(1200);
            platform::ClearFileFaults();
            // Success means the load finished before its n-th operation of this kind. The section
            // is then really held and must be released, or the next round would start with a body
            // and ExpectNothingHeld would fail for the wrong reason.
            if (status == kOk) {
                ReleaseSection(*context);
                continue;  // fewer operations of that kind than n
            }
            EXPECT_EQ(status, kFileFailed) << static_cast<int>(operation) << " " << n;
            ExpectNothingHeld();
        }
    }
}

// A store writes the body bytes and nothing else: length, header, directories and size words stay.
TEST_F(Container, StoreWritesTheBodyInPlace) {
    for (const bool image : kFileOrImage)
    for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        viaImage = image;
        DatabaseLayout layout;
        DatabaseBuilder builder(order);
        builder.Identification("ident");
        builder.AddSection(kToneKind, 1200, Body(64, 0));
        // The section to be stored lies between two others, and 1200 also exists as a mode
        // section, so a write that misses its place or picks the wrong kind changes bytes the
        // comparison below expects to be untouched.
        builder.AddSection(kToneKind, 1201, Body(64, 0x40));
        builder.AddSection(kModeKind, 1200, Body(64, 0x80));
        const auto before = builder.Build(&layout);
        Open(before, order);
        ASSERT_EQ(LoadTone(1201), kOk);
        // Inverting changes every byte whatever its value, so a byte that was not written can't
        // pass for one that was.
        for (std::uint32_t i = 0; i < context->section.size; ++i) context->section.Bytes()[i] ^= 0xFF;
        ASSERT_EQ(StoreTone(1201), kOk);
        EXPECT_TRUE(context->section.body);  // still loaded: the caller releases it
        ReleaseSection(*context);
        if (viaImage) {
            EXPECT_EQ(dir.Read("copy.dat"), before) << "stored into the image only";
        }
        WriteBack();
        context->database.Close();

        const auto after = dir.Read("copy.dat");
        ASSERT_EQ(after.size(), before.size());
        // sections[1] is the size word of tone 1201, the second section added; its body begins
        // after those 4 bytes.
        const std::size_t bodyStart = layout.sections[1] + 4;
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool inBody = i >= bodyStart && i < bodyStart + 64;
            ASSERT_EQ(after[i], inBody ? static_cast<std::uint8_t>(before[i] ^ 0xFF) : before[i]) << "byte " << i;
        }
    }
}

TEST_F(Container, DuplicateEntriesStoreToTheFirst) {
    DatabaseLayout layout;
    DatabaseBuilder builder;
    builder.AddSection(kToneKind, 1200, Body(8, 0));
    const std::size_t second = builder.AddUnlistedSection(Body(8, 0x50));
    builder.AddEntry(kToneKind, kToneKind, 1200, second);
    const auto before = builder.Build(&layout);
    for (const bool image : kFileOrImage) {
        viaImage = image;
        // Writes the original file again for each pass, so the image pass can't succeed on bytes
        // stored by the file pass.
        Open(before);
        ASSERT_EQ(LoadTone(1200), kOk);
        std::memset(context->section.body.Address(), 0xAA, 8);
        ASSERT_EQ(StoreTone(1200), kOk);
        ReleaseSection(*context);
        WriteBack();
        context->database.Close();
        const auto after = dir.Read("copy.dat");
        // The 8 body bytes of the first section, past its size word, must all be new. The check
        // after it runs from the second section's size word to the end of the file, so neither the
        // duplicate's body nor its size may change.
        EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + layout.sections[0] + 4, after.begin() + layout.sections[0] + 12),
                  std::vector<std::uint8_t>(8, 0xAA));
        EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + layout.sections[1], after.end()),
                  std::vector<std::uint8_t>(before.begin() + layout.sections[1], before.end()));
    }
}

// Another program changed the section's size word after the load: nothing is written.
TEST_F(Container, AChangedSizeWordStopsTheStore) {
    DatabaseLayout layout;
    DatabaseBuilder builder;
    builder.AddSection(kToneKind, 1200, Body(32, 0));
    auto file = builder.Build(&layout);
    Open(file);
    ASSERT_EQ(LoadTone(1200), kOk);
    std::memset(context->section.body.Address(), 0xAA, 32);

    // A second handle on the same file plays the other program while the context keeps its own
    // open. The loaded section still has size 32 when the word in the file becomes 16.
    OwnedFile other;
    ASSERT_EQ(OpenFile(other, dir.Wide(), "copy.dat", OpenMode::ReadWrite), kOk);
    const std::uint8_t smaller[] = {16, 0, 0, 0};
    ASSERT_EQ(SeekTo(other, static_cast<std::int32_t>(layout.sections[0])), kOk);
    ASSERT_EQ(WriteBytes(other, smaller), kOk);
    other.Close();
    // The expected contents take over the other program's change, so the comparison below allows
    // that one byte to differ from the built file and none of the 0xAA bytes.
    file[layout.sections[0]] = 16;

    EXPECT_EQ(StoreTone(1200), kFileFailed);
    EXPECT_TRUE(context->section.body);
    EXPECT_EQ(dir.Read("copy.dat"), file);

    // The same change made to the image: the store is refused there and nothing is marked to go
    // back to the file.
    ReleaseSection(*context);
    context->database.Close();
    viaImage = true;
    // Built afresh, because the variable file now carries the size of 16 and would load as a
    // shorter section.
    Open(builder.Build());
    ASSERT_EQ(LoadTone(1200), kOk);
    std::memset(context->section.body.Address(), 0xAA, 32);
    ImageBytes(context->image)[layout.sections[0]] = 16;
    EXPECT_EQ(StoreTone(1200), kFileFailed);
    // Equal ends mean an empty range of changes, so a later write-back has nothing to carry to the
    // file. The byte checked next is the first of the body, still 0 and not 0xAA.
    EXPECT_EQ(context->image.changedFrom, context->image.changedTo);
    EXPECT_EQ(ImageBytes(context->image)[layout.sections[0] + 4], 0);
}

TEST_F(Container, StoreFailures) {
    DatabaseBuilder builder;
    builder.AddSection(kToneKind, 1200, Body(32, 0));
    const auto file = builder.Build();
    Open(file);
    // Section 1200 exists in the file, but with no body loaded there is nothing to store, and the
    // call must fail without touching the file.
    EXPECT_EQ(StoreTone(1200), kFileFailed);  // nothing loaded

    ASSERT_EQ(LoadTone(1200), kOk);
    std::memset(context->section.body.Address(), 0xAA, 32);
    EXPECT_EQ(StoreTone(1201), kFileFailed);  // no such section
    platform::FailFileOperationAfter(FileOperation::Write, 1);
    EXPECT_EQ(StoreTone(1200), kFileFailed);
    platform::FailFileOperationAfter(FileOperation::Read, 2);
    EXPECT_EQ(StoreTone(1200), kFileFailed);
    // No memory for the directory entries: the section cannot be found again.
    platform::FailAllocationAfter(1);
    // A store reports this as kFileFailed, whereas a load that runs out of memory at the same kind
    // of step returns kOutOfMemory.
    EXPECT_EQ(StoreTone(1200), kFileFailed);
    platform::ClearFileFaults();
    platform::FailAllocationAfter(0);
    // None of the failed stores gives up the loaded body, so the caller still has to release it;
    // here TearDown does. The file must also be byte for byte the one written at the start.
    EXPECT_TRUE(context->section.body);
    EXPECT_EQ(dir.Read("copy.dat"), file);
}

// The fixture builder's bodies: record sizes and the tone-table id in its place for each layout,
// and the tagged layout's entries and sub-blocks, read back through a load.
TEST_F(Container, FixtureBodiesHaveTheirLayouts) {
    // The negative id is there for the sign: in the 2-byte field of layout 2 it is stored as
    // 0xFFFE, which would read as 65534 if it were not widened through int16_t.
    const std::int32_t ids[] = {1200, -2};
    struct Case {
        std::uint32_t layout;
        std::size_t size;
        std::size_t idAt;
        std::size_t idWidth;
    };
    for (const Case c : {Case{0, 164, 64, 4}, Case{1, 296, 36, 4}, Case{2, 300, 22, 2}}) {
        DatabaseBuilder builder;
        builder.AddSection(kModeKind, 1000, fixtures::ModeSectionBody(c.layout, ids, ByteOrder::Little));
        Open(builder.Build());
        ASSERT_EQ(LoadMode(1000), kOk);
        ASSERT_EQ(context->section.size, 12 + 2 * c.size);
        const std::uint8_t *body = context->section.Bytes().data();
        EXPECT_EQ(FileWord32(body, kNativeHostOrder), c.layout);
        EXPECT_EQ(FileWord32(body + 4, kNativeHostOrder), 2u);
        for (std::size_t record = 0; record < 2; ++record) {
            // Records follow the 12-byte header without gaps. For layout 1 the second record's id
            // is at 12 + 296 + 36 = byte 344.
            const std::uint8_t *id = body + 12 + record * c.size + c.idAt;
            const std::int32_t read = c.idWidth == 4 ? static_cast<std::int32_t>(FileWord32(id, kNativeHostOrder))
                                                     : static_cast<std::int16_t>(FileWord16(id, kNativeHostOrder));
            EXPECT_EQ(read, ids[record]) << "layout " << c.layout;
        }
        ReleaseSection(*context);
        context->database.Close();
    }

    std::vector<std::uint32_t> offsets;
    fixtures::Curve curve = fixtures::IdentityCurve();
    // Changing the last value marks the second curve, so finding 1234 at the end proves that the
    // offsets lead to this curve and not to the plain identity one.
    curve[255] = 1234;
    const auto tagged = fixtures::TaggedToneBody(
        fixtures::StandardTaggedTable({{0, fixtures::IdentityCurve()}, {3, curve}}), ByteOrder::Little, &offsets);
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_EQ(FileWord32(tagged.data(), kNativeHostOrder), fixtures::kTaggedMagic);
    EXPECT_EQ(FileWord32(tagged.data() + 8, kNativeHostOrder), 3u);
    // Entries start at byte 16 and take 8 bytes: a word with the tag in its top byte, then the
    // value. The first holds the number of sub-blocks, the next two their offsets, so the second
    // sub-block's offset is the word at 16 + 2 * 8 + 4 = 36.
    EXPECT_EQ(FileWord32(tagged.data() + 16, kNativeHostOrder) >> 24, fixtures::kTagCount);
    EXPECT_EQ(FileWord32(tagged.data() + 20, kNativeHostOrder), 2u);
    EXPECT_EQ(FileWord32(tagged.data() + 24, kNativeHostOrder) >> 24, fixtures::kTagSubBlock);
    EXPECT_EQ(FileWord32(tagged.data() + 36, kNativeHostOrder), offsets[1]);
    const std::uint8_t *block = tagged.data() + offsets[1];
    EXPECT_EQ(FileWord32(block + 24, kNativeHostOrder) >> 24, 0xF8u);
    EXPECT_EQ(FileWord32(block + 28, kNativeHostOrder), 3u);
    EXPECT_EQ(FileWord32(block + 56, kNativeHostOrder), fixtures::kCurveDescriptor);
    // The curve's offset counts from the start of its sub-block, not of the body, so the
    // sub-block's own position is added.
    const std::uint32_t curveAt = offsets[1] + FileWord32(block + 60, kNativeHostOrder);
    EXPECT_EQ(FileWord16(tagged.data() + curveAt + 2 * 255, kNativeHostOrder), 1234u);
    // The last value is at byte 510 of the curve and takes 2 bytes, so the curve is 512 bytes long
    // and nothing may follow it in the body.
    EXPECT_EQ(tagged.size(), curveAt + 512u);
}

}  // namespace
