// Names of calibrated copies: the varied position, the candidates in order, similar records in any
// letter case, and the record given up when every candidate is taken.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "index_test_support.h"

namespace {

using calibration_test::ContextTest;

TEST(CopyNamePosition, VariedPosition) {
    struct Case {
        std::string_view name;
        std::size_t position;
    };
    const Case cases[] = {
        {"zrdb0.dat", 4}, {"a.b.c", 2}, {"a.", 0}, {"x.y", 0},
        // No usable ".": the character after the name varies, or the last one of a full field.
        {"database", 8}, {".dat", 4}, {"", 0}, {"abcdefghijklmnop", 15}, {".bcdefghijklmnop", 15},
    };
    for (const auto &c : cases) EXPECT_EQ(VariedPosition(c.name), c.position) << '"' << c.name << '"';
}

class CopyNames : public ContextTest {
protected:
    // Records one new key after another for the current source name, as successive calls would.
    std::string AddKey(std::int32_t key1) {
        SetKey(7, key1);
        const Outcome outcome = Find();
        EXPECT_NE(outcome, Outcome::Found);
        EXPECT_EQ(Record(outcome), kOk);
        return CopyName();
    }
};

TEST_F(CopyNames, NewIndexIsTheLowerCaseSourceWithOne) {
    struct Case {
        std::string_view source;
        std::string expected;
    };
    const Case cases[] = {
        {"ZRDB0.DAT", "zrdb1.dat"},
        {"Tables.v2.Bin", "tables.v1.bin"},
        {"database", "database1"},
        {".dat", ".dat1"},
        {"ABCDEFGHIJKLMNOP", "abcdefghijklmno1"},
        {"ABCDEFGHIJK.MNOP", "abcdefghij1.mnop"},
    };
    for (const auto &c : cases) {
        SetSource(c.source);
        ASSERT_EQ(MakeCopyName(*context, Outcome::NewIndex), kOk);
        // A 16-character name fills the field without a NUL.
        EXPECT_EQ(CopyName(), c.expected) << c.source;
    }
}

TEST_F(CopyNames, SuccessiveKeysTakeOneToNineThenAToZ) {
    SetSource("ZRDB0.DAT");
    std::string expected = "123456789abcdefghijklmnopqrstuvwxyz";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(AddKey(static_cast<std::int32_t>(i)), std::string("zrdb") + expected[i] + ".dat");
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SetKey(7, static_cast<std::int32_t>(i));
        ASSERT_EQ(Find(), Outcome::Found);
        EXPECT_EQ(CopyName(), std::string("zrdb") + expected[i] + ".dat");
    }
}

// When all 35 candidates are taken, the similar record nearest the top gives up its name, in the
// letter case it has, and the whole file is written anew without it.
TEST_F(CopyNames, AllCandidatesTakenDropsTheTopSimilarRecord) {
    const std::string candidates = "123456789abcdefghijklmnopqrstuvwxyz";
    std::string text = "9,9,9,9,other.dat\r\n";  // not similar: it stays
    text += "7,1000,0,0,ZRDB0.DAT\r\n";          // similar, but holds no candidate: it stays
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::string name = "ZRDB0.DAT";
        name[4] = static_cast<char>(std::toupper(static_cast<unsigned char>(candidates[(i + 10) % 35])));
        text += "7," + std::to_string(i) + ",0,0," + name + "\r\n";
    }
    WriteIndex(text);
    SetSource("zrdb0.dat");
    SetKey(7, 500);
    ASSERT_EQ(Find(), Outcome::NewRecord);
    EXPECT_TRUE(Records()[2].dropped);
    EXPECT_EQ(CopyName(), "zrdbB.dat");  // candidate 10 is "b", recorded as "B"
    ASSERT_EQ(Record(Outcome::NewRecord), kOk);

    const std::string written = IndexText();
    EXPECT_EQ(written.find("7,0,0,0,ZRDBB.DAT"), std::string::npos);
    EXPECT_EQ(written.rfind("9,9,9,9,other.dat\r\n7,1000,0,0,ZRDB0.DAT\r\n7,1,0,0,ZRDBC.DAT\r\n", 0), 0u);
    EXPECT_TRUE(written.ends_with("7,34,0,0,ZRDBA.DAT\r\n7,500,0,0,zrdbB.dat\r\n"));
    EXPECT_EQ(Find(), Outcome::Found);
    EXPECT_EQ(context->records.count, 37);

    // The next new key finds every candidate taken again and gives up the next one from the top.
    SetKey(7, 501);
    ASSERT_EQ(Find(), Outcome::NewRecord);
    EXPECT_EQ(CopyName(), "zrdbC.dat");
}

TEST_F(CopyNames, SimilarRecordsInAnyCaseAndOfAnyLength) {
    struct Case {
        std::string_view source;
        std::string_view index;
        std::string expected;
    };
    const Case cases[] = {
        {"ZRDB0.DAT", "", "zrdb1.dat"},
        {"ZRDB0.DAT", "1,1,1,1,ZRDB1.DAT\r\n1,2,1,1,Zrdb2.Dat\r\n", "zrdb3.dat"},
        // Positions after the source's length are not compared.
        {"zrdb0.dat", "1,1,1,1,zrdb1.datx\r\n", "zrdb2.dat"},
        // Another character besides the varied one: not similar.
        {"zrdb0.dat", "1,1,1,1,zrdc1.dat\r\n1,1,1,1,zrdb1.dax\r\n", "zrdb1.dat"},
        // A gap is filled first.
        {"zrdb0.dat", "1,1,1,1,zrdb1.dat\r\n1,1,1,1,zrdb3.dat\r\n", "zrdb2.dat"},
        {"database", "1,1,1,1,database1\r\n1,1,1,1,DATABASE2\r\n", "database3"},
        {"ABCDEFGHIJKLMNOP", "1,1,1,1,abcdefghijklmno1\r\n", "abcdefghijklmno2"},
    };
    for (const auto &c : cases) {
        SetSource(c.source);
        WriteIndex(std::string(c.index) + "9,9,9,9,x.dat\r\n");
        SetKey(7, 42);
        ASSERT_EQ(Find(), Outcome::NewRecord) << c.index;
        EXPECT_EQ(CopyName(), c.expected) << c.index;
        EXPECT_FALSE(AnyDropped());
    }
}

}  // namespace
