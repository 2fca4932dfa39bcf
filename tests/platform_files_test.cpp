// The file and text calls of the platform layer on systems other than Windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calibration_test_support.h"

namespace {

using calibration_test::Bytes;
using calibration_test::ResourceCheckedTest;
using calibration_test::TemporaryDirectory;

// Runs the Windows-style file, text conversion and wide string calls against a real temporary
// directory and against small tables. Files are prepared and inspected through the directory
// helper and opened, read, written and deleted through the calls under test, so a mistake in the
// layer cannot hide itself by being made twice. The fixture builds each path with a backslash,
// which makes every named open or delete depend on the separator being translated.
class PlatformFiles : public ResourceCheckedTest {
protected:
    std::u16string PathOf(const std::u16string &name) const { return std::u16string(dir.Wide()) + u"\\" + name; }

    HANDLE Open(const std::u16string &name, DWORD access, DWORD creation) const {
        return CreateFileW(PathOf(name).c_str(), access, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    TemporaryDirectory dir;
};

TEST_F(PlatformFiles, BackslashesSeparateDirectoriesAndNamesBecomeUtf8) {
    std::filesystem::create_directory(dir.Path() / "sub");
    // "été", the euro sign and a character outside the basic plane, written as a surrogate pair.
    const std::u16string name = u"sub\\\u00e9t\u00e9\u20ac\U0001F600.bin";
    HANDLE file = Open(name, GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const auto bytes = Bytes(3, 7);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), 3, &done, nullptr));
    EXPECT_EQ(done, 3u);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(dir.Read("sub/\xC3\xA9t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80.bin"), bytes);
    EXPECT_TRUE(DeleteFileW(PathOf(name).c_str()));
    EXPECT_FALSE(dir.Exists("sub/\xC3\xA9t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80.bin"));
}

TEST_F(PlatformFiles, PathsThatCannotBeNamedAreRefused) {
    const char16_t loneSurrogate[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(Open(loneSurrogate, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    const char16_t loneLowSurrogate[] = {u'a', 0xDC00, 0};
    EXPECT_EQ(Open(loneLowSurrogate, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileW(u"", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(dir.Listing().empty());
}

TEST_F(PlatformFiles, CreationModesFollowWindows) {
    EXPECT_EQ(Open(u"missing", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(dir.Exists("missing"));

    dir.Write("old", Bytes(10));
    EXPECT_EQ(Open(u"old", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(dir.Read("old").size(), 10u);

    HANDLE file = Open(u"old", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // One more than at the start also shows that the failed opens above were not counted.
    EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_ + 1);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_TRUE(dir.Read("old").empty());

    // A directory is not a file, neither to open nor to delete.
    std::filesystem::create_directory(dir.Path() / "sub");
    EXPECT_EQ(Open(u"sub", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(PathOf(u"sub").c_str()));
    EXPECT_FALSE(DeleteFileW(PathOf(u"missing").c_str()));
}

TEST_F(PlatformFiles, ReadsSeeksAndSizes) {
    dir.Write("data", Bytes(10));
    HANDLE file = Open(u"data", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 10u);
    // The byte at offset i holds i, so the values read below tell where the read began: 8 bytes
    // asked from offset 6 of 10 give the four bytes 6 to 9.
    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    // The filler 0xEE shows that the rest of the buffer is left alone after a short read.
    std::vector<std::uint8_t> got(8, 0xEE);
    DWORD done = 99;
    // Reading past the end succeeds with the bytes that were there.
    EXPECT_TRUE(ReadFile(file, got.data(), 8, &done, nullptr));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(got[0], 6);
    EXPECT_EQ(got[3], 9);
    EXPECT_EQ(got[4], 0xEE);
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    // This layer refuses a seek from the end, which Windows itself accepts; such an offset has to
    // be worked out from the file size.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, 2 /* FILE_END */), INVALID_SET_FILE_POINTER);
    // A handle opened for reading does not write.
    EXPECT_FALSE(WriteFile(file, got.data(), 1, &done, nullptr));
    // The count is reset by the failed write and does not keep the 4 from the read before.
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(CloseHandle(nullptr));
}

// Positions and sizes of 4 GiB and more take their high word: without one, a size that does not
// fit 32 bits is refused rather than cut (the file is sparse, so it costs no disk).
TEST_F(PlatformFiles, PositionsAndSizesBeyond32BitsTakeTheHighWord) {
    dir.Write("huge", {});
    std::filesystem::resize_file(dir.Path() / "huge", (std::uintmax_t{1} << 32) + 3);
    HANDLE file = Open(u"huge", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), INVALID_FILE_SIZE);
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(file, &high), 3u);
    EXPECT_EQ(high, 1u);
    LONG distanceHigh = 1;
    EXPECT_EQ(SetFilePointer(file, 2, &distanceHigh, FILE_BEGIN), 2u);
    EXPECT_EQ(distanceHigh, 1);
    std::uint8_t got[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    DWORD done = 0;
    EXPECT_TRUE(ReadFile(file, got, 4, &done, nullptr));
    EXPECT_EQ(done, 1u);  // the last byte of the file
    EXPECT_EQ(got[0], 0);
    distanceHigh = -1;  // with the high word, a negative position
    EXPECT_EQ(SetFilePointer(file, 0, &distanceHigh, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_TRUE(CloseHandle(file));
}

struct ConversionCase {
    const char *text;
    int bytes;
    std::u16string expected;
};

TEST(AnsiCodePage, DecodesUtf8AndReplacesWhatIsMalformed) {
    // Each byte that cannot be decoded gives one U+FFFD of its own, so the cut-short pair gives
    // two and the three surrogate bytes give three. A character outside the basic plane counts as
    // two units.
    const ConversionCase cases[] = {
        {"index.ini", 9, u"index.ini"},
        {"\xC3\xA9", 2, u"\u00e9"},
        {"\xE2\x82\xAC", 3, u"\u20ac"},
        {"\xF0\x9F\x98\x80", 4, u"\U0001F600"},
        {"a\xFF" "b", 3, u"a\uFFFDb"},
        {"\xC0\xAF", 2, u"\uFFFD\uFFFD"},      // overlong '/': never a separator
        {"\xE2\x82", 2, u"\uFFFD\uFFFD"},      // cut short
        {"\xED\xA0\x80", 3, u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"ab", -1, std::u16string(u"ab\0", 3)},  // -1 converts the NUL too
    };
    for (const auto &c : cases) {
        char16_t out[16] = {};
        const int produced = MultiByteToWideChar(CP_ACP, 0, c.text, c.bytes, out, 16);
        // The length is passed on because the last case yields three units, the third a NUL, which
        // would be lost if the text were read up to its terminator.
        EXPECT_EQ(std::u16string(out, static_cast<std::size_t>(produced > 0 ? produced : 0)), c.expected) << c.text;
        // Asking with no output gives the count that a conversion needs.
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.text, c.bytes, nullptr, 0), produced) << c.text;
    }
}

TEST(AnsiCodePage, InvalidCharactersFailTheConversionWhenAskedTo) {
    char16_t out[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xC3\xA9t\xC3\xA9", 5, out, 8), 3);
    EXPECT_EQ(std::u16string(out, 3), u"\u00e9t\u00e9");
    for (const char *text : {"a\xFF" "b", "\xC0\xAF", "\xE2\x82", "\xED\xA0\x80"}) {
        const int bytes = static_cast<int>(std::strlen(text));
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, bytes, out, 8), 0) << text;
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, bytes, nullptr, 0), 0) << text;
    }
}

TEST(AnsiCodePage, RefusesWhatItCannotDo) {
    char16_t out[2] = {u'x', u'x'};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, out, 2), 0);  // no room: nothing, not a cut
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, out, 2), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 3, out, 2), 0);
    // The byte values would convert in any Western code page; it is the page number that is
    // refused.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", 2, out, 2), 0);
}

TEST(WideStrings, CopyAndAppendKeepTheTerminator) {
    char16_t text[16];
    std::fill(std::begin(text), std::end(text), u'#');
    WideCopy(text, u"dir");
    WideAppend(text, u"\\");
    WideAppend(text, u"name");
    EXPECT_EQ(WideLength(text), 8u);
    EXPECT_EQ(std::u16string(text), u"dir\\name");
    // The text takes 3 + 1 + 4 = 8 units and its terminator stands at index 8, so index 9 must
    // still hold the filler.
    EXPECT_EQ(text[9], u'#');
    EXPECT_EQ(WideLength(u""), 0u);
}

}  // namespace
