// Calibrated jobs through `cupsfilter -e` with the build tree's PPD: the filter's own part of
// calibration. A document of ramps of each ink goes through the chain; an ink adjusted by the job's
// options or the queue's defaults follows its mode's built-in curve, Gaussian low-passed as the
// print-quality measures do, while the other inks keep their dots; the same job again finds its copy
// in the queue's own directory; tables that cannot be had print the uncalibrated stream (the one of
// all adjustments 0) with exactly one WARNING line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_curve.h"
#include "calibration_options.h"
#include "cupsfilter_chain.h"
#include "ink_slots.h"
#include "printer_tables.h"
#include "program_test_support.h"
#include "quality_measures.h"
#include "raster_reference.h"

namespace {

namespace fs = std::filesystem;
using program_test::ReadText;
using render::kInks;

constexpr double kPageWidthPt = 420, kPageHeightPt = 595;  // A5, the PPD's smallest
constexpr int kResolution = 300, kLevels = 16, kRamps = 4;
constexpr double kPatchPt = 24;                             // 100 dots at 300 dpi
constexpr double kSigma = 2;                                // the print-quality Gaussian at 300 dpi
const int kPaperWidth = static_cast<int>(std::lround(kPageWidthPt * kResolution / 72));
const int kPaperHeight = static_cast<int>(std::lround(kPageHeightPt * kResolution / 72));
// The job's mode: quality 0 on media 0, whose tone table at 300 dpi (one the render-side test leaves
// alone) moves all four inks.
constexpr std::int16_t kQuality = 0, kMedia = 0;
const std::string kModeOptions = "-o PageSize=A5 -o Resolution=300dpi -o MediaType=Media0 -o PrintQuality=Q0 "
                                 "-o PaperFeed=Sheet -o ColorModel=RGB";

// Ramps of 16 levels (0, 17, ... 255): cyan, magenta, yellow, then grey (mostly black ink).
int LevelOf(int patch) { return patch * 255 / (kLevels - 1); }
void Ramps(int ramp, int level, double rgb[3]) {
    const double paper = (255 - level) / 255.0;
    rgb[0] = rgb[1] = rgb[2] = 1;
    if (ramp < 3) rgb[ramp] = paper;
    else rgb[0] = rgb[1] = rgb[2] = paper;
}
quality::Box PatchBox(int ramp, int patch) { return {20 + kPatchPt * patch, 500 - 40.0 * ramp, kPatchPt, kPatchPt}; }

std::string RampsPostScript(int pages) {
    std::ostringstream ps;
    ps << "%!PS-Adobe-3.0\n%%Pages: " << pages << "\n<</PageSize[" << kPageWidthPt << " " << kPageHeightPt << "]>>setpagedevice\n";
    for (int page = 1; page <= pages; ++page) {
        ps << "%%Page: " << page << " " << page << "\n";
        for (int ramp = 0; ramp < kRamps; ++ramp)
            for (int patch = 0; patch < kLevels; ++patch) {
                double rgb[3];
                Ramps(ramp, LevelOf(patch), rgb);
                const quality::Box b = PatchBox(ramp, patch);
                ps << quality::Fixed(rgb[0]) << " " << quality::Fixed(rgb[1]) << " " << quality::Fixed(rgb[2]) << " setrgbcolor "
                   << b.x << " " << b.y << " " << b.w << " " << b.h << " rectfill\n";
            }
        ps << "showpage\n";
    }
    return ps.str() + "%%EOF\n";
}

// A patch in dots on the paper, less the Gaussian's reach at its edges.
struct Window {
    int x0, y0, w, h;
};
Window Inside(const quality::Box &box) {
    const int erode = static_cast<int>(std::ceil(3 * kSigma));
    return {static_cast<int>(std::ceil(box.x * kResolution / 72)) + erode,
            static_cast<int>(std::ceil((kPageHeightPt - box.y - box.h) * kResolution / 72)) + erode,
            static_cast<int>(std::floor(box.w * kResolution / 72)) - 2 * erode,
            static_cast<int>(std::floor(box.h * kResolution / 72)) - 2 * erode};
}

// The Gaussian low-passed coverage of a plane over a patch's inside, as a fraction of full coverage.
double PatchTone(const quality::Plane &plane, int maxLevel, const Window &at) {
    const std::vector<float> filtered = quality::Filtered(plane, static_cast<float>(std::max(maxLevel, 1)), at.x0, at.y0, at.w, at.h, kSigma);
    double sum = 0;
    for (float v : filtered) sum += v;
    return sum / static_cast<double>(filtered.size());
}

std::size_t WarningLines(const std::string &err) {
    std::size_t count = 0;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) count += line.rfind("WARNING:", 0) == 0;
    return count;
}

// A page of a decoded stream: the levels of every ink and their maxima.
struct DecodedPage {
    std::array<quality::Plane, kInks> ink;
    std::array<int, kInks> maxLevel{};
};

// The job's choice of one adjustment, as `-o Keyword=Choice`.
std::string AdjustmentOption(std::size_t slot, std::int16_t value) {
    for (const auto &choice : cupsfilter::kAdjustmentChoices)
        if (choice.value == value) return std::string(" -o ") + cupsfilter::kAdjustmentOptions[slot].keyword + "=" + choice.keyword;
    ADD_FAILURE() << "no choice for " << value;
    return "";
}

class CalibratedFilter : public program_test::ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        chainDir_ = dir_ / "chain";
        fs::create_directories(chainDir_);
        chain_.emplace(chainDir_);
    }

    // The document of ramps over the given number of pages, as the PDF a queue is sent.
    fs::path Document(int pages) {
        const fs::path pdf = dir_ / ("ramps-" + std::to_string(pages) + ".pdf");
        if (fs::exists(pdf)) return pdf;
        const fs::path ps = dir_ / "ramps.ps";
        std::ofstream(ps) << RampsPostScript(pages);
        const auto run = RunCommand(std::string(GHOSTSCRIPT) + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" +
                                    pdf.string() + " " + ps.string());
        EXPECT_EQ(run.status, 0) << run.err;
        return pdf;
    }

    // A queue's PPD: the build tree's with the given main keywords set ("" takes the line out); the
    // copies go to the test's own cache unless the changes say otherwise.
    fs::path Ppd(const std::string &name, std::map<std::string, std::string> changes = {}) {
        changes.try_emplace(cupsfilter::kCacheAttribute, "\"" + (dir_ / "cache").string() + "\"");
        std::istringstream in(ReadText(PPD_FILE));
        std::ostringstream out;
        for (std::string line; std::getline(in, line);) {
            const std::size_t colon = line.find(':');
            const auto change = colon == std::string::npos || line[0] != '*' ? changes.end() : changes.find(line.substr(1, colon - 1));
            if (change == changes.end()) {
                out << line << "\n";
                continue;
            }
            if (!change->second.empty()) out << "*" << change->first << ": " << change->second << "\n";
            changes.erase(change);
        }
        for (const auto &[keyword, value] : changes)
            if (!value.empty()) out << "*" << keyword << ": " << value << "\n";
        const fs::path path = dir_ / (name + ".ppd");
        std::ofstream(path) << out.str();
        return path;
    }

    // Prints the document through the chain with the queue's PPD and the job's options.
    program_test::ProgramRun Print(const fs::path &ppd, const std::string &jobOptions, const fs::path &stream, int pages = 1) {
        const auto run = RunCommand("(" + chain_->Command("-m printer/foo -e", kModeOptions + jobOptions, ppd) + " " + Document(pages).string() +
                                    " > " + stream.string() + ")");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("rastertobandout (PID"), std::string::npos) << "the filter did not run:\n" << run.err;
        return run;
    }

    // The raster the filter receives for the document.
    fs::path Raster() {
        const fs::path raster = dir_ / "ramps.ras";
        const auto run = RunCommand("(" + chain_->Command("-m application/vnd.cups-raster", kModeOptions) + " " + Document(1).string() +
                                    " > " + raster.string() + ")");
        EXPECT_EQ(run.status, 0) << run.err;
        return raster;
    }

    std::vector<DecodedPage> Decode(const fs::path &stream, int pages = 1) {
        const fs::path levels = dir_ / (stream.stem().string() + "-levels");
        const auto run = RunCommand(std::string(BANDOUT_PROGRAM) + " decode " + stream.string() + " -q " + std::to_string(kQuality) +
                                    " -m " + std::to_string(kMedia) + " -x 1 --width " + std::to_string(kPaperWidth) + " --height " +
                                    std::to_string(kPaperHeight) + " --dump-levels " + levels.string());
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<DecodedPage> decoded(static_cast<std::size_t>(pages));
        for (int page = 0; page < pages; ++page)
            if (!quality::ReadPrint(levels, page + 1, decoded[page].ink, decoded[page].maxLevel)) ADD_FAILURE() << "no page " << page + 1 << " in " << stream;
        return decoded;
    }

    static std::vector<std::string> Files(const fs::path &directory) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto &entry : fs::directory_iterator(directory, ignored)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path chainDir_;
    std::optional<cupstest::Chain> chain_;
};

// With one ink's adjustment at Plus3 or Minus3 among the job's options, that ink's low-passed
// coverage at the 16 levels of each ramp is the built-in curve of the mode's tone table at the ink's
// separated coverage in the raster, within 0.01 of full coverage; the other inks print the very dots
// of the job with every adjustment 0.
TEST_F(CalibratedFilter, AdjustedInkFollowsTheBuiltInCurveOfItsMode) {
    const auto table = printer_tables::ToneTableOf(kResolution, modes::QualityRow(kQuality), modes::MediaColumn(kMedia));
    ASSERT_TRUE(table);
    const std::vector<quality::ReferencePage> reference = quality::ReadReference(Raster(), kPaperWidth, kPaperHeight);
    ASSERT_EQ(reference.size(), 1u);
    // The raster's separated coverage of every patch, which is even over the patch's inside.
    std::array<std::array<std::array<int, kLevels>, kRamps>, kInks> separated{};
    for (int ink = 0; ink < kInks; ++ink)
        for (int ramp = 0; ramp < kRamps; ++ramp)
            for (int patch = 0; patch < kLevels; ++patch) {
                const Window at = Inside(PatchBox(ramp, patch));
                const quality::Plane &plane = reference[0].coverage[ink];
                const std::uint8_t first = plane.At(at.x0, at.y0);
                for (int y = at.y0; y < at.y0 + at.h; ++y)
                    for (int x = at.x0; x < at.x0 + at.w; ++x)
                        if (plane.At(x, y) != first) return ADD_FAILURE() << "the raster's ramp " << ramp << " patch " << patch << " is not even";
                separated[ink][ramp][patch] = first;
            }

    const fs::path ppd = Ppd("queue");
    const auto zeroRun = Print(ppd, "", dir_ / "zero.prn");
    EXPECT_EQ(WarningLines(zeroRun.err), 0u) << zeroRun.err;
    const DecodedPage zero = Decode(dir_ / "zero.prn")[0];
    for (std::size_t slot = 0; slot < host::kInkSlots; ++slot) {
        const int ink = host::kInkOfSlot[slot];
        for (const std::int16_t value : {std::int16_t{3}, std::int16_t{-3}}) {
            const std::string name = std::string(host::kSlotInkNames[slot]) + (value > 0 ? " +3" : " -3");
            const fs::path stream = dir_ / ("adjusted-" + std::to_string(slot) + (value > 0 ? "-plus" : "-minus") + ".prn");
            const auto run = Print(ppd, AdjustmentOption(slot, value), stream);
            EXPECT_EQ(WarningLines(run.err), 0u) << run.err;
            const DecodedPage adjusted = Decode(stream)[0];
            const ToneCurve *curve = calibration_test::BuiltInCurve(*table, slot, value);
            ASSERT_NE(curve, nullptr) << "tone table " << *table;
            double worst = 0, moved = 0;
            for (int ramp = 0; ramp < kRamps; ++ramp)
                for (int patch = 0; patch < kLevels; ++patch) {
                    const int coverage = separated[ink][ramp][patch];
                    const double wanted = (*curve)[static_cast<std::size_t>(coverage)] / 4080.0;
                    const double printed = PatchTone(adjusted.ink[ink], adjusted.maxLevel[ink], Inside(PatchBox(ramp, patch)));
                    worst = std::max(worst, std::abs(printed - wanted));
                    moved = std::max(moved, std::abs(wanted - coverage / 255.0));
                    EXPECT_NEAR(printed, wanted, 0.01) << name << ", ramp " << ramp << ", level " << LevelOf(patch);
                }
            // The curve moves the ink by far more than the tolerance, so an uncalibrated print fails.
            EXPECT_GT(moved, 0.05) << name;
            std::printf("tone table %d, %s: largest deviation %.4f (the curve moves the ink by up to %.3f)\n", *table, name.c_str(), worst, moved);
            for (int other = 0; other < kInks; ++other)
                if (other != ink) {
                    EXPECT_TRUE(adjusted.ink[other].data == zero.ink[other].data) << name << ", ink " << quality::kInkLetters[other];
                }
        }
    }
}

// The adjustments are the job's options over the queue's defaults: a queue whose PPD defaults cyan
// to Plus3 prints cyan +3 without a job option, a job's 0 undoes the default, and a choice the PPD
// does not offer leaves the default in place.
TEST_F(CalibratedFilter, AdjustmentsAreTheJobsOptionsOverTheQueuesDefaults) {
    const fs::path plain = Ppd("plain");
    Print(plain, "", dir_ / "zero.prn");
    Print(plain, AdjustmentOption(0, 3), dir_ / "cyan-plus.prn");
    const std::string zero = ReadText(dir_ / "zero.prn"), cyanPlus = ReadText(dir_ / "cyan-plus.prn");
    ASSERT_FALSE(zero == cyanPlus) << "cyan +3 prints as every adjustment 0";
    const std::string cyanDefault = std::string("Default") + cupsfilter::kAdjustmentOptions[0].keyword;
    struct Case {
        const char *name;
        std::string defaultChoice;  // of cyan in the queue's PPD
        std::string jobOptions;
        const std::string &prints;
    };
    const Case cases[] = {
        {"the queue's default", "Plus3", "", cyanPlus},
        {"the job's 0 over the queue's Plus3", "Plus3", AdjustmentOption(0, 0), zero},
        {"a choice the PPD does not offer", "0", " -o CyanAdjustment=Plus7", zero},
        {"another ink's option", "Plus3", AdjustmentOption(1, 0), cyanPlus},
    };
    for (const Case &c : cases) {
        const fs::path ppd = Ppd(std::string("queue-") + c.defaultChoice, {{cyanDefault, c.defaultChoice}});
        const auto run = Print(ppd, c.jobOptions, dir_ / "job.prn");
        EXPECT_EQ(WarningLines(run.err), 0u) << c.name << ":\n" << run.err;
        EXPECT_TRUE(ReadText(dir_ / "job.prn") == c.prints) << c.name;
    }
}

// A queue's copies live in its own directory: under the PPD's cache directory as cupsfilter runs
// the filter (queue "cupsfilter"), and under CUPS_CACHEDIR, named for the queue, as the scheduler
// runs it. The same job again finds its copy: no new file, nothing rewritten, the index as it was.
TEST_F(CalibratedFilter, SameJobAgainFindsItsCopyInTheQueuesDirectory) {
    const fs::path queue = dir_ / "cache" / "bandout" / "cupsfilter";
    const fs::path ppd = Ppd("queue");
    const auto first = Print(ppd, AdjustmentOption(0, 3), dir_ / "first.prn");
    EXPECT_NE(first.err.find("INFO: Calibrated with " + queue.string() + "/"), std::string::npos) << first.err;
    const std::vector<std::string> made = Files(queue);
    ASSERT_EQ(made.size(), 3u) << "the index, the lock and one copy";
    const std::string index = ReadText(queue / "TONEC001.ini");
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 1) << index;
    std::map<std::string, fs::file_time_type> written;
    for (const std::string &name : made) written[name] = fs::last_write_time(queue / name);

    const auto again = Print(ppd, AdjustmentOption(0, 3), dir_ / "again.prn");
    EXPECT_EQ(WarningLines(again.err), 0u) << again.err;
    EXPECT_EQ(Files(queue), made);
    EXPECT_EQ(ReadText(queue / "TONEC001.ini"), index);
    for (const std::string &name : made) EXPECT_EQ(fs::last_write_time(queue / name), written[name]) << name;
    EXPECT_TRUE(ReadText(dir_ / "again.prn") == ReadText(dir_ / "first.prn"));

    // As the scheduler runs it: the PPD names no cache, CUPS_CACHEDIR and PRINTER say where.
    const fs::path raster = Raster();
    const fs::path scheduled = Ppd("scheduled", {{cupsfilter::kCacheAttribute, ""}});
    const fs::path cache = dir_ / "cups-cache";
    struct Case {
        const char *printer;
        const char *directory;
    };
    const Case cases[] = {{"office", "office"}, {"two words", "two_words"}, {"../up", ".._up"}, {"..", "default"}, {"", "default"}};
    std::vector<std::string> directories;
    for (const Case &c : cases) {
        const auto run = RunCommand("(PPD=" + scheduled.string() + " CUPS_CACHEDIR=" + cache.string() + " PRINTER='" + c.printer +
                                    "' " + FILTER_PROGRAM + " 7 user title 1 CyanAdjustment=Plus3 " + raster.string() + " > " +
                                    (dir_ / "scheduled.prn").string() + ")");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(WarningLines(run.err), 0u) << c.printer << ":\n" << run.err;
        EXPECT_NE(run.err.find("INFO: Calibrated with " + (cache / "bandout" / c.directory).string() + "/"), std::string::npos)
            << c.printer << ":\n" << run.err;
        EXPECT_TRUE(ReadText(dir_ / "scheduled.prn") == ReadText(dir_ / "first.prn")) << c.printer;
        directories.push_back(c.directory);
    }
    std::sort(directories.begin(), directories.end());
    directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
    EXPECT_EQ(Files(cache / "bandout"), directories);
}

// Tables that cannot be had print what every adjustment 0 prints, the identity curves, with one
// WARNING line however many pages the job has: a directory without the database, a damaged
// database, a PPD that names no tables, tables without the job's mode, and a cache that cannot be
// made. Every adjustment 0 calibrates and prints that very stream without a warning.
TEST_F(CalibratedFilter, UnusableTablesPrintTheUncalibratedStreamWithOneWarning) {
    constexpr int kPages = 2;
    const auto zero = Print(Ppd("queue"), "", dir_ / "zero.prn", kPages);
    EXPECT_EQ(WarningLines(zero.err), 0u) << zero.err;
    EXPECT_NE(zero.err.find("INFO: Calibrated with"), std::string::npos) << zero.err;
    const std::string allAdjusted = AdjustmentOption(0, 3) + AdjustmentOption(1, -3) + AdjustmentOption(2, 3) + AdjustmentOption(3, 3);

    const fs::path sample = dir_ / "sample";
    const auto made = RunCommand(std::string(TONECAL_PROGRAM) + " sample " + sample.string());
    ASSERT_EQ(made.status, 0) << made.err;
    fs::create_directories(dir_ / "empty");
    fs::create_directories(dir_ / "damaged");
    std::ofstream(dir_ / "damaged" / printer_tables::kDatabaseName, std::ios::binary) << std::string(4096, 'x');
    std::ofstream(dir_ / "not-a-directory") << "x";
    const auto quoted = [](const fs::path &path) { return "\"" + path.string() + "\""; };
    struct Case {
        const char *name;
        std::map<std::string, std::string> changes;
        const char *warning;  // what the line says
    };
    const Case cases[] = {
        {"no database", {{cupsfilter::kTablesAttribute, quoted(dir_ / "empty")}}, "cannot be read"},
        {"damaged database", {{cupsfilter::kTablesAttribute, quoted(dir_ / "damaged")}}, "cannot be read"},
        {"no tables named", {{cupsfilter::kTablesAttribute, ""}}, "names no table database"},
        {"tables without the mode", {{cupsfilter::kTablesAttribute, quoted(sample)}}, "no tone table for 300 dpi, quality 0, media 0"},
        {"cache cannot be made", {{cupsfilter::kCacheAttribute, quoted(dir_ / "not-a-directory")}}, "cannot create"},
    };
    for (const Case &c : cases) {
        const auto run = Print(Ppd("broken", c.changes), allAdjusted, dir_ / "broken.prn", kPages);
        EXPECT_EQ(WarningLines(run.err), 1u) << c.name << ":\n" << run.err;
        EXPECT_NE(run.err.find(c.warning), std::string::npos) << c.name << ":\n" << run.err;
        EXPECT_NE(run.err.find("PAGE: 2 1"), std::string::npos) << c.name << ":\n" << run.err;
        EXPECT_TRUE(ReadText(dir_ / "broken.prn") == ReadText(dir_ / "zero.prn")) << c.name;
    }
}

}  // namespace
