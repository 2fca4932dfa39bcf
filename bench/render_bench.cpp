// The rendering library and the CUPS filter on a 600 dpi A4 photograph page.
//
// In process, on a synthetic photograph of 4961 x 7016 pixels (smooth gradients, waves, a soft
// highlight, a dark vignette and a little grain) held in memory:
//   separation  8-bit RGB (or grey) into the coverage of K, C, M and Y, line by line;
//   diffusion   the separated page halftoned, the four inks of a line together, with every ink at
//               the levels of one plane format: 1 bit (0-1), 2 bits (0-3), ternary (0-2), light
//               split (0-6);
//   planes      what a host does per line in a job's mode: halftoning and packing the plane bytes.
// Rates are page pixels per second (each pixel carries all four inks) and, as items per second,
// ink pixels per second (page pixels times four).
//
// Out of process, when the filter and Ghostscript are there: the same photograph, written as a PDF
// page with one 1240 x 1754 RGB image covering A4, is rasterised by Ghostscript into 8-bit RGB (or
// grey) CUPS raster at 600 or 300 dpi with the code of the generated PPD's choices, then printed by
// the filter program from that raster file to /dev/null, and once more from the same raster through a
// pipe on its standard input, as the CUPS chain hands it from Ghostscript (a thread of the benchmark
// writes the file into the pipe). Each child's CPU time (user + system, from wait4) is a counter: the
// filter's from the file is the run's time, its time through the pipe and Ghostscript's stand beside
// it, and the filter's over Ghostscript's is the figure the filter is held to. Ghostscript runs as
// the CUPS chain starts it, with -dNOINTERPOLATE; the page is also rasterised once more honouring the
// image's /Interpolate, the slower rendering a PDF viewer would do.
//
// After the runs a table gives the medians of the repetitions and their spread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "error_diffusion.h"
#include "ink_separation.h"
#include "pdf_objects.h"
#include "plane_format.h"
#include "plane_lines.h"
#include "ratio_summary.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kPageWidth = 4961;  // A4 at 600 dpi
constexpr int kPageLines = 7016;
constexpr std::size_t kPagePixels = static_cast<std::size_t>(kPageWidth) * kPageLines;
constexpr std::int16_t kMedia = 0;  // plain paper: the lowest ink limit, so the limit is at work

// The photograph, a smooth picture sampled at (u, v) in [0, 1) across and down the page. Every term
// is a product of a function of u and one of v, so a page is cheap to sample.
class Photograph {
  public:
    Photograph(int width, int height) : across_(static_cast<std::size_t>(width)), down_(static_cast<std::size_t>(height)) {
        for (int x = 0; x < width; ++x) across_[static_cast<std::size_t>(x)] = Terms((x + 0.5) / width, 0.6, 1.0);
        for (int y = 0; y < height; ++y) down_[static_cast<std::size_t>(y)] = Terms((y + 0.5) / height, 0.35, 0.7);
    }

    // Row y into rgb (three bytes a pixel), with grain of up to +-3 levels.
    void Row(int y, std::uint8_t *rgb, std::uint32_t &grain) const {
        const Terms &d = down_[static_cast<std::size_t>(y)];
        for (std::size_t x = 0; x < across_.size(); ++x) {
            const Terms &a = across_[x];
            const double shade = a.vignette * d.vignette, blob = a.blob * d.blob;
            const double wave1 = a.sin1 * d.cos1 + a.cos1 * d.sin1;   // sin(6.1u + 2.3v)
            const double wave2 = d.sin2 * a.cos2 - d.cos2 * a.sin2;   // sin(4.3v - 3.1u)
            const double red = 0.1 + 0.35 * (a.ramp + d.ramp) + 0.14 * wave1 + 0.12 * blob;
            const double green = 0.18 + 0.5 * (1 - d.ramp) + 0.15 * wave2 * a.ramp;
            const double blue = 0.3 + 0.4 * a.ramp * (1 - d.ramp) - 0.25 * blob + 0.06 * a.fine * d.fine;
            const double rgbValues[3] = {red, green, blue};
            for (int c = 0; c < 3; ++c) {
                grain ^= grain << 13;
                grain ^= grain >> 17;
                grain ^= grain << 5;
                const double value = 255 * shade * rgbValues[c] + static_cast<double>(grain % 7) - 3;
                rgb[3 * x + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
            }
        }
    }

  private:
    struct Terms {
        double ramp, sin1, cos1, sin2, cos2, blob, fine, vignette;
        // t across or down the page; the highlight's centre there; the wave's frequency factor.
        Terms() = default;
        Terms(double t, double centre, double scale)
            : ramp(t), sin1(std::sin(scale * 6.1 * t)), cos1(std::cos(scale * 6.1 * t)), sin2(std::sin(4.3 * t / scale)),
              cos2(std::cos(4.3 * t / scale)), blob(std::exp(-(t - centre) * (t - centre) / 0.04)),
              fine(std::sin(70 * scale * t)), vignette(1 - 0.55 * std::pow(2 * t - 1, 4)) {}
    };
    std::vector<Terms> across_, down_;
};

Bytes PhotographRgb(int width, int height) {
    const Photograph photo(width, height);
    Bytes rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::uint32_t grain = 0x2545F491u;
    for (int y = 0; y < height; ++y) photo.Row(y, rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3, grain);
    return rgb;
}

// The page and its separation, made once for every run.
const Bytes &PageRgb() {
    static const Bytes rgb = PhotographRgb(kPageWidth, kPageLines);
    return rgb;
}

const Bytes &PageCoverage() {
    static const Bytes coverage = [] {
        const render::InkSeparation separation(render::InkLimitPercent(kMedia));
        Bytes kcmy(kPagePixels * render::kInks);
        separation.RgbLine(PageRgb(), kcmy);
        return kcmy;
    }();
    return coverage;
}

void ReportPixels(benchmark::State &state) {
    const double pixels = static_cast<double>(state.iterations()) * static_cast<double>(kPagePixels);
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<std::int64_t>(pixels) * render::kInks);
}

void BM_SeparationRgb(benchmark::State &state) {
    const Bytes &rgb = PageRgb();
    const render::InkSeparation separation(render::InkLimitPercent(kMedia));
    Bytes kcmy(static_cast<std::size_t>(kPageWidth) * render::kInks);
    const std::size_t rowBytes = static_cast<std::size_t>(kPageWidth) * 3;
    for (auto _ : state) {
        for (int y = 0; y < kPageLines; ++y) {
            separation.RgbLine(std::span(rgb).subspan(static_cast<std::size_t>(y) * rowBytes, rowBytes), kcmy);
            benchmark::DoNotOptimize(kcmy.data());
        }
    }
    ReportPixels(state);
}

void BM_SeparationGrey(benchmark::State &state) {
    const Bytes &rgb = PageRgb();
    // The green of the photograph as the grey page.
    static const Bytes grey = [&] {
        Bytes g(kPagePixels);
        for (std::size_t i = 0; i < kPagePixels; ++i) g[i] = rgb[3 * i + 1];
        return g;
    }();
    const render::InkSeparation separation(render::InkLimitPercent(kMedia));
    Bytes kcmy(static_cast<std::size_t>(kPageWidth) * render::kInks);
    for (auto _ : state) {
        for (int y = 0; y < kPageLines; ++y) {
            separation.GreyLine(std::span(grey).subspan(static_cast<std::size_t>(y) * kPageWidth, kPageWidth), kcmy);
            benchmark::DoNotOptimize(kcmy.data());
        }
    }
    ReportPixels(state);
}

struct DiffusionFormat {
    const char *name;
    render::InkDepth depth;
};
constexpr DiffusionFormat kDiffusionFormats[] = {
    {"1-bit", {1, 1}}, {"2-bit", {3, 2}}, {"ternary", {2, 2}}, {"light-split", {6, 4}}};

// The page halftoned a group of lines at a time, straight from the separated page.
void BM_Diffusion(benchmark::State &state, render::InkDepth depth, render::DiffusionForm form) {
    const Bytes &coverage = PageCoverage();
    const std::size_t lineBytes = static_cast<std::size_t>(kPageWidth) * render::kInks;
    for (auto _ : state) {
        render::ErrorDiffusion diffusion(kPageWidth, {depth, depth, depth, depth}, form);
        for (int y = 0; y < kPageLines; y += render::kDiffusionLines) {
            std::array<const std::uint8_t *, render::kDiffusionLines> rows{};
            const int count = std::min(render::kDiffusionLines, kPageLines - y);
            for (int i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = coverage.data() + static_cast<std::size_t>(y + i) * lineBytes;
            diffusion.Halftone(std::span(rows).first(static_cast<std::size_t>(count)));
            benchmark::DoNotOptimize(diffusion.Packed(0, 0).data());
        }
    }
    ReportPixels(state);
}

// Job modes whose plane formats differ (K, Y, M, C), with the PPD choices that select them.
struct JobMode {
    const char *name;
    std::int16_t quality, extraLevels;
    const char *printQuality;  // PrintQuality choice
};
constexpr JobMode kJobModes[] = {
    {"Q0-light-split", 0, 1, "Q0"},
    {"Q5-2-bit", 5, 1, "Q5"},
    {"Q15-ternary", 15, 1, "Q15"},
    {"Q15Bilevel-1-bit", 15, 0, "Q15Bilevel"},
};

// What a host does: the separated lines copied in (a host separates into them), halftoned a group at a time.
void BM_PlaneLines(benchmark::State &state, JobMode mode) {
    const Bytes &coverage = PageCoverage();
    const std::size_t lineBytes = static_cast<std::size_t>(kPageWidth) * render::kInks;
    const render::JobFormats formats = render::FormatsForJob(mode.quality, kMedia, mode.extraLevels);
    for (auto _ : state) {
        render::PlaneLines planes(kPageWidth, formats);
        for (int y = 0; y < kPageLines; ++y) {
            const auto line = std::span(coverage).subspan(static_cast<std::size_t>(y) * lineBytes, lineBytes);
            std::copy(line.begin(), line.end(), planes.NextCoverage().begin());
            if (planes.GroupFull() || y + 1 == kPageLines) {
                benchmark::DoNotOptimize(planes.Halftone());
                benchmark::DoNotOptimize(planes.Bytes(0, 0).data());
            }
        }
    }
    ReportPixels(state);
}

#if defined(FILTER_PROGRAM) && defined(GHOSTSCRIPT) && defined(PPD_FILE)

namespace fs = std::filesystem;

constexpr int kImageWidth = 1240, kImageHeight = 1754;  // about 150 dpi over A4
constexpr int kA4Width = 595, kA4Height = 842;          // points

// One A4 page whose only content is the photograph, an uncompressed RGB image covering the page.
std::string PhotographPdf() {
    const Bytes image = PhotographRgb(kImageWidth, kImageHeight);
    const std::string content = "q " + std::to_string(kA4Width) + " 0 0 " + std::to_string(kA4Height) + " 0 0 cm /Photo Do Q";
    const std::string box = "[0 0 " + std::to_string(kA4Width) + " " + std::to_string(kA4Height) + "]";
    const std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox" + box + "/Resources<</XObject<</Photo 5 0 R>>>>/Contents 4 0 R>>",
        "<</Length " + std::to_string(content.size()) + ">>stream\n" + content + "\nendstream",
        "<</Type/XObject/Subtype/Image/Width " + std::to_string(kImageWidth) + "/Height " + std::to_string(kImageHeight) +
            "/ColorSpace/DeviceRGB/BitsPerComponent 8/Interpolate true/Length " + std::to_string(image.size()) +
            ">>stream\n" + std::string(image.begin(), image.end()) + "\nendstream",
    };
    return pdf_objects::PdfOfObjects(objects);
}

// The code of every choice of the generated PPD, by "Option Choice".
std::map<std::string, std::string> PpdChoiceCodes() {
    std::map<std::string, std::string> codes;
    std::ifstream ppd(PPD_FILE);
    for (std::string line; std::getline(ppd, line);) {
        if (line.size() < 2 || line[0] != '*' || line[1] == '%') continue;
        const std::size_t space = line.find(' '), open = line.find('"'), close = line.rfind('"');
        if (space == std::string::npos || open == std::string::npos || close <= open || space > open) continue;
        const std::size_t end = line.find_first_of("/:", space);
        if (end == std::string::npos || end > open) continue;
        codes[line.substr(1, space - 1) + " " + line.substr(space + 1, end - space - 1)] = line.substr(open + 1, close - open - 1);
    }
    return codes;
}

// A folder for the document and the rasters, removed when the program ends.
class WorkFolder {
  public:
    WorkFolder() {
        char name[] = "/tmp/render_bench.XXXXXX";
        if (mkdtemp(name)) path_ = name;
    }
    ~WorkFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path &Path() const { return path_; }

  private:
    fs::path path_;
};

WorkFolder &Folder() {
    static WorkFolder folder;
    return folder;
}

const fs::path &PdfFile() {
    static const fs::path path = [] {
        const fs::path file = Folder().Path() / "photograph.pdf";
        std::ofstream(file, std::ios::binary) << PhotographPdf();
        return file;
    }();
    return path;
}

struct ChildRun {
    bool ok = false;
    double cpuSeconds = 0;
};

// Writes a file into a pipe and closes the pipe, on a thread of its own; a reader that goes away
// early ends the writing (SIGPIPE is ignored, the write fails).
class PipeFeeder {
  public:
    PipeFeeder(const fs::path &file, int pipeEnd) : thread_([file, pipeEnd] {
          const int fd = open(file.c_str(), O_RDONLY);
          std::vector<char> buffer(256 * 1024);
          bool writing = fd >= 0;
          for (ssize_t count; writing && (count = read(fd, buffer.data(), buffer.size())) > 0;)
              for (ssize_t done = 0; writing && done < count;) {
                  const ssize_t written = write(pipeEnd, buffer.data() + done, static_cast<std::size_t>(count - done));
                  if (written > 0) done += written;
                  else writing = written < 0 && errno == EINTR;
              }
          if (fd >= 0) close(fd);
          close(pipeEnd);
      }) {}
    ~PipeFeeder() { thread_.join(); }
    PipeFeeder(const PipeFeeder &) = delete;
    PipeFeeder &operator=(const PipeFeeder &) = delete;

  private:
    std::thread thread_;
};

// Runs a program with its standard output and error in files, and takes its CPU time from wait4.
// Its standard input is /dev/null, or with input a pipe of the default size that a thread of this
// process fills from that file; only the child's time is counted.
ChildRun RunChild(const std::vector<std::string> &arguments, const fs::path &out, const fs::path &err,
                  const fs::path *input = nullptr) {
    int inputPipe[2] = {-1, -1};
    if (input) {
        std::signal(SIGPIPE, SIG_IGN);
        if (pipe2(inputPipe, O_CLOEXEC) != 0) return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> argv;
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run;
    if (input) close(inputPipe[0]);
    if (spawned != 0) {
        if (input) close(inputPipe[1]);
        return run;
    }
    int status = 0;
    rusage usage{};
    {
        std::optional<PipeFeeder> feeder;
        if (input) feeder.emplace(*input, inputPipe[1]);
        if (wait4(pid, &status, 0, &usage) != pid) return run;
    }
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A print job's choices, by the PPD's option keywords.
struct FilterMode {
    const char *name;
    const char *colorModel, *resolution, *printQuality;
};
constexpr FilterMode kFilterModes[] = {
    {"Q0-600dpi", "RGB", "600dpi", "Q0"},
    {"Q5-600dpi", "RGB", "600dpi", "Q5"},
    {"Q15-600dpi", "RGB", "600dpi", "Q15"},
    {"Q15Bilevel-600dpi", "RGB", "600dpi", "Q15Bilevel"},
    {"Gray-Q5-600dpi", "Gray", "600dpi", "Q5"},
    {"Q0-300dpi", "RGB", "300dpi", "Q0"},
};

// Ghostscript's command for the page in a mode: the PPD's code for the choices, as a queue sends it.
std::vector<std::string> GhostscriptCommand(const FilterMode &mode, bool interpolate, const fs::path &raster) {
    static const std::map<std::string, std::string> codes = PpdChoiceCodes();
    std::string setup;
    const std::string choices[] = {"PageSize A4", std::string("ColorModel ") + mode.colorModel,
                                   std::string("Resolution ") + mode.resolution, "MediaType Media" + std::to_string(kMedia),
                                   std::string("PrintQuality ") + mode.printQuality, "PaperFeed Sheet"};
    for (const std::string &choice : choices) {
        const auto found = codes.find(choice);
        if (found != codes.end()) setup += found->second + " ";
    }
    std::vector<std::string> command = {GHOSTSCRIPT, "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH"};
    // The CUPS chain's Ghostscript filter turns interpolation off.
    if (!interpolate) command.push_back("-dNOINTERPOLATE");
    command.insert(command.end(), {"-sDEVICE=cups", "-sOutputFile=" + raster.string(), "-c", setup, "-f", PdfFile().string()});
    return command;
}

// One iteration: Ghostscript rasterises the page, then the filter prints the raster, from the file
// argument and then through a pipe; the run's time is the filter's CPU time from the file.
void BM_Filter(benchmark::State &state, FilterMode mode) {
    const fs::path raster = Folder().Path() / (std::string(mode.name) + ".ras");
    const fs::path stream = "/dev/null", messages = Folder().Path() / (std::string(mode.name) + ".log");
    const std::vector<std::string> fromFile = {FILTER_PROGRAM, "1", "user", "photograph", "1", "", raster.string()};
    const std::vector<std::string> fromInput(fromFile.begin(), fromFile.end() - 1);
    double gsSeconds = 0, filterSeconds = 0, pipeSeconds = 0;
    // False, with the run skipped, unless the filter printed the page.
    const auto printed = [&](const ChildRun &filter) {
        if (filter.ok && ReadFile(messages).find("PAGE: 1 1\n") != std::string::npos) return true;
        state.SkipWithError(("the filter failed: " + ReadFile(messages)).c_str());
        return false;
    };
    for (auto _ : state) {
        const ChildRun gs = RunChild(GhostscriptCommand(mode, false, raster), "/dev/null", messages);
        if (!gs.ok) {
            state.SkipWithError(("Ghostscript failed: " + ReadFile(messages)).c_str());
            break;
        }
        const ChildRun filter = RunChild(fromFile, stream, messages);
        if (!printed(filter)) break;
        const ChildRun piped = RunChild(fromInput, stream, messages, &raster);
        if (!printed(piped)) break;
        state.SetIterationTime(filter.cpuSeconds);
        gsSeconds += gs.cpuSeconds;
        filterSeconds += filter.cpuSeconds;
        pipeSeconds += piped.cpuSeconds;
    }
    std::error_code ignored;
    fs::remove(raster, ignored);
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["gs_cpu_s"] = gsSeconds / n;
    state.counters["filter_cpu_s"] = filterSeconds / n;
    state.counters["filter/gs"] = gsSeconds > 0 ? filterSeconds / gsSeconds : 0;
    state.counters["pipe_cpu_s"] = pipeSeconds / n;
    state.counters["pipe/gs"] = gsSeconds > 0 ? pipeSeconds / gsSeconds : 0;
}

// Ghostscript rasterising the page with the image interpolated, as its /Interpolate asks.
void BM_GhostscriptInterpolating(benchmark::State &state) {
    const FilterMode &mode = kFilterModes[0];
    const fs::path raster = Folder().Path() / "interpolated.ras", messages = Folder().Path() / "interpolated.log";
    double gsSeconds = 0;
    for (auto _ : state) {
        const ChildRun gs = RunChild(GhostscriptCommand(mode, true, raster), "/dev/null", messages);
        if (!gs.ok) {
            state.SkipWithError(("Ghostscript failed: " + ReadFile(messages)).c_str());
            break;
        }
        state.SetIterationTime(gs.cpuSeconds);
        gsSeconds += gs.cpuSeconds;
    }
    std::error_code ignored;
    fs::remove(raster, ignored);
    state.counters["gs_cpu_s"] = gsSeconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

#define RENDER_BENCH_FILTER 1
#endif

// How the reports name a run of one page an iteration, timed by hand.
std::string OnePageRun(const std::string &name) { return name + "/iterations:1/manual_time"; }

const std::string kSeparationRgb = "separation/rgb", kSeparationGrey = "separation/grey";

std::string DiffusionName(const DiffusionFormat &format, render::DiffusionForm form) {
    return std::string("diffusion/") + format.name + "/" + render::DiffusionFormName(form);
}
std::string PlaneLinesName(const JobMode &mode) { return std::string("plane_lines/") + mode.name; }

void Register() {
    benchmark::RegisterBenchmark(kSeparationRgb.c_str(), BM_SeparationRgb)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(kSeparationGrey.c_str(), BM_SeparationGrey)->Unit(benchmark::kMillisecond);
    for (const render::DiffusionForm form : render::DiffusionForms())
        for (const DiffusionFormat &format : kDiffusionFormats)
            benchmark::RegisterBenchmark(DiffusionName(format, form).c_str(), BM_Diffusion, format.depth, form)->Unit(benchmark::kMillisecond);
    for (const JobMode &mode : kJobModes)
        benchmark::RegisterBenchmark(PlaneLinesName(mode).c_str(), BM_PlaneLines, mode)->Unit(benchmark::kMillisecond);
#ifdef RENDER_BENCH_FILTER
    // A page takes about a second of the two programs together: one page an iteration.
    for (const FilterMode &mode : kFilterModes)
        benchmark::RegisterBenchmark((std::string("filter/") + mode.name).c_str(), BM_Filter, mode)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ghostscript_interpolating/Q0-600dpi", BM_GhostscriptInterpolating)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
#endif
}

// "  123.4 (cv 2%)": a counter's median over the repetitions, divided by scale, and its spread.
std::string Figure(const bench::RatioReporter &reporter, const std::string &name, const std::string &counter, double scale,
                   int decimals) {
    const auto value = reporter.Counter(name, counter);
    if (!value) return "n/a";
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%8.*f", decimals, *value / scale);
    if (const auto spread = reporter.CounterSpread(name, counter); spread && length > 0)
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), " (cv %.0f%%)", *spread * 100);
    return text;
}

void PrintSummary(const bench::RatioReporter &reporter) {
    std::printf("\nA 600 dpi A4 photograph page (%d x %d pixels), CPU time; medians of the repetitions, their\n"
                "coefficient of variation in brackets.\n\n",
                kPageWidth, kPageLines);
    std::printf("%-30s %-20s %-20s\n", "in process", "Mpixels/s", "M ink-pixels/s");
    const auto row = [&](const std::string &name) {
        std::printf("%-30s %-20s %-20s\n", name.c_str(), Figure(reporter, name, "pixels/s", 1e6, 1).c_str(),
                    Figure(reporter, name, "items_per_second", 1e6, 1).c_str());
    };
    row(kSeparationRgb);
    row(kSeparationGrey);
    for (const render::DiffusionForm form : render::DiffusionForms())
        for (const DiffusionFormat &format : kDiffusionFormats) row(DiffusionName(format, form));
    for (const JobMode &mode : kJobModes) row(PlaneLinesName(mode));
#ifdef RENDER_BENCH_FILTER
    std::printf("\nThe filter per page against Ghostscript rasterising the page (CPU seconds of each program,\n"
                "from wait4; Ghostscript as the CUPS chain runs it, -dNOINTERPOLATE).\n"
                "Target: filter <= 0.5 x Ghostscript.\n\n");
    std::printf("%-26s %-20s %-20s %-20s %-14s\n", "mode", "filter s/page", "Ghostscript s/page", "filter/Ghostscript",
                "filter/GS interp.");
    const std::string interpolating = OnePageRun("ghostscript_interpolating/Q0-600dpi");
    const auto interpolated = reporter.Counter(interpolating, "gs_cpu_s");
    // The raster from the file argument, then through a pipe on standard input.
    const struct {
        const char *suffix, *time, *ratio;
    } inputs[] = {{"", "filter_cpu_s", "filter/gs"}, {" (pipe)", "pipe_cpu_s", "pipe/gs"}};
    for (const FilterMode &mode : kFilterModes) {
        const std::string name = OnePageRun(std::string("filter/") + mode.name);
        for (const auto &input : inputs) {
            const auto filter = reporter.Counter(name, input.time);
            char versusInterpolated[32] = "n/a";
            if (filter && interpolated && *interpolated > 0)
                std::snprintf(versusInterpolated, sizeof versusInterpolated, "%6.2f", *filter / *interpolated);
            std::printf("%-26s %-20s %-20s %-20s %-14s\n", (mode.name + std::string(input.suffix)).c_str(),
                        Figure(reporter, name, input.time, 1, 3).c_str(), Figure(reporter, name, "gs_cpu_s", 1, 3).c_str(),
                        Figure(reporter, name, input.ratio, 1, 2).c_str(), versusInterpolated);
        }
    }
    std::printf("%-26s %-20s %-20s\n", "GS interpolating", "", Figure(reporter, interpolating, "gs_cpu_s", 1, 3).c_str());
#endif
}

}  // namespace

int main(int argc, char **argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
