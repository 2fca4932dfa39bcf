// The application's jobs print with the calibrated curves of their ink adjustments: an adjusted
// ink's decoded coverage follows the built-in curve of its mode's tone table while the other inks
// keep their dots, all adjustments 0 print what a server without tables prints (which says so in
// each job's message), the printer's defaults set by an administrator apply to jobs that name none
// and outlive a restart, and values that are not offered are refused.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "app_fixture.h"
#include "ink_slots.h"
#include "job_mode.h"
#include "mode_tables.h"
#include "page_mode.h"
#include "printer_tables.h"
#include "tone_ramps.h"

namespace app_test {
namespace {

using tone_ramps::kLevels;
using tone_ramps::kRamps;

constexpr int kResolution = 300;
// The ramps' patches on the A5 page, in points from its top left, and the pixels of each patch's
// edge left out of its measure (the antialiased border and the diffusion's settling).
constexpr double kLeft = 16, kTop = 40, kPatchWidth = 24, kPatchHeight = 60;
constexpr int kEdge = 10;
constexpr const char *kNotCalibrated = "printing without calibration";

std::string Bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The job attributes of a quick job (300 dpi, draft, A5) with the adjustments given, in slot order;
// an empty value leaves that ink's attribute out.
std::string JobAttributes(const std::array<std::string, host::kInkSlots> &adjustments) {
    std::string attributes = std::string("ATTR keyword media ") + kA5 + "\nATTR resolution printer-resolution " +
                             std::to_string(kResolution) + "dpi\nATTR enum print-quality 3";
    for (std::size_t slot = 0; slot < adjustments.size(); ++slot)
        if (!adjustments[slot].empty())
            attributes += "\nATTR integer " + std::string(host::kSlotInkNames[slot]) + "-adjustment " + adjustments[slot];
    return attributes;
}

class AppCalibration : public AppTest {
  protected:
    static int Pixels(double points) { return static_cast<int>(std::lround(points * kResolution / 72)); }
    static std::int16_t Quality() { return bandoutapp::QualityOf(IPP_QUALITY_DRAFT); }

    // The four ramps as a PDF of A5's size, which the application prints where it lies.
    fs::path MakeRampsPdf() {
        std::ostringstream ps;
        ps << "%!PS\n<< /PageSize [" << kA5WidthPt << " " << kA5HeightPt << "] >> setpagedevice\n";
        for (int row = 0; row < kRamps; ++row)
            for (int patch = 0; patch < kLevels; ++patch) {
                std::uint8_t rgb[3];
                tone_ramps::Ramps(row, tone_ramps::LevelOf(patch), rgb);
                ps << rgb[0] / 255.0 << " " << rgb[1] / 255.0 << " " << rgb[2] / 255.0 << " setrgbcolor " << kLeft + patch * kPatchWidth
                   << " " << kA5HeightPt - kTop - (row + 1) * kPatchHeight << " " << kPatchWidth << " " << kPatchHeight << " rectfill\n";
            }
        ps << "showpage\n";
        std::ofstream(dir_ / "ramps.ps") << ps.str();
        const auto run = RunCommand(std::string(GHOSTSCRIPT) + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" +
                                    (dir_ / "ramps.pdf").string() + " " + (dir_ / "ramps.ps").string());
        EXPECT_EQ(run.status, 0) << run.err;
        return dir_ / "ramps.pdf";
    }

    // Prints the ramps and waits for the job to complete; its id.
    int PrintRamps(const std::array<std::string, host::kInkSlots> &adjustments, const std::string &uri = "") {
        const int job = Print(dir_ / "ramps.pdf", "application/pdf", JobAttributes(adjustments), false, uri);
        EXPECT_GT(job, 0);
        EXPECT_EQ(Wait(job, 120, uri).state, "completed") << Status(job, uri).message;
        return job;
    }

    // Each ink's decoded coverage on each patch's inside, ramp by ramp, as fractions of full.
    std::array<std::vector<double>, kInks> PatchCoverage(int job) {
        pwg_media_t *a5 = pwgMediaForPWG(kA5);
        const int width = a5->width * kResolution / 2540, height = a5->length * kResolution / 2540;
        const fs::path levels = dir_ / ("levels-" + std::to_string(job));
        std::array<std::vector<double>, kInks> coverage;
        if (!Decode(job, Quality(), width, height, levels)) return coverage;
        std::array<Plane, kInks> print;
        std::array<int, kInks> maxLevel{};
        if (!quality::ReadPrint(levels, 1, print, maxLevel)) return ADD_FAILURE() << "no levels of job " << job, coverage;
        for (int ink = 0; ink < kInks; ++ink)
            for (int row = 0; row < kRamps; ++row)
                for (int patch = 0; patch < kLevels; ++patch) {
                    const int x0 = Pixels(kLeft + patch * kPatchWidth) + kEdge, x1 = Pixels(kLeft + (patch + 1) * kPatchWidth) - kEdge;
                    const int y0 = Pixels(kTop + row * kPatchHeight) + kEdge, y1 = Pixels(kTop + (row + 1) * kPatchHeight) - kEdge;
                    long sum = 0;
                    for (int y = y0; y < y1; ++y)
                        for (int x = x0; x < x1; ++x) sum += print[ink].At(x, y);
                    coverage[ink].push_back(static_cast<double>(sum) / ((x1 - x0) * (y1 - y0)) / maxLevel[ink]);
                }
        return coverage;
    }

    // The printer's default of an adjustment as Get-Printer-Attributes gives it (named, as "all"
    // leaves a driver's own attributes out).
    std::string DefaultOf(const std::string &ink) {
        const std::string name = ink + "-adjustment-default";
        const auto run = Ipp("Get-Printer-Attributes", "ATTR keyword requested-attributes " + name);
        return Value(run.out, name);
    }

    ipp_status_t SetDefault(const std::string &user, const std::string &password, const std::string &ink, ipp_tag_t tag,
                            const std::string &value) {
        ipp_t *set = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
        ippAddString(set, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server_->Uri().c_str());
        const std::string name = ink + "-adjustment-default";
        if (tag == IPP_TAG_INTEGER) ippAddInteger(set, IPP_TAG_PRINTER, IPP_TAG_INTEGER, name.c_str(), std::stoi(value));
        else ippAddString(set, IPP_TAG_PRINTER, tag, name.c_str(), nullptr, value.c_str());
        return Send(set, "/ipp/print", user, password);
    }
};

// With one ink at +3 or -3, that ink's coverage at the 16 levels of every ramp is the built-in
// curve of the draft mode's tone table at the ink's separated coverage, within 0.01 of full; the
// other inks print the very levels of the job with no adjustment.
TEST_F(AppCalibration, AnAdjustedInkFollowsTheBuiltInCurveOfItsMode) {
    MakeRampsPdf();
    const auto table = printer_tables::ToneTableOf(kResolution, modes::QualityRow(Quality()), modes::MediaColumn(host::kDefaultMedia));
    ASSERT_TRUE(table);
    const render::InkSeparation separation(render::InkLimitPercent(host::kDefaultMedia));
    const auto unadjusted = PatchCoverage(PrintRamps({}));
    for (std::size_t slot = 0; slot < host::kInkSlots; ++slot) {
        const int ink = host::kInkOfSlot[slot];
        for (const std::int16_t value : {std::int16_t{3}, std::int16_t{-3}}) {
            std::array<std::string, host::kInkSlots> adjustments{};
            adjustments[slot] = std::to_string(value);
            const int job = PrintRamps(adjustments);
            EXPECT_EQ(Status(job).message.find(kNotCalibrated), std::string::npos) << Status(job).message;
            const auto adjusted = PatchCoverage(job);
            ASSERT_EQ(adjusted[ink].size(), std::size_t(kRamps * kLevels));
            const ToneCurve *curve = calibration_test::BuiltInCurve(*table, slot, value);
            ASSERT_NE(curve, nullptr) << "tone table " << *table;
            double worst = 0, moved = 0;
            for (int row = 0; row < kRamps; ++row)
                for (int patch = 0; patch < kLevels; ++patch) {
                    const std::size_t at = static_cast<std::size_t>(row * kLevels + patch);
                    const double wanted = tone_ramps::CurvedCoverage(separation, *curve, ink, row, patch);
                    worst = std::max(worst, std::abs(adjusted[ink][at] - wanted));
                    moved = std::max(moved, std::abs(adjusted[ink][at] - unadjusted[ink][at]));
                    EXPECT_NEAR(adjusted[ink][at], wanted, 0.01) << host::kSlotInkNames[slot] << " at " << value << ", ramp " << row
                                                                 << ", level " << tone_ramps::LevelOf(patch);
                }
            std::printf("tone table %d, %s %+d: largest deviation %.4f, largest change %.4f\n", *table, host::kSlotInkNames[slot], value,
                        worst, moved);
            // The curve moves the ink by more than the tolerance somewhere, or the test would not show it was applied.
            EXPECT_GT(moved, 0.02) << host::kSlotInkNames[slot] << " at " << value;
            for (int other = 0; other < kInks; ++other)
                if (other != ink) {
                    EXPECT_EQ(adjusted[other], unadjusted[other]) << host::kSlotInkNames[slot] << " at " << value << ", ink " << other;
                }
        }
    }
}

// Every adjustment 0 prints, byte for byte, what a server whose tables folder is missing prints;
// that server starts all the same, and each of its jobs says in its message that it printed
// without calibration, while the calibrated one made its copy and says nothing of the kind.
TEST_F(AppCalibration, AllAdjustmentsZeroPrintWhatAServerWithoutTablesPrints) {
    MakeRampsPdf();
    const int calibrated = PrintRamps({"0", "0", "0", "0"});
    EXPECT_EQ(Status(calibrated).message.find(kNotCalibrated), std::string::npos) << Status(calibrated).message;
    EXPECT_TRUE(fs::exists(dir_ / "app.calibration" / "1" / "TONEC001.ini"));

    const fs::path other = dir_ / "other";
    fs::create_directories(other);
    fs::permissions(other, fs::perms::all);
    AppServer without(other, "out", {"tables-directory=" + (dir_ / "no-tables").string()});
    ASSERT_TRUE(without.Ready()) << program_test::ReadText(other / "app.out");
    using Adjustments = std::array<std::string, host::kInkSlots>;
    for (const Adjustments &adjustments : {Adjustments{"0", "0", "0", "0"}, Adjustments{"3", "0", "-3", "0"}}) {
        const int job = PrintRamps(adjustments, without.Uri());
        const JobStatus status = Status(job, without.Uri());
        EXPECT_NE(status.message.find("the table database cannot be read"), std::string::npos) << status.message;
        EXPECT_NE(status.message.find(kNotCalibrated), std::string::npos) << status.message;
        EXPECT_TRUE(Bytes(without.Stream(job)) == Bytes(server_->Stream(calibrated))) << adjustments[0] << "," << adjustments[2];
    }
    EXPECT_NE(program_test::ReadText(without.Log()).find(kNotCalibrated), std::string::npos);
}

// The printer's defaults, set to +3 by an administrator, print a job that names no adjustment as
// one that names +3, after a restart as well; other users may not set them, and a value that is
// not offered is refused and leaves the default as it was.
TEST_F(AppCalibration, DefaultsSetByAnAdministratorApplyAndSurviveARestart) {
    const TestUser administrator("bocaladm", true), user("bocalusr", false);
    if (!administrator.Made() || !user.Made()) GTEST_SKIP() << "setting a default takes an administrator, whom only root can make here";
    MakeRampsPdf();
    for (const char *ink : {"cyan", "magenta", "yellow", "black"}) EXPECT_EQ(DefaultOf(ink), "0") << ink;
    const std::string plain = Bytes(server_->Stream(PrintRamps({})));
    const std::string named = Bytes(server_->Stream(PrintRamps({"3", "", "", "3"})));
    ASSERT_FALSE(named == plain);

    EXPECT_NE(SetDefault(user.name, TestUser::kPassword, "cyan", IPP_TAG_INTEGER, "3"), IPP_STATUS_OK);
    EXPECT_EQ(DefaultOf("cyan"), "0");
    ASSERT_EQ(SetDefault(administrator.name, TestUser::kPassword, "cyan", IPP_TAG_INTEGER, "3"), IPP_STATUS_OK);
    ASSERT_EQ(SetDefault(administrator.name, TestUser::kPassword, "black", IPP_TAG_INTEGER, "3"), IPP_STATUS_OK);
    struct Refused {
        ipp_tag_t tag;
        const char *value;
    };
    for (const Refused &bad : {Refused{IPP_TAG_INTEGER, "7"}, Refused{IPP_TAG_INTEGER, "-8"}, Refused{IPP_TAG_INTEGER, "1"},
                               Refused{IPP_TAG_KEYWORD, "plus"}}) {
        EXPECT_EQ(SetDefault(administrator.name, TestUser::kPassword, "cyan", bad.tag, bad.value), IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES)
            << bad.value;
        EXPECT_EQ(DefaultOf("cyan"), "3") << bad.value;
    }
    EXPECT_EQ(DefaultOf("magenta"), "0");
    EXPECT_TRUE(Bytes(server_->Stream(PrintRamps({}))) == named);
    // A job's own value is taken over the default.
    EXPECT_TRUE(Bytes(server_->Stream(PrintRamps({"0", "", "", "0"}))) == plain);

    // The web page of the printing defaults offers the three values, the default chosen.
    const auto page = RunCommand("curl -s -u '" + administrator.name + ":" + TestUser::kPassword + "' http://localhost:" +
                                 std::to_string(server_->Port()) + "/bandout/printing");
    const std::size_t select = page.out.find("<select name=\"cyan-adjustment\">");
    ASSERT_NE(select, std::string::npos) << page.out;
    EXPECT_EQ(page.out.substr(select, page.out.find("</select>", select) - select),
              "<select name=\"cyan-adjustment\"><option value=\"-3\">-3</option><option value=\"0\">0</option>"
              "<option value=\"3\" selected>3</option>");

    server_.reset();
    server_.emplace(dir_);
    ASSERT_TRUE(server_->Ready()) << program_test::ReadText(dir_ / "app.out");
    EXPECT_EQ(DefaultOf("cyan"), "3");
    EXPECT_EQ(DefaultOf("black"), "3");
    EXPECT_EQ(DefaultOf("magenta"), "0");
    EXPECT_TRUE(Bytes(server_->Stream(PrintRamps({}))) == named);
}

// A job whose adjustment is not one integer of -3, 0 and 3 is refused before it is made, the
// attribute returned as unsupported, whichever operation brings it; the values offered pass.
TEST_F(AppCalibration, AnAdjustmentNotOfferedIsRefused) {
    MakeRampsPdf();
    struct Case {
        const char *attribute;  // in ipptool's language
        bool accepted;
    };
    const Case cases[] = {
        {"ATTR integer cyan-adjustment 7", false},      {"ATTR integer magenta-adjustment -8", false},
        {"ATTR integer yellow-adjustment 1", false},    {"ATTR integer black-adjustment -4", false},
        {"ATTR keyword cyan-adjustment 3", false},      {"ATTR integer cyan-adjustment 3,0", false},
        {"ATTR integer cyan-adjustment -3", true},      {"ATTR integer black-adjustment 3", true},
        {"ATTR integer yellow-adjustment 0", true},
    };
    const std::string refused = "STATUS client-error-attributes-or-values-not-supported";
    for (const Case &c : cases) {
        const std::string name = std::string(c.attribute).substr(std::string(c.attribute).find(' ', 5) + 1);
        const std::string expect = c.accepted ? "STATUS successful-ok" : refused + "\nEXPECT " + name.substr(0, name.find(' ')) +
                                                                             " IN-GROUP unsupported-attributes-tag";
        const std::string attributes = "ATTR mimeMediaType document-format application/pdf\nGROUP job-attributes-tag\n" + std::string(c.attribute);
        for (const char *operation : {"Validate-Job", "Create-Job", "Print-Job"}) {
            const bool withDocument = std::string(operation) == "Print-Job";
            const auto run = Ipp(operation, attributes, withDocument ? (dir_ / "ramps.pdf").string() : "", expect);
            EXPECT_EQ(run.status, 0) << operation << " " << c.attribute << "\n" << run.out;
        }
    }
    // Only the accepted Create-Jobs and Print-Jobs made jobs.
    const auto jobs = Ipp("Get-Jobs", "ATTR keyword which-jobs all\nATTR keyword requested-attributes job-id");
    std::size_t made = 0;
    for (std::size_t at = jobs.out.find("job-id (integer)"); at != std::string::npos; at = jobs.out.find("job-id (integer)", at + 1)) ++made;
    EXPECT_EQ(made, 2u * 3u) << jobs.out;

    // A client asking for fidelity has PAPPL make the job it answered as refused; the driver then
    // aborts it before anything reaches the printer.
    const auto run = Ipp("Print-Job",
                         "ATTR boolean ipp-attribute-fidelity true\nATTR mimeMediaType document-format application/pdf\n"
                         "GROUP job-attributes-tag\nATTR integer cyan-adjustment 7",
                         (dir_ / "ramps.pdf").string(), "STATUS client-error-attributes-or-values-not-supported");
    const std::string id = Value(run.out, "job-id");
    ASSERT_FALSE(id.empty()) << run.out;
    const JobStatus status = Wait(std::stoi(id));
    EXPECT_EQ(status.state, "aborted");
    EXPECT_NE(status.message.find("cyan-adjustment 7 is not an adjustment"), std::string::npos) << status.message;
    for (const char *end : {"", ".failed", ".part"}) EXPECT_FALSE(fs::exists(server_->Stream(std::stoi(id), end))) << end;
}

}  // namespace
}  // namespace app_test
