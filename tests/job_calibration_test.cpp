// Calibration changes the print: jobs through `bandout render` with the shipped table database, read
// back by `bandout decode`. An adjusted ink's coverage follows the built-in curve of its mode's tone
// table while the other inks keep their dots; all adjustments 0 print the uncalibrated stream byte
// for byte; copies are found again, made anew for new values, made by jobs side by side into one
// directory; and tables that cannot be had print uncalibrated with one warning line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builtin_curve.h"
#include "cups/quality_measures.h"
#include "ink_slots.h"
#include "printer_tables.h"
#include "program_test_support.h"
#include "tone_ramps.h"

namespace {

namespace fs = std::filesystem;
using calibration_test::BuiltInCurve;
using render::kInks;

using tone_ramps::kLevels;
using tone_ramps::LevelOf;
using tone_ramps::Ramps;

constexpr int kPatch = 64, kMargin = 8;  // patch size in pixels, pixels left out at each edge
constexpr int kWidth = kPatch * kLevels, kHeight = kPatch * tone_ramps::kRamps;

struct Mode {
    int resolution;
    int quality;
    int media;
};

struct Job {
    std::string adjust = "0,0,0,0";
    bool calibrate = true;
};

class JobCalibration : public program_test::ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        std::ofstream out(dir_ / "ramps.ppm", std::ios::binary);
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t rgb[3];
                Ramps(y / kPatch, LevelOf(x / kPatch), rgb);
                out.write(reinterpret_cast<const char *>(rgb), 3);
            }
    }

    std::string RenderCommand(const Mode &mode, const Job &job, const fs::path &stream, const fs::path &tables,
                              const fs::path &target) const {
        std::string command = std::string(BANDOUT_PROGRAM) + " render " + (dir_ / "ramps.ppm").string() + " -r " +
                              std::to_string(mode.resolution) + " -q " + std::to_string(mode.quality) + " -m " +
                              std::to_string(mode.media) + " -o " + stream.string();
        if (job.calibrate)
            command += " --tables " + tables.string() + " --calibration-dir " + target.string() + " --adjust=" + job.adjust;
        return command;
    }

    // Renders a job into a stream; the run's standard error comes back.
    std::string Render(const Mode &mode, const Job &job, const fs::path &stream, const fs::path &target,
                       const fs::path &tables = BANDOUT_TABLES_DIR) {
        const program_test::ProgramRun run = RunCommand(RenderCommand(mode, job, stream, tables, target));
        EXPECT_EQ(run.status, 0) << run.err;
        return run.err;
    }

    // Each ink's decoded levels, as fractions of full coverage, averaged over each patch's inside.
    std::array<std::vector<double>, kInks> PatchCoverage(const Mode &mode, const fs::path &stream) {
        const fs::path levels = dir_ / (stream.stem().string() + "-levels");
        const auto decode = RunCommand(std::string(BANDOUT_PROGRAM) + " decode " + stream.string() + " -q " +
                                       std::to_string(mode.quality) + " -m " + std::to_string(mode.media) + " --width " +
                                       std::to_string(kWidth) + " --height " + std::to_string(kHeight) + " --dump-levels " +
                                       levels.string());
        EXPECT_EQ(decode.status, 0) << decode.err;
        std::array<quality::Plane, kInks> print;
        std::array<int, kInks> maxLevel{};
        std::array<std::vector<double>, kInks> coverage;
        if (!quality::ReadPrint(levels, 1, print, maxLevel)) return ADD_FAILURE() << "no levels of " << stream, coverage;
        for (int ink = 0; ink < kInks; ++ink)
            for (int row = 0; row < 4; ++row)
                for (int patch = 0; patch < kLevels; ++patch) {
                    long sum = 0;
                    for (int y = row * kPatch + kMargin; y < (row + 1) * kPatch - kMargin; ++y)
                        for (int x = patch * kPatch + kMargin; x < (patch + 1) * kPatch - kMargin; ++x) sum += print[ink].At(x, y);
                    const double inside = (kPatch - 2.0 * kMargin) * (kPatch - 2.0 * kMargin);
                    coverage[ink].push_back(static_cast<double>(sum) / inside / maxLevel[ink]);
                }
        return coverage;
    }

    static std::vector<std::string> Files(const fs::path &directory) {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string Bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// With one ink's adjustment at +3 or -3, that ink's coverage at the 16 levels of each ramp is the
// built-in curve of the mode's tone table at the ink's separated coverage, within 0.01 of full
// coverage; the other inks print the very levels of the job with every adjustment 0.
TEST_F(JobCalibration, AdjustedInkFollowsTheBuiltInCurveOfItsMode) {
    const Mode modes[] = {{300, 15, 0}, {600, 0, 0}};
    const render::InkSeparation separation(render::InkLimitPercent(0));
    for (const Mode &mode : modes) {
        const auto table = printer_tables::ToneTableOf(mode.resolution, modes::QualityRow(static_cast<std::int16_t>(mode.quality)),
                                                       modes::MediaColumn(static_cast<std::int16_t>(mode.media)));
        ASSERT_TRUE(table);
        const fs::path plain = dir_ / "plain.prn";
        Render(mode, {}, plain, dir_ / "target");
        const auto unadjusted = PatchCoverage(mode, plain);
        for (std::size_t slot = 0; slot < host::kInkSlots; ++slot) {
            const int ink = host::kInkOfSlot[slot];
            for (const std::int16_t value : {std::int16_t{3}, std::int16_t{-3}}) {
                std::array<std::int16_t, host::kInkSlots> values{};
                values[slot] = value;
                std::string adjust;
                for (std::int16_t v : values) adjust += (adjust.empty() ? "" : ",") + std::to_string(v);
                const std::string name = "adjusted-" + std::to_string(slot) + (value > 0 ? "-plus" : "-minus");
                const fs::path stream = dir_ / (name + ".prn");
                EXPECT_EQ(Render(mode, {adjust}, stream, dir_ / "target"), "");
                const auto adjusted = PatchCoverage(mode, stream);
                const ToneCurve *curve = BuiltInCurve(*table, slot, value);
                ASSERT_NE(curve, nullptr) << "tone table " << *table;
                double worst = 0;
                for (int row = 0; row < 4; ++row)
                    for (int patch = 0; patch < kLevels; ++patch) {
                        const std::size_t at = static_cast<std::size_t>(row * kLevels + patch);
                        const double wanted = tone_ramps::CurvedCoverage(separation, *curve, ink, row, patch);
                        worst = std::max(worst, std::abs(adjusted[ink][at] - wanted));
                        EXPECT_NEAR(adjusted[ink][at], wanted, 0.01)
                            << mode.resolution << " dpi quality " << mode.quality << ", " << host::kSlotInkNames[slot] << " at "
                            << value << ", ramp " << row << ", level " << LevelOf(patch);
                    }
                std::printf("tone table %d, %s %+d: largest deviation %.4f\n", *table, host::kSlotInkNames[slot], value, worst);
                for (int other = 0; other < kInks; ++other)
                    if (other != ink) {
                        EXPECT_EQ(adjusted[other], unadjusted[other]) << name << ", ink " << other;
                    }
            }
        }
    }
}

// With every adjustment 0 a job prints byte for byte what it printed without calibration, in modes
// of every plane format.
TEST_F(JobCalibration, AllAdjustmentsZeroPrintTheUncalibratedStream) {
    const Mode modes[] = {{300, 15, 0}, {300, 5, 1}, {600, 0, 0}, {600, 10, 0}, {600, 0, 21}};
    for (const Mode &mode : modes) {
        Render(mode, {"0,0,0,0", false}, dir_ / "plain.prn", {});
        EXPECT_EQ(Render(mode, {"0,0,0,0"}, dir_ / "zero.prn", dir_ / "target"), "");
        EXPECT_TRUE(Bytes(dir_ / "plain.prn") == Bytes(dir_ / "zero.prn"))
            << mode.resolution << " dpi, quality " << mode.quality << ", media " << mode.media;
    }
}

// The same job again finds its copy (no file written, the index as it was); other values make a
// copy of their own, and the first values still find theirs and print as before.
TEST_F(JobCalibration, CopiesAreFoundAgainAndMadeForNewValues) {
    const Mode mode{300, 15, 0};
    const fs::path target = dir_ / "target";
    Render(mode, {"3,0,0,0"}, dir_ / "first.prn", target);
    const std::vector<std::string> afterFirst = Files(target);
    const std::string index = Bytes(target / "TONEC001.ini");
    std::map<std::string, fs::file_time_type> written;
    for (const std::string &name : afterFirst) written[name] = fs::last_write_time(target / name);

    Render(mode, {"3,0,0,0"}, dir_ / "again.prn", target);
    EXPECT_EQ(Files(target), afterFirst);
    EXPECT_EQ(Bytes(target / "TONEC001.ini"), index);
    for (const std::string &name : afterFirst) EXPECT_EQ(fs::last_write_time(target / name), written[name]) << name;
    EXPECT_TRUE(Bytes(dir_ / "again.prn") == Bytes(dir_ / "first.prn"));

    Render(mode, {"0,-3,0,0"}, dir_ / "other.prn", target);
    const std::vector<std::string> afterOther = Files(target);
    EXPECT_EQ(afterOther.size(), afterFirst.size() + 1);
    const std::string twoLines = Bytes(target / "TONEC001.ini");
    EXPECT_EQ(twoLines.rfind(index, 0), 0u) << "the first record is kept:\n" << twoLines;
    EXPECT_EQ(std::count(twoLines.begin(), twoLines.end(), '\n'), 2) << twoLines;
    EXPECT_FALSE(Bytes(dir_ / "other.prn") == Bytes(dir_ / "first.prn"));

    Render(mode, {"3,0,0,0"}, dir_ / "third.prn", target);
    EXPECT_EQ(Files(target), afterOther);
    EXPECT_EQ(Bytes(target / "TONEC001.ini"), twoLines);
    EXPECT_TRUE(Bytes(dir_ / "third.prn") == Bytes(dir_ / "first.prn"));
}

// Jobs that calibrate into one directory at the same time each print with their own curves (the
// streams of the same jobs alone), and the index holds one well-formed record for each.
TEST_F(JobCalibration, JobsCalibratingAtOnceEachGetTheirOwnCopy) {
    const Mode mode{300, 15, 0};
    const std::vector<std::string> values = {"3,0,0,0", "0,3,0,0", "0,0,-3,0", "0,0,0,3"};
    for (std::size_t i = 0; i < values.size(); ++i)
        Render(mode, {values[i]}, dir_ / ("alone-" + std::to_string(i) + ".prn"), dir_ / ("alone-" + std::to_string(i)));
    for (int round = 0; round < 3; ++round) {
        const fs::path target = dir_ / ("shared-" + std::to_string(round));
        std::vector<std::thread> jobs;
        std::vector<program_test::ProgramRun> runs(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            jobs.emplace_back([&, i] {
                runs[i] = RunCommand(RenderCommand(mode, {values[i]}, dir_ / ("together-" + std::to_string(i) + ".prn"),
                                                   BANDOUT_TABLES_DIR, target));
            });
        for (std::thread &job : jobs) job.join();
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(runs[i].status, 0) << runs[i].err;
            EXPECT_EQ(runs[i].err, "");
            EXPECT_TRUE(Bytes(dir_ / ("together-" + std::to_string(i) + ".prn")) == Bytes(dir_ / ("alone-" + std::to_string(i) + ".prn")))
                << "round " << round << ", " << values[i];
        }
        std::istringstream index(Bytes(target / "TONEC001.ini"));
        std::vector<std::string> names;
        for (std::string line; std::getline(index, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), 4) << line;
            names.push_back(line.substr(line.rfind(',') + 1));
            EXPECT_TRUE(fs::exists(target / names.back())) << line;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names.size(), values.size());
        EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "two records share a copy";
    }
}

// Tables that are missing or damaged print the uncalibrated stream with one warning line; the skip
// value prints it without a warning and writes nothing.
TEST_F(JobCalibration, UnusableTablesPrintUncalibratedWithOneWarning) {
    const Mode mode{300, 15, 0};
    Render(mode, {"0,0,0,0", false}, dir_ / "plain.prn", {});
    const std::string shipped = Bytes(fs::path(BANDOUT_TABLES_DIR) / "tables.db");
    struct Case {
        const char *name;
        std::string contents;  // of tables.db; "missing": no file at all
    };
    const Case cases[] = {{"missing", "missing"},
                          {"empty", ""},
                          {"cut short", shipped.substr(0, shipped.size() / 2)},
                          {"not a database", std::string(4096, 'x')}};
    for (const Case &c : cases) {
        const fs::path tables = dir_ / "tables";
        fs::remove_all(tables);
        fs::create_directories(tables);
        if (c.contents != "missing") std::ofstream(tables / "tables.db", std::ios::binary) << c.contents;
        const std::string err = Render(mode, {"3,3,3,3"}, dir_ / "damaged.prn", dir_ / "target", tables);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ":\n" << err;
        EXPECT_NE(err.find("warning"), std::string::npos) << c.name << ":\n" << err;
        EXPECT_TRUE(Bytes(dir_ / "damaged.prn") == Bytes(dir_ / "plain.prn")) << c.name;
    }
    EXPECT_EQ(Render(mode, {"3,-8,0,0"}, dir_ / "skipped.prn", dir_ / "skip-target"), "");
    EXPECT_TRUE(Bytes(dir_ / "skipped.prn") == Bytes(dir_ / "plain.prn"));
    EXPECT_FALSE(fs::exists(dir_ / "skip-target"));
}

}  // namespace
