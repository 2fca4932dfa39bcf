// End-to-end checks of the tonecal program: calibrations on the sample database through the shared
// library, reported with the outcome the program observes; the calibrated copy read back through
// inspect; charts; index listings; and bad input of every kind, which ends with one line on standard
// error, a non-zero exit and no output file.
#include <gtest/gtest.h>

#include "program_test_support.h"
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::ReadText;
using ProgramRun = program_test::ProgramRun;

// Binary mode keeps each "\r\n" and each database byte as given, so index files and damaged
// databases reach the program exactly as the test spells them. An existing file is replaced, which
// lets the damage test reuse one name.
void WriteText(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Matches do not overlap, because the search resumes behind the whole match. The text sought must
// not be empty: the position would then never advance. Called with "\n" it gives the number of
// finished lines on standard error.
std::size_t Count(const std::string &text, const std::string &what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// Shared fixture: the base class supplies dir_ and RunCommand, and the helpers here keep the
// sample in dir_/db and the calibrated copies with their index in dir_/cal.
class TonecalTool : public program_test::ProgramTest {
  protected:

    ProgramRun Tonecal(const std::string &arguments) { return RunCommand(std::string(TONECAL_PROGRAM) + " " + arguments); }

    // The sample database in dir/db.
    void WriteSample() {
        // ASSERT_* needs a function returning void, so this helper hands nothing back. A fatal
        // failure here ends the helper, not the test that called it.
        const ProgramRun sample = Tonecal("sample " + Path("db"));
        ASSERT_EQ(sample.status, 0) << sample.err;
        ASSERT_TRUE(fs::exists(dir_ / "db" / "tables.db"));
    }

    // Device 7, class 1 and prefix TONEC are fixed, which is why the tests look for TONEC007.ini
    // and for index lines beginning with 7. The "--adjust=" form keeps a list with a leading
    // minus, such as -3,3,3, in one word with its option.
    ProgramRun Calibrate(const std::string &keys, const std::string &adjustments, const std::string &extra = "") {
        return Tonecal("calibrate -d 7 -c 1 -k " + keys + " --adjust=" + adjustments + " -s tables.db --source-dir " + Path("db") +
                       " -t " + Path("cal") + " -p TONEC " + extra);
    }

    // The name may hold slashes, as in "db/tables.db", and nothing has to exist there yet.
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

};

// Takes the first "label:" anywhere in the text, skips the spaces after it and returns the rest of
// that line. For "status: Ok (0)\n" the search for the value starts at 7, finds it at 8 and stops
// at the line end at 14, giving "Ok (0)". A missing label gives an empty string.
std::string Field(const std::string &out, const std::string &label) {
    const std::size_t at = out.find(label + ":");
    if (at == std::string::npos) return {};
    std::size_t start = out.find_first_not_of(' ', at + label.size() + 1);
    return out.substr(start, out.find('\n', start) - start);
}

// Keeps only the word before the first colon of the outcome, so any detail printed after it does
// not matter to the comparison. Without a colon the find gives npos and the whole value is
// returned.
std::string OutcomeOf(const ProgramRun &run) {
    const std::string outcome = Field(run.out, "outcome");
    return outcome.substr(0, outcome.find(':'));
}

// The line of a report that begins, after its indent, with start; empty when there is none.
std::string LineStarting(const std::string &report, const std::string &start, std::size_t from = 0) {
    // Each turn handles the line from at up to end. A last line without a newline is closed by the
    // cap at the report's size. Starting from npos skips the loop, so a heading the caller failed
    // to find gives an empty result and fails its expectation.
    for (std::size_t at = from; at < report.size();) {
        const std::size_t end = std::min(report.find('\n', at), report.size());
        std::string line = report.substr(at, end - at);
        // Strips the indent; a line holding nothing but spaces has no first other character and is
        // emptied instead.
        line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
        // Searching backwards from position 0 can match only at the very beginning, so this is a
        // prefix test.
        if (line.rfind(start, 0) == 0) return line;
        at = end + 1;
    }
    return {};
}

// Runs of spaces made single, so that column layouts compare as words.
std::string Squeezed(const std::string &text) {
    std::string out;
    // A space is dropped only when the last character kept is also a space. Newlines pass through,
    // so an indent shrinks to one space but does not vanish, and expected texts have to begin with
    // that space.
    for (const char c : text)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
    return out;
}

// The summary of one curve in an inspect report: "<kind> <colour> at +<offset>: 0:.. 64:.. 128:.. 255:..".
std::string CurveLine(const std::string &report, int section, const std::string &kind, int colour) {
    // Section headings are matched at an indent of exactly two spaces, with the newline in front,
    // so a number elsewhere in a line is not taken for a heading.
    const std::size_t start = report.find("\n  " + std::to_string(section) + " at ");
    if (start == std::string::npos) return {};
    // The section ends at the next line that has two spaces and then a 1, which relies on the
    // sample's section numbers beginning with 1. Deeper lines have a third space there and stay
    // inside. With no further heading the text runs to the end of the report.
    const std::size_t end = report.find("\n  1", start + 1);
    const std::string sectionText = Squeezed(report.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    const std::string line = LineStarting(sectionText, kind + " " + std::to_string(colour) + " at +");
    // The first colon followed by a space ends the "at +offset" part. The pairs themselves, such
    // as 64:392, have no space after their colon, so they are returned whole and without the
    // offset.
    const std::size_t colon = line.find(": ");
    return colon == std::string::npos ? std::string() : line.substr(colon + 2);
}

// The runs depend on what earlier ones left in cal, so their order matters: no index gives
// NewIndex, a recorded key with its copy gives Found, and a recorded key without its copy gives
// Rebuild.
TEST_F(TonecalTool, CalibrationGoesNewIndexThenFoundThenRebuildAfterTheCopyIsDeleted) {
    WriteSample();
    const ProgramRun first = Calibrate("1,2,3", "3,-3,0,0,0,0");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(Field(first.out, "status"), "Ok (0)");
    EXPECT_EQ(OutcomeOf(first), "NewIndex") << first.out;
    EXPECT_EQ(Field(first.out, "result"), "table1.db");
    const fs::path copy = dir_ / "cal" / "table1.db", index = dir_ / "cal" / "TONEC007.ini";
    ASSERT_TRUE(fs::exists(copy));
    // The line holds the device 7, the three keys 1,2,3 and the name of the copy. Neither the
    // class nor the adjustments are recorded, which fits the later run that still gets Found with
    // other values.
    EXPECT_EQ(ReadText(index), "7,1,2,3,table1.db\r\n");
    // These bytes are the reference for the later runs: Found must leave them alone and Rebuild
    // must produce them again.
    const std::string calibrated = ReadText(copy);

    const ProgramRun second = Calibrate("1,2,3", "3,-3,0,0,0,0");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(OutcomeOf(second), "Found") << second.out;
    EXPECT_EQ(Field(second.out, "result"), "table1.db");
    EXPECT_EQ(ReadText(copy), calibrated);

    // Other values for the same key still find the recorded copy: it is not calibrated again.
    const ProgramRun otherValues = Calibrate("1,2,3", "-3,3,3,3,0,0");
    EXPECT_EQ(OutcomeOf(otherValues), "Found") << otherValues.out;
    EXPECT_EQ(ReadText(copy), calibrated);

    // Only the copy goes; the index keeps its line, so the key is still matched while its file is
    // absent.
    fs::remove(copy);
    const ProgramRun third = Calibrate("1,2,3", "3,-3,0,0,0,0");
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(OutcomeOf(third), "Rebuild") << third.out;
    EXPECT_EQ(Field(third.out, "result"), "table1.db");
    // The rebuild is given the values of the first run, not those of the run before it, so the
    // bytes must be equal to the first copy.
    EXPECT_EQ(ReadText(copy), calibrated);
    // A rebuild reuses the recorded name and adds no second line for the key.
    EXPECT_EQ(ReadText(index), "7,1,2,3,table1.db\r\n");
}

// Source and copy are both read through inspect. Curves with a non-zero value are compared with
// fixed samples, the others with the source's own curve.
TEST_F(TonecalTool, CalibratedCopyCarriesTheBuiltInCurvesWhereTheValuesAskForThem) {
    WriteSample();
    ASSERT_EQ(Calibrate("1,2,3", "3,-3,0,0,0,0").status, 0);
    const ProgramRun source = Tonecal("inspect " + Path("db/tables.db"));
    const ProgramRun copy = Tonecal("inspect " + Path("cal/table1.db"));
    ASSERT_EQ(source.status, 0) << source.err;
    ASSERT_EQ(copy.status, 0) << copy.err;
    // Plain table 1200: slot 0 takes the slot-0 curve for 3, slot 1 the slot-1 curve for -3; slots
    // 2 and 3 (value 0) keep theirs.
    EXPECT_EQ(CurveLine(copy.out, 1200, "slot", 0), "0:0 64:392 128:896 255:3672");
    EXPECT_EQ(CurveLine(copy.out, 1200, "slot", 1), "0:0 64:485 128:1079 255:4080");
    EXPECT_EQ(CurveLine(copy.out, 1200, "slot", 2), CurveLine(source.out, 1200, "slot", 2));
    EXPECT_EQ(CurveLine(copy.out, 1200, "slot", 3), CurveLine(source.out, 1200, "slot", 3));
    // Tagged table 1202, through its sub-blocks.
    EXPECT_EQ(CurveLine(copy.out, 1202, "colour", 0), "0:0 64:429 128:1000 255:3664");
    EXPECT_EQ(CurveLine(copy.out, 1202, "colour", 1), "0:0 64:532 128:1189 255:4080");
    EXPECT_EQ(CurveLine(copy.out, 1202, "colour", 2), CurveLine(source.out, 1202, "colour", 2));
    // 1209 is named only by a section the walk does not read; 1300 and 1400 have no built-in curves.
    for (const int table : {1209, 1300})
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(CurveLine(copy.out, table, "slot", slot), CurveLine(source.out, table, "slot", slot)) << table;
    EXPECT_EQ(CurveLine(copy.out, 1400, "colour", 0), CurveLine(source.out, 1400, "colour", 0));
    // CurveLine gives an empty string for a curve it cannot find, and two empty strings compare
    // equal. This shows that the lookup does find a curve in the source report.
    EXPECT_FALSE(CurveLine(source.out, 1200, "slot", 0).empty());
}

TEST_F(TonecalTool, NewKeysAreAppendedAndListedWithTheirCopies) {
    WriteSample();
    ASSERT_EQ(Calibrate("1,2,3", "3,0,0,0,0,0").status, 0);
    const ProgramRun second = Calibrate("1,2,4", "-3,0,0,0,0,0");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(OutcomeOf(second), "NewRecord") << second.out;
    EXPECT_EQ(Field(second.out, "result"), "table2.db");
    // The first line stays as it was and the new key follows it, with the next number in its
    // copy's name.
    EXPECT_EQ(ReadText(dir_ / "cal" / "TONEC007.ini"), "7,1,2,3,table1.db\r\n7,1,2,4,table2.db\r\n");

    // Removing the first copy while its index line stays lets one listing show both a missing and
    // a present file.
    fs::remove(dir_ / "cal" / "table1.db");
    const ProgramRun index = Tonecal("index " + Path("cal"));
    ASSERT_EQ(index.status, 0) << index.err;
    // Each line is 19 bytes: 8 for "7,1,2,3,", 9 for "table1.db" and 2 for "\r\n". Two lines make
    // 38.
    EXPECT_NE(index.out.find("TONEC007.ini: 38 bytes, 2 lines"), std::string::npos) << index.out;
    // The columns are the line number, the device, the three keys and the copy's name. The newline
    // in the second expected text shows that nothing follows the name of a copy that is present.
    EXPECT_NE(Squeezed(index.out).find(" 1 7 1 2 3 table1.db (missing)\n"), std::string::npos) << index.out;
    EXPECT_NE(Squeezed(index.out).find(" 2 7 1 2 4 table2.db\n"), std::string::npos) << index.out;
}

TEST_F(TonecalTool, MalformedIndexIsReplacedAndListedAsMalformed) {
    WriteSample();
    // No calibration has run yet to make cal, and opening a file for writing does not create its
    // directory.
    fs::create_directories(dir_ / "cal");
    // The first line is well formed and even has the key used below; only the tab in the second
    // line is wrong. One bad line therefore makes the whole index malformed.
    WriteText(dir_ / "cal" / "TONEC007.ini", "7,1,2,3,table1.db\r\n7,1,\t2,9,tablex.db\r\n");
    const ProgramRun listing = Tonecal("index " + Path("cal"));
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_NE(listing.out.find("malformed: the next calibration starts a new index"), std::string::npos) << listing.out;
    // Fields count from 1: 7, then 1, then the tab with the 2.
    EXPECT_NE(listing.out.find("2     malformed (field 3: \"\t2\" is not a number)"), std::string::npos) << listing.out;

    const ProgramRun run = Calibrate("1,2,3", "3,0,0,0,0,0");
    ASSERT_EQ(run.status, 0) << run.err;
    // The outcome is NewIndex, not Rebuild, although the old first line named this key: no line of
    // a malformed index is used.
    EXPECT_EQ(OutcomeOf(run), "NewIndex") << run.out;
    EXPECT_EQ(ReadText(dir_ / "cal" / "TONEC007.ini"), "7,1,2,3,table1.db\r\n");
}

// One request that ends without a calibrated copy, with the report and exit status it must give.
struct RefusalCase {
    const char *name;
    const char *deviceClass;
    const char *adjustments;
    // Compared with the whole status value, its number included.
    const char *status;
    // Compared with the word before any colon; "none" is itself printed by the program.
    const char *outcome;
    int exitStatus;
};

// The value 7 is refused even in the last place, and also when a -8 follows it, so the -8 does not
// hide it. A -8 without a 7 is no error: the status is Ok, the outcome Skipped and the exit status
// 0.
const RefusalCase kRefusals[] = {
    {"class_2", "2", "0,0,0,3,0,0", "NotAllowed (-128)", "none", 1},
    {"value_7", "1", "3,-3,0,0,0,7", "NotAllowed (-128)", "none", 1},
    {"value_7_before_skip", "1", "7,-8,0,0,0,0", "NotAllowed (-128)", "none", 1},
    {"skip_value", "1", "3,-8,0,0,0,0", "Ok (0)", "Skipped", 0},
};

class TonecalRefusals : public TonecalTool, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TonecalRefusals, HandBackTheSourceAndWriteNothing) {
    const RefusalCase &refusal = GetParam();
    WriteSample();
    // Calibrate fixes the class at 1, so the command is spelled out here to vary it.
    const ProgramRun run = Tonecal(std::string("calibrate -d 7 -c ") + refusal.deviceClass + " -k 1,2,3 --adjust=" + refusal.adjustments +
                            " -s tables.db --source-dir " + Path("db") + " -t " + Path("cal") + " -p TONEC");
    EXPECT_EQ(run.status, refusal.exitStatus) << run.err;
    EXPECT_EQ(Field(run.out, "status"), refusal.status) << run.out;
    EXPECT_EQ(OutcomeOf(run), refusal.outcome) << run.out;
    EXPECT_EQ(Field(run.out, "result"), "tables.db");
    // The target directory must exist, since is_empty throws for a missing path, but it may hold
    // neither a copy nor an index.
    EXPECT_TRUE(fs::is_empty(dir_ / "cal"));
    // Only a non-zero exit comes with a message; a skipped calibration must leave standard error
    // empty.
    if (refusal.exitStatus != 0) {
        EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
        EXPECT_NE(run.err.find("NotAllowed"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Requests, TonecalRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// Unlike the bad arguments further down, this failure still prints a report, with the status and
// the source name as its result, besides the one line on standard error.
TEST_F(TonecalTool, MissingSourceDatabaseFailsWithFileFailed) {
    WriteSample();
    const ProgramRun run = Tonecal("calibrate -d 7 -k 1,2,3 --adjust=3 -s absent.db --source-dir " + Path("db") + " -t " + Path("cal") +
                            " -p TONEC");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Field(run.out, "status"), "FileFailed (-138)") << run.out;
    EXPECT_EQ(Field(run.out, "result"), "absent.db");
    EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "cal" / "TONEC007.ini"));
}

TEST_F(TonecalTool, InspectShowsEveryLayoutOfTheSample) {
    WriteSample();
    const ProgramRun run = Tonecal("inspect " + Path("db/tables.db"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("identification: \"sample tone tables, issue 1\""), std::string::npos) << run.out;
    // Neighbouring records with the same table are joined: 1200 (x2), 1201 and 1300 account for
    // the 4 records. The offset 0xD4 is also where the damage test overwrites this section's size.
    EXPECT_NE(run.out.find("1000 at 0xD4: layout 0 (164-byte records), 4 records\n    tone tables: 1200 (x2) 1201 1300\n"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("layout 1 (296-byte records), 3 records\n    tone tables: 1202 1204 1400\n"), std::string::npos);
    EXPECT_NE(run.out.find("layout 2 (300-byte records), 3 records\n    tone tables: 1216 1200 1202\n"), std::string::npos);
    EXPECT_NE(run.out.find("1 record, not read by a calibration\n    tone tables: 1209\n"), std::string::npos);
    // The searches below start at this heading, so they match lines of the tone section list and
    // not earlier ones.
    const std::size_t tones = run.out.find("tone sections");
    // The sizes agree with 512 bytes for a curve: 4 x 512 + 64 = 2112 here, and 6 x 512 = 3072 for
    // table 1300.
    EXPECT_NE(LineStarting(run.out, "1200 at 0x", tones).find(": plain, 2112 bytes, 4 curves and 64 bytes after them, built-in"),
              std::string::npos);
    EXPECT_NE(LineStarting(run.out, "1202 at 0x", tones).find(" bytes, 4 curves (6 entries, sub-block count 4)"), std::string::npos);
    EXPECT_NE(LineStarting(run.out, "1300 at 0x", tones).find(": plain, 3072 bytes, 6 curves, no built-in curves"), std::string::npos);
    EXPECT_NE(LineStarting(run.out, "1400 at 0x", tones).find(": tagged, "), std::string::npos);
}

TEST_F(TonecalTool, PlotsDrawOneLinePerCurve) {
    WriteSample();
    struct PlotCase {
        // Must end with the output path, and that path must hold no space, because the loop takes
        // it from behind the last space.
        std::string arguments;
        std::size_t curves;
        std::string title;
    };
    // Without --section both forms draw table 1200, as the titles of the first and third cases
    // show.
    const std::vector<PlotCase> plots = {
        {Path("db/tables.db") + " --plot " + Path("first.svg"), 4, "Tone table 1200 of tables.db"},
        {Path("db/tables.db") + " --section 1400 --plot " + Path("tagged.svg"), 7, "Tone table 1400 of tables.db"},
        {"--builtin --plot " + Path("builtin.svg"), 8, "Built-in curves of tone table 1200"},
        {"--builtin --section 1216 --plot " + Path("builtin1216.svg"), 8, "Built-in curves of tone table 1216"},
    };
    for (const PlotCase &plot : plots) {
        const std::size_t at = plot.arguments.rfind(' ');
        const fs::path svgPath = plot.arguments.substr(at + 1);
        const ProgramRun run = Tonecal("inspect " + plot.arguments);
        ASSERT_EQ(run.status, 0) << plot.arguments << ": " << run.err;
        const std::string svg = ReadText(svgPath);
        EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << svgPath;
        // The last 7 characters are the closing tag and its newline, so a chart cut off early
        // fails here.
        EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n") << svgPath;
        EXPECT_EQ(Count(svg, "<polyline"), plot.curves) << svgPath;
        EXPECT_NE(svg.find(">" + plot.title + "</text>"), std::string::npos) << svgPath;
        // Every point of every curve: 256 per line.
        const std::size_t first = svg.find(" points=\"") + 9;
        // A point is an x,y pair with one comma, so 256 commas mean 256 points. The count runs
        // from behind the first points attribute's opening quote to its closing one.
        EXPECT_EQ(Count(svg.substr(first, svg.find('"', first) - first), ","), 256u);
    }
}

// Damage anywhere in the file: a cut at every part of it, and size words and counts that reach past
// the end. Each must give one line naming the file and no report.
TEST_F(TonecalTool, DamagedDatabasesAreRefusedWithOneLine) {
    WriteSample();
    const std::string sample = ReadText(dir_ / "db" / "tables.db");
    // Takes the bytes by value, so each case starts from the undamaged sample. The low byte goes
    // first: 400, which is 0x190, is written as 0x90, 0x01, 0, 0.
    auto put32 = [](std::string bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        return bytes;
    };
    std::vector<std::pair<std::string, std::string>> damaged;
    // Each cut must be less than the sample's size, since substr would otherwise return the whole
    // file and nothing would be damaged. These cuts and the offsets below follow the sample's
    // layout and have to change with it.
    for (const std::size_t cut : {0u, 10u, 23u, 40u, 70u, 0x70u, 0xD8u, 0x400u, 0xB48u, 0x1B90u, 0x2000u, 0x48F8u, 0x5000u})
        damaged.push_back({"cut at " + std::to_string(cut), sample.substr(0, cut)});
    damaged.push_back({"cut one byte short", sample.substr(0, sample.size() - 1)});
    damaged.push_back({"identification block past the end", put32(sample, 4, 0x7FFFFFF0)});
    damaged.push_back({"identification length past the end", put32(sample, 0x18 + 4, 100000)});
    damaged.push_back({"tone directory count past the end", put32(sample, 0x70, 0x10000000)});
    damaged.push_back({"mode section size past the end", put32(sample, 0xD4, 0x7FFFFFFF)});
    // Section 1000 has 164-byte records, so 400 of them would need 65600 bytes where the sample
    // holds 4.
    damaged.push_back({"mode record count past the body", put32(sample, 0xD4 + 4 + 4, 400)});
    for (const auto &[what, bytes] : damaged) {
        WriteText(dir_ / "bad.db", bytes);
        // Asking for a chart as well shows that the damage stops the program before it writes any
        // output file.
        const ProgramRun run = Tonecal("inspect " + Path("bad.db") + " --plot " + Path("bad.svg"));
        EXPECT_EQ(run.status, 1) << what;
        // Even damage near the end of the file must leave standard output empty, so no part of the
        // report may be printed before it is found.
        EXPECT_EQ(run.out, "") << what;
        EXPECT_EQ(Count(run.err, "\n"), 1u) << what << ": " << run.err;
        EXPECT_NE(run.err.find("bad.db: "), std::string::npos) << what << ": " << run.err;
        EXPECT_FALSE(fs::exists(dir_ / "bad.svg")) << what;
    }
}

struct BadInputCase {
    const char *name;
    const char *arguments;  // {dir} stands for the test's directory
    const char *message;    // part of the one line on standard error
};

// Several cases use the regular file tables.db as if it were a directory, so creating anything
// below it has to fail. In others the message must quote the rejected value, such as 70000. The
// long source name has 19 characters against a limit of 16.
const BadInputCase kBadInput[] = {
    {"missing_database", "inspect {dir}/absent.db", "absent.db: cannot read"},
    {"database_is_a_directory", "inspect {dir}/db", "cannot read"},
    {"plot_into_missing_directory", "inspect {dir}/db/tables.db --plot {dir}/nowhere/chart.svg", "chart.svg: cannot write"},
    {"plot_below_a_file", "inspect --builtin --plot {dir}/db/tables.db/chart.svg", "cannot write"},
    {"builtin_without_plot", "inspect --builtin", "--plot OUT.svg is needed"},
    {"builtin_unknown_table", "inspect --builtin --section 1300 --plot {dir}/chart.svg", "no built-in curves for tone table 1300"},
    {"section_not_in_database", "inspect {dir}/db/tables.db --section 1500 --plot {dir}/chart.svg", "no tone table 1500"},
    {"section_not_a_number", "inspect {dir}/db/tables.db --section twelve --plot {dir}/chart.svg", "twelve"},
    {"section_without_plot", "inspect {dir}/db/tables.db --section 1200", "--plot OUT.svg is needed"},
    {"sample_below_a_file", "sample {dir}/db/tables.db/more", "cannot create the directory"},
    {"index_of_missing_directory", "index {dir}/absent", "not a directory"},
    {"target_below_a_file", "calibrate -k 1,2,3 -a 3 -s tables.db --source-dir {dir}/db -t {dir}/db/tables.db/cal -p TONEC",
     "cannot create the target directory"},
    {"missing_source_directory", "calibrate -k 1,2,3 -a 3 -s tables.db --source-dir {dir}/absent -t {dir}/cal -p TONEC",
     "source directory"},
    {"two_keys", "calibrate -k 1,2 -a 3 -s tables.db --source-dir {dir}/db -t {dir}/cal -p TONEC", "keys"},
    {"device_out_of_range", "calibrate -d 70000 -k 1,2,3 -a 3 -s tables.db --source-dir {dir}/db -t {dir}/cal -p TONEC", "70000"},
    {"adjustment_out_of_range", "calibrate -k 1,2,3 -a 3,40000 -s tables.db --source-dir {dir}/db -t {dir}/cal -p TONEC", "40000"},
    {"eight_adjustments", "calibrate -k 1,2,3 -a 0,0,0,0,0,0,0,0 -s tables.db --source-dir {dir}/db -t {dir}/cal -p TONEC",
     "1 to 7 values"},
    {"short_prefix", "calibrate -k 1,2,3 -a 3 -s tables.db --source-dir {dir}/db -t {dir}/cal -p TONE", "exactly 5 characters"},
    {"long_source_name", "calibrate -k 1,2,3 -a 3 -s a-very-long-name.db --source-dir {dir}/db -t {dir}/cal -p TONEC",
     "1 to 16 characters"},
    {"source_name_with_a_slash", "calibrate -k 1,2,3 -a 3 -s db/tables.db --source-dir {dir} -t {dir}/cal -p TONEC",
     "plain file name"},
    {"unknown_subcommand", "measure", "subcommand"},
};

class TonecalBadInput : public TonecalTool, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(TonecalBadInput, EndsWithOneLineAndNoOutput) {
    const BadInputCase &bad = GetParam();
    WriteSample();
    // Counted after the sample is written, so that only what the program itself adds makes a
    // difference.
    const auto before = std::distance(fs::recursive_directory_iterator(dir_), fs::recursive_directory_iterator());
    std::string arguments = bad.arguments;
    // The search starts afresh after every replacement, so an argument line may name the directory
    // several times. It ends because the inserted path does not contain "{dir}" itself.
    for (std::size_t at = arguments.find("{dir}"); at != std::string::npos; at = arguments.find("{dir}"))
        arguments.replace(at, 5, dir_.string());
    const ProgramRun run = Tonecal(arguments);
    // Any non-zero status passes, whereas the damaged databases must give exactly 1.
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
    EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // Nothing was left behind: no chart, no half-written file, no target directory.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir_), fs::recursive_directory_iterator()), before);
}

INSTANTIATE_TEST_SUITE_P(Programs, TonecalBadInput, ::testing::ValuesIn(kBadInput),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
