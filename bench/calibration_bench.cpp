// ZRCalibration on a sample table database of about 2 MB with 40 tone tables, beside a plain copy
// of the same file:
//   calibrate  a fresh calibrated copy each time: the target directory is emptied outside the
//              timed part, so every call copies the database, writes the curves of every tone
//              table the print modes name and records the copy in a new index file;
//   found      the index already records a current copy: the call reads the index and the
//              source's identification and hands the name back;
//   copy       std::filesystem::copy_file of the source to the same target, the copy removed
//              outside the timed part.
// After the runs the time of each call over the plain copy is printed (medians when repeated).
// Then the tonecal program against cp, each a process on the same database, in interleaved rounds:
// a new copy (the target emptied first, so a new index) and, a moment later, a call that finds it.
// The program measured is the build's unless TONECAL_PROGRAM names another.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "database_builder.h"
#include "ratio_summary.h"
#include "tonecal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kToneTables = 40;
constexpr int kCurvesPerTable = 100;  // 40 tables of 100 curves: about 2 MB
constexpr std::int32_t kFirstTable = 1200;
constexpr const char *kSourceName = "ZRDB0.BIN";

// Slightly bent curves, different in every table and slot, so no two curves are alike.
fixtures::Curve Bent(int table, int slot) {
    fixtures::Curve curve{};
    const double gamma = 0.8 + 0.01 * ((table * 7 + slot) % 40);
    for (int i = 0; i < 256; ++i)
        curve[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(4080.0 * std::pow(i / 255.0, gamma)));
    return curve;
}

fixtures::Bytes SampleDatabase() {
    fixtures::DatabaseBuilder builder;
    builder.Identification("benchmark database, 40 tone tables");
    // Two print-mode sections name every tone table.
    std::vector<std::int32_t> first, second;
    for (int t = 0; t < kToneTables; ++t) (t < kToneTables / 2 ? first : second).push_back(kFirstTable + t);
    builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, first, fixtures::ByteOrder::Little));
    builder.AddSection(fixtures::kModeKind, 1001, fixtures::ModeSectionBody(2, second, fixtures::ByteOrder::Little));
    for (int t = 0; t < kToneTables; ++t) {
        std::vector<fixtures::Curve> curves;
        for (int slot = 0; slot < kCurvesPerTable; ++slot) curves.push_back(Bent(t, slot));
        builder.AddSection(fixtures::kToneKind, static_cast<std::int16_t>(kFirstTable + t),
                           fixtures::PlainToneBody(curves, 16, fixtures::ByteOrder::Little));
    }
    return builder.Build();
}

class Directory {
  public:
    Directory() {
        std::string pattern = (fs::temp_directory_path() / "tonecal-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
        for (const char c : path_.string()) wide_.push_back(static_cast<char16_t>(c));
    }
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;
    ~Directory() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    bool Ok() const { return !path_.empty(); }
    const fs::path &Path() const { return path_; }
    const TonecalPathChar *Wide() const { return wide_.c_str(); }
    void Empty() const {
        for (const auto &entry : fs::directory_iterator(path_)) fs::remove(entry.path());
    }

  private:
    fs::path path_;
    std::u16string wide_;
};

struct Setting {
    Directory source;
    Directory target;
    std::uintmax_t databaseBytes = 0;
    bool ok = false;

    Setting() {
        if (!source.Ok() || !target.Ok()) return;
        const fixtures::Bytes database = SampleDatabase();
        std::FILE *file = std::fopen((source.Path() / kSourceName).c_str(), "wb");
        if (!file) return;
        ok = std::fwrite(database.data(), 1, database.size(), file) == database.size();
        ok = std::fclose(file) == 0 && ok;
        databaseBytes = database.size();
    }
};

Setting &Shared() {
    static Setting setting;
    return setting;
}

std::int16_t Calibrate(const Setting &setting) {
    DeviceInfo device{7, 1, 11, 22, 33};
    DatabaseNames names{};
    std::memcpy(names.sourceName, kSourceName, std::strlen(kSourceName));
    std::memcpy(names.indexPrefix, "ZRCAL", 5);
    const std::int16_t adjustments[6] = {3, 0, -3, 0, 0, 0};
    const std::int16_t status = ZRCalibration(&device, &names, adjustments, setting.source.Wide(), setting.target.Wide());
    // Every call here must hand back a calibrated copy, not the source.
    if (status == kCalibrationOk && std::strncmp(names.resultName, "zrdb", 4) != 0) return -1;
    return status;
}

void ReportFile(benchmark::State &state, const Setting &setting) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(setting.databaseBytes));
    state.counters["MB"] = static_cast<double>(setting.databaseBytes) / 1e6;
}

void BM_Calibrate(benchmark::State &state) {
    Setting &setting = Shared();
    if (!setting.ok) return state.SkipWithError("no sample database");
    for (auto _ : state) {
        state.PauseTiming();
        setting.target.Empty();
        state.ResumeTiming();
        if (Calibrate(setting) != kCalibrationOk) state.SkipWithError("calibration failed");
    }
    ReportFile(state, setting);
}
BENCHMARK(BM_Calibrate)->Name("calibrate")->Unit(benchmark::kMillisecond);

void BM_Found(benchmark::State &state) {
    Setting &setting = Shared();
    if (!setting.ok) return state.SkipWithError("no sample database");
    setting.target.Empty();
    if (Calibrate(setting) != kCalibrationOk) return state.SkipWithError("calibration failed");
    for (auto _ : state)
        if (Calibrate(setting) != kCalibrationOk) state.SkipWithError("the recorded copy was not found");
}
BENCHMARK(BM_Found)->Name("found")->Unit(benchmark::kMicrosecond);

void BM_Copy(benchmark::State &state) {
    Setting &setting = Shared();
    if (!setting.ok) return state.SkipWithError("no sample database");
    const fs::path from = setting.source.Path() / kSourceName;
    const fs::path to = setting.target.Path() / "zrdb1.bin";
    for (auto _ : state) {
        state.PauseTiming();
        setting.target.Empty();
        state.ResumeTiming();
        if (!fs::copy_file(from, to)) state.SkipWithError("copy failed");
    }
    ReportFile(state, setting);
}
BENCHMARK(BM_Copy)->Name("copy")->Unit(benchmark::kMillisecond);

extern "C" char **environ;

struct ProcessTime {
    double wall = 0, cpu = 0;  // seconds
    bool ok = false;
};

ProcessTime RunProcess(const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ProcessTime time;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return time;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return time;
    time.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    time.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    time.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return time;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Median and spread (largest over smallest) of one subject's rounds.
std::string Figures(const std::vector<double> &values) {
    if (values.empty()) return "no runs";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%7.2f ms (max/min %.2f)", Median(values) * 1e3, *high / *low);
    return text;
}

void CompareProgramWithCopy(int rounds) {
    Setting &setting = Shared();
    const char *named = std::getenv("TONECAL_PROGRAM");
    const std::string program = named && *named ? named : TONECAL_PROGRAM;
    if (!setting.ok) return (void)std::printf("\nno sample database for the program's comparison\n");
    const std::vector<std::string> calibrate = {program, "calibrate", "-d", "7", "-c", "1", "-k", "11,22,33", "--adjust=3,0,-3",
                                                "-s", kSourceName, "--source-dir", setting.source.Path().string(),
                                                "-t", setting.target.Path().string(), "-p", "ZRCAL"};
    const std::vector<std::string> copy = {"/bin/cp", (setting.source.Path() / kSourceName).string(),
                                           (setting.target.Path() / "zrdb1.bin").string()};
    std::vector<double> copyWall, copyCpu, newWall, newCpu, foundWall, foundCpu;
    for (int round = 0; round < rounds; ++round) {
        setting.target.Empty();
        const ProcessTime copied = RunProcess(copy);
        setting.target.Empty();
        const ProcessTime made = RunProcess(calibrate);
        // As a later job would: a call within the file system's clock tick of the copy's making
        // also reads the copy, since its time cannot tell a rewrite.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const ProcessTime found = RunProcess(calibrate);
        if (!copied.ok || !made.ok || !found.ok) return (void)std::printf("\n%s or cp failed\n", program.c_str());
        copyWall.push_back(copied.wall), copyCpu.push_back(copied.cpu);
        newWall.push_back(made.wall), newCpu.push_back(made.cpu);
        foundWall.push_back(found.wall), foundCpu.push_back(found.cpu);
    }
    std::printf("\n%s calibrate against cp of the same %.1f MB, %d interleaved rounds (target: <= 1.5):\n", program.c_str(),
                static_cast<double>(setting.databaseBytes) / 1e6, rounds);
    std::printf("  %-10s wall %s  cpu %s\n", "cp", Figures(copyWall).c_str(), Figures(copyCpu).c_str());
    std::printf("  %-10s wall %s  cpu %s  wall/cp %.2f  cpu/cp %.2f\n", "new copy", Figures(newWall).c_str(),
                Figures(newCpu).c_str(), Median(newWall) / Median(copyWall), Median(newCpu) / Median(copyCpu));
    std::printf("  %-10s wall %s  cpu %s  wall/cp %.2f  cpu/cp %.2f\n", "found", Figures(foundWall).c_str(),
                Figures(foundCpu).c_str(), Median(foundWall) / Median(copyWall), Median(foundCpu) / Median(copyCpu));
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime per call over a plain copy of the same file (target: calibrate <= 2.0):\n");
    std::printf("  calibrate / copy  %s\n", bench::RatioText(reporter, "calibrate", "copy").c_str());
    std::printf("  found / copy      %s\n", bench::RatioText(reporter, "found", "copy").c_str());
    CompareProgramWithCopy(21);
    benchmark::Shutdown();
    return 0;
}
