// Names in fixed fields, and the names that may become part of a path.
#include <gtest/gtest.h>

#include "names.h"

namespace {

TEST(FileNames, OnlyPlainNamesMayJoinADirectory) {
    struct Case {
        std::string_view name;
        bool plain;
    };
    const Case cases[] = {
        {"zrdb0.dat", true}, {"ZRIDX007.ini", true}, {"a", true}, {"...", true}, {".hidden", true},
        {"with space", true}, {"\xC3\xA9t\xC3\xA9", true},
        {"", false}, {".", false}, {"..", false},
        {"..\\up.dat", false}, {"sub\\x", false}, {"../up.dat", false}, {"/etc/passwd", false},
        {"c:x.dat", false}, {"x.dat:stream", false}, {"trailing\\", false},
#ifndef _WIN32
        // Not UTF-8: a byte that no sequence begins with, a sequence cut short, an overlong '/'.
        {"Z\x93RDB0.BIN", false}, {"copy\xC3", false}, {"\xC0\xAF", false},
#endif
    };
    for (const auto &c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << '"' << c.name << '"';
}

TEST(FileNames, AFieldWithoutNulIsWhollyTheName) {
    const char full[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
    EXPECT_EQ(NameInField(full), "abcdefghijklmnop");
    const char shorter[16] = "db.dat\0junk";
    // The name ends at the first NUL, so "junk" must not show. The 16 letters above fill their
    // field without a NUL, so there the end of the array ends the name.
    EXPECT_EQ(NameInField(shorter), "db.dat");
    const char empty[5] = {};
    EXPECT_EQ(NameInField(empty), "");
}

}  // namespace
