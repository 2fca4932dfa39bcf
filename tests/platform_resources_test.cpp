// Resources on systems other than Windows: a resource of type T and identifier N, a number or a
// name, is the exported data symbol T_N of the module that FindResourceW is given.
#include <gtest/gtest.h>

#include <string>

#include "test_platform.h"
#include "win32_subset.h"

// Resources of this program for the look-ups below, exported as the library exports its tables.
// The two long names fill the look-up's 64-byte symbol to its last byte and one past it.
#define TEST_RESOURCE extern "C" __attribute__((visibility("default"))) const unsigned char
TEST_RESOURCE TESTNOTE_7[2] = {7, 7};
TEST_RESOURCE TESTNOTE_greeting[2] = {'h', 'i'};
TEST_RESOURCE TESTNOTE_abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzab[1] = {54};
TEST_RESOURCE TESTNOTE_abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabz[1] = {55};
#undef TEST_RESOURCE

namespace {

using testing_support::WideString;

WideString Wide(const std::string &text) { return WideString(text.begin(), text.end()); }

TEST(FindResource, FindsAResourceByNumberOrByName) {
    void *const program = testing_support::ProgramModule();
    const WideString type = Wide("TESTNOTE");
    const auto find = [&](const WideString &name) {
        return reinterpret_cast<const void *>(FindResourceW(static_cast<HMODULE>(program), name.c_str(), type.c_str()));
    };
    struct Case {
        std::string name;
        const void *expected;
    };
    const Case cases[] = {
        {"greeting", TESTNOTE_greeting},
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzab", TESTNOTE_abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzab},
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabz", nullptr},  // its symbol exists but is longer than any the look-up makes
        {"missing", nullptr},
        {"greetin", nullptr},
    };
    for (const Case &c : cases) EXPECT_EQ(find(Wide(c.name)), c.expected) << c.name;
    // A name outside ASCII names no symbol, even where it would read as one byte by byte.
    WideString accented = Wide("greeting");
    accented[2] = 0x0172;
    EXPECT_EQ(find(accented), nullptr);

    HRSRC numbered = FindResourceW(static_cast<HMODULE>(program), MAKEINTRESOURCEW(7), type.c_str());
    ASSERT_EQ(reinterpret_cast<const void *>(numbered), TESTNOTE_7);
    HRSRC named = FindResourceW(static_cast<HMODULE>(program), Wide("greeting").c_str(), type.c_str());
    const auto *bytes = static_cast<const unsigned char *>(LockResource(LoadResource(static_cast<HMODULE>(program), named)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, bytes + 2), "hi");
}

TEST(FindResource, RefusesNumberedTypesAndMissingArguments) {
    auto *const program = static_cast<HMODULE>(testing_support::ProgramModule());
    const WideString type = Wide("TESTNOTE"), name = Wide("greeting");
    EXPECT_EQ(FindResourceW(program, name.c_str(), MAKEINTRESOURCEW(10)), nullptr);
    EXPECT_EQ(FindResourceW(program, nullptr, type.c_str()), nullptr);
    EXPECT_EQ(FindResourceW(program, name.c_str(), nullptr), nullptr);
    EXPECT_EQ(FindResourceW(nullptr, name.c_str(), type.c_str()), nullptr);
    // Type names are plain ASCII identifiers short enough to leave room for the name.
    WideString accentedType = type;
    accentedType[1] = 0x00C9;
    EXPECT_EQ(FindResourceW(program, name.c_str(), accentedType.c_str()), nullptr);
    EXPECT_EQ(FindResourceW(program, name.c_str(), Wide(std::string(64, 'T')).c_str()), nullptr);
    for (void *other : testing_support::ModulesWithoutTables())
        EXPECT_EQ(FindResourceW(static_cast<HMODULE>(other), name.c_str(), type.c_str()), nullptr);
}

}  // namespace
