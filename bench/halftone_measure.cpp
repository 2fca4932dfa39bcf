// The texture and colour noise of the rendering library's prints, plane format by plane format at
// 600 and 300 dpi: flat tints, a ramp, greys, a skin tone, the test page's photograph and black
// text, separated and halftoned as the hosts do it and seen through the decoder's paper model.
// Prints one table; --crops writes pictures of the prints for people to look at.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "halftone_measures.h"
#include "halftoned_lines.h"
#include "ink_separation.h"
#include "job_mode.h"
#include "paper_model.h"
#include "plane_format.h"
#include "png_output.h"
#include "test_page.h"

namespace {

using measures::Picture;
using render::JobFormats;
using render::kInks;

// The half-amplitude point of the eye's contrast sensitivity at 30 cm, in cycles per pixel.
constexpr double kLowFrequencyCutoff = 0.164;
// The anisotropy's tiles and the middle band it is averaged over, in cycles per pixel.
constexpr int kSpectrumTile = 64;
constexpr double kMidBandLow = 0.1, kMidBandHigh = 0.4;
// Tints are measured in a window this far inside the patch on every side, so that the edges'
// own faults (measured by the first dots) stay out of the texture figures.
constexpr int kTintMargin = 32;
constexpr int kTintWindow = 256;
constexpr int kTintSize = kTintWindow + 2 * kTintMargin;
// The cyan levels whose first dots are counted: 1.2, 2.0 and 5.1 % coverage.
constexpr std::array<int, 3> kStartLevels = {3, 5, 13};
// Greys named by their darkness, and the darkness below which a tone counts as light.
constexpr std::array<int, 4> kGreyPercents = {10, 20, 40, 80};
constexpr double kLightTone = 0.6;  // luminance of a 40 % grey
constexpr std::array<std::uint8_t, 3> kSkin = {235, 184, 153};

// The photograph on the test page, in millimetres on its A4 sheet.
constexpr double kPhotoTopMm = 185, kPhotoBottomMm = 275, kPhotoLeftMm = 12, kPhotoRightMm = 198;

struct Sizes {
    std::vector<int> tintLevels;
    int rampWidth, rampHeight;
    double photoScale;  // of the test page
};

Sizes DefaultSizes() {
    return {{3, 5, 8, 13, 20, 26, 38, 51, 64, 77, 90, 102, 115, 128, 141, 153, 166, 179, 192, 204, 217, 230, 242, 250},
            1024, 128, 0.5};
}

Sizes FullSizes() {
    Sizes sizes{{}, 2048, 256, 1.0};
    for (int level = 1; level <= 254; ++level) sizes.tintLevels.push_back(level);
    return sizes;
}

// A job of the mode table that prints C, M and Y in one plane format.
struct FormatMode {
    std::string name;
    std::int16_t quality, media, extraLevels;
};

std::vector<FormatMode> ModesOfFormats() {
    std::vector<FormatMode> found;
    // Plain paper (media 0) first, the media most jobs print on, and the qualities a client names
    // before the others.
    std::vector<std::int16_t> qualities;
    for (const host::NamedQuality &named : host::kNamedQualities) qualities.push_back(named.quality);
    for (std::int16_t quality : modes::kQualityCodes)
        if (std::find(qualities.begin(), qualities.end(), quality) == qualities.end()) qualities.push_back(quality);
    for (std::int16_t extraLevels : {1, 0})
        for (std::int16_t media : modes::kMediaCodes)
            for (std::int16_t quality : qualities) {
                const std::string name = render::FormatName(render::FormatsForJob(quality, media, extraLevels)[3]);
                if (std::none_of(found.begin(), found.end(), [&](const FormatMode &m) { return m.name == name; }))
                    found.push_back({name, quality, media, extraLevels});
            }
    // Fewest levels first.
    std::sort(found.begin(), found.end(), [](const FormatMode &a, const FormatMode &b) {
        return render::FormatsForJob(a.quality, a.media, a.extraLevels)[3].maxLevel <
               render::FormatsForJob(b.quality, b.media, b.extraLevels)[3].maxLevel;
    });
    return found;
}

struct Job {
    FormatMode mode;
    int resolution;
    JobFormats formats;
    render::InkSeparation separation;
    double sigma;  // of the low-pass: dpi / 150
};

Job MakeJob(const FormatMode &mode, int resolution) {
    return {mode, resolution, render::FormatsForJob(mode.quality, mode.media, mode.extraLevels),
            render::InkSeparation(render::InkLimitPercent(mode.media)), resolution / 150.0};
}

// A halftoned print: the levels of the host planes K, Y, M, C and the coverage it was made from.
struct Print {
    int width = 0, height = 0;
    std::array<std::vector<std::uint8_t>, modes::kColourPlanes> levels;
    std::vector<std::uint8_t> coverage;  // K, C, M, Y a pixel
};

using CoverageRow = std::function<void(int y, std::span<std::uint8_t> kcmy)>;

// Through the host pipeline's halftoning, a group of lines at a time, as `bandout render` does.
Print Render(const Job &job, int width, int height, const CoverageRow &row) {
    Print print;
    print.width = width;
    print.height = height;
    const auto w = static_cast<std::size_t>(width);
    for (auto &plane : print.levels) plane.assign(w * static_cast<std::size_t>(height), 0);
    print.coverage.assign(w * static_cast<std::size_t>(height) * kInks, 0);
    host::HalftonedLines planes(width, job.formats);
    for (int y = 0; y < height; ++y) {
        const std::span<std::uint8_t> coverage = planes.NextCoverage();
        row(y, coverage);
        std::copy(coverage.begin(), coverage.end(), print.coverage.begin() + static_cast<std::ptrdiff_t>(w * kInks * static_cast<std::size_t>(y)));
        if (!planes.GroupFull() && y + 1 < height) continue;
        const host::LineGroup group = planes.Halftone();
        for (int i = 0; i < group.count; ++i)
            for (int p = 0; p < modes::kColourPlanes; ++p) {
                const std::vector<std::uint8_t> levels = planes.Planes().Levels(i, p);
                std::copy(levels.begin(), levels.end(), print.levels[static_cast<std::size_t>(p)].begin() + static_cast<std::ptrdiff_t>(w) * (group.first + i));
            }
    }
    return print;
}

// A patch of one RGB colour, separated as the hosts separate.
Print RenderFlat(const Job &job, int width, int height, std::array<std::uint8_t, 3> rgb) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * 3);
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = rgb[i % 3];
    return Render(job, width, height, [&](int, std::span<std::uint8_t> kcmy) { job.separation.RgbLine(line, kcmy); });
}

std::array<std::uint8_t, 3> CyanTint(int level) {
    return {static_cast<std::uint8_t>(255 - level), 255, 255};
}

std::array<std::uint8_t, 3> Grey(int percent) {
    const auto v = static_cast<std::uint8_t>(std::lround(255 * (1 - percent / 100.0)));
    return {v, v, v};
}

// Red, green and blue of the print in the paper model, or of the coverage it was made from.
struct Colour {
    Picture r, g, b;
};

Colour PaperOfPrint(const Job &job, const Print &print) {
    Colour out{Picture(print.width, print.height), Picture(print.width, print.height), Picture(print.width, print.height)};
    for (std::size_t i = 0; i < out.r.values.size(); ++i) {
        const tools::PaperColour paper =
            tools::PaperOfLevels(job.formats, print.levels[0][i], print.levels[1][i], print.levels[2][i], print.levels[3][i]);
        out.r.values[i] = paper.r, out.g.values[i] = paper.g, out.b.values[i] = paper.b;
    }
    return out;
}

Colour PaperOfCoverage(const Print &print) {
    Colour out{Picture(print.width, print.height), Picture(print.width, print.height), Picture(print.width, print.height)};
    for (std::size_t i = 0; i < out.r.values.size(); ++i) {
        const std::uint8_t *ink = &print.coverage[i * kInks];
        const tools::PaperColour paper = tools::PaperUnderInks(ink[render::kInkK] / 255.0, ink[render::kInkC] / 255.0,
                                                               ink[render::kInkM] / 255.0, ink[render::kInkY] / 255.0);
        out.r.values[i] = paper.r, out.g.values[i] = paper.g, out.b.values[i] = paper.b;
    }
    return out;
}

// The low-passed print less the low-passed coverage over a window: what the eye sees of the
// halftone beyond the picture itself.
measures::ColourNoise NoiseOf(const Job &job, const Print &print, int x0, int y0, int w, int h) {
    const Colour printed = PaperOfPrint(job, print), wanted = PaperOfCoverage(print);
    const auto noise = [&](const Picture &a, const Picture &b) {
        return measures::Window(measures::Difference(measures::LowPass(a, job.sigma), measures::LowPass(b, job.sigma)), x0, y0, w, h);
    };
    return measures::ColourNoiseOf(noise(printed.r, wanted.r), noise(printed.g, wanted.g), noise(printed.b, wanted.b));
}

// Pixels of light tones (by the luminance of their coverage in the paper model) and how many of
// them carry a K dot, over the whole print.
struct KTally {
    long long light = 0, withK = 0;
    void Add(const Print &print) {
        for (std::size_t i = 0; i < print.levels[0].size(); ++i) {
            const std::uint8_t *ink = &print.coverage[i * kInks];
            const tools::PaperColour paper = tools::PaperUnderInks(ink[render::kInkK] / 255.0, ink[render::kInkC] / 255.0,
                                                                   ink[render::kInkM] / 255.0, ink[render::kInkY] / 255.0);
            if (measures::Luminance(paper.r, paper.g, paper.b) <= kLightTone) continue;
            ++light;
            withK += print.levels[0][i] != 0;
        }
    }
};

// Text-like strokes: lines of letters 5 x 7 units high, a unit dpi / 150 dots (letters of about
// 7 points), whose stems and bars come from a hash of their place, as body text looks.
bool TextStroke(int x, int y, int unit) {
    const int cellX = x / unit, cellY = y / unit;
    const int letter = cellX / 6, line = cellY / 10, cx = cellX % 6, cy = cellY % 10;
    if (cx >= 5 || cy >= 7 || letter % 7 == 6) return false;  // gaps between letters, lines and words
    std::uint32_t h = static_cast<std::uint32_t>(letter) * 0x9E3779B1u ^ static_cast<std::uint32_t>(line) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    const bool stemLeft = h % 3 != 0, stemRight = h % 4 == 1, barTop = h % 5 < 2, barMid = (h >> 3) % 2 == 0,
               barBottom = (h >> 5) % 7 < 3, diagonal = (h >> 8) % 6 == 5;
    return (cx == 0 && stemLeft) || (cx == 4 && stemRight) || (cy == 0 && barTop) || (cy == 3 && barMid) ||
           (cy == 6 && barBottom) || (diagonal && cx == cy * 4 / 6);
}

constexpr int kTextSize = 256;

Print RenderText(const Job &job) {
    const int unit = std::max(1, static_cast<int>(std::lround(job.sigma)));
    std::vector<std::uint8_t> line(kTextSize * 3);
    return Render(job, kTextSize, kTextSize, [&](int y, std::span<std::uint8_t> kcmy) {
        for (int x = 0; x < kTextSize; ++x)
            std::fill_n(line.begin() + 3 * x, 3, TextStroke(x, y, unit) ? std::uint8_t{0} : std::uint8_t{255});
        job.separation.RgbLine(line, kcmy);
    });
}

struct Result {
    std::string format;
    int resolution = 0;
    double tintMae = 0, tintRms = 0, lowFrequency = 0, anisotropy = 0;
    std::array<int, 3> startRows{};
    double rampMean = 0, rampWorst = 0;
    measures::ColourNoise grey20, grey80, photo;
    double lightWithK = 0;
    std::array<double, kInks> underText{};  // K, C, M, Y
    double seconds = 0;
};

// The crops people look at, 8-bit RGB of the print.
struct Crop {
    std::vector<std::uint8_t> rgb;
};
constexpr int kCropSize = 192, kZoom = 3;

Crop CropOf(const Job &job, const Print &print) {
    const Colour paper = PaperOfPrint(job, print);
    const int x0 = (print.width - kCropSize) / 2, y0 = (print.height - kCropSize) / 2;
    Crop crop;
    for (int y = 0; y < kCropSize; ++y)
        for (int x = 0; x < kCropSize; ++x)
            for (const Picture *channel : {&paper.r, &paper.g, &paper.b})
                crop.rgb.push_back(static_cast<std::uint8_t>(std::lround(channel->At(x0 + x, y0 + y) * 255)));
    return crop;
}

// The crops side by side, at 100 % above and their middles at 300 % below.
bool WriteCrops(const std::string &path, const std::vector<Crop> &crops, std::string &error) {
    constexpr int kGap = 8;
    const int width = static_cast<int>(crops.size()) * (kCropSize + kGap) - kGap, height = 2 * kCropSize + kGap;
    std::vector<std::uint8_t> sheet(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 128);
    const auto put = [&](int x, int y, const std::uint8_t *rgb) {
        std::memcpy(&sheet[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3], rgb, 3);
    };
    const int zoomed = kCropSize / kZoom, zoomFrom = (kCropSize - zoomed) / 2;
    for (std::size_t i = 0; i < crops.size(); ++i) {
        const int left = static_cast<int>(i) * (kCropSize + kGap);
        const auto at = [&](int x, int y) { return &crops[i].rgb[(static_cast<std::size_t>(y) * kCropSize + static_cast<std::size_t>(x)) * 3]; };
        for (int y = 0; y < kCropSize; ++y)
            for (int x = 0; x < kCropSize; ++x) {
                put(left + x, y, at(x, y));
                if (x < zoomed * kZoom && y < zoomed * kZoom)
                    put(left + x, kCropSize + kGap + y, at(zoomFrom + x / kZoom, zoomFrom + y / kZoom));
            }
    }
    return tools::WritePng(path, width, height, 3, sheet, error);
}

// Flat cyan tints: tone error and graininess after the low-pass, low-frequency share and
// anisotropy of the pattern, each averaged over the levels; and the first dots of the faint ones.
void MeasureTints(const Job &job, const Sizes &sizes, Result &result, std::vector<Crop> &crops) {
    int counted = 0, anisotropic = 0;
    for (int level : sizes.tintLevels) {
        const Print print = RenderFlat(job, kTintSize, kTintSize, CyanTint(level));
        const Colour paper = PaperOfPrint(job, print);
        const double wanted = PaperOfCoverage(print).r.values[0];
        const Picture pattern = measures::Window(paper.r, kTintMargin, kTintMargin, kTintWindow, kTintWindow);
        const Picture seen = measures::Window(measures::LowPass(paper.r, job.sigma), kTintMargin, kTintMargin, kTintWindow, kTintWindow);
        result.tintMae += measures::MeanAbsoluteError(seen, wanted);
        result.tintRms += measures::Rms(seen);
        result.lowFrequency += measures::LowFrequencyShare(pattern, kLowFrequencyCutoff);
        ++counted;
        const double db = measures::AnisotropyDb(pattern, kSpectrumTile, kMidBandLow, kMidBandHigh);
        if (!std::isnan(db)) result.anisotropy += db, ++anisotropic;
        if (level == 5 || level == 128) crops.push_back(CropOf(job, print));
    }
    result.tintMae /= counted, result.tintRms /= counted, result.lowFrequency /= counted;
    result.anisotropy = anisotropic ? result.anisotropy / anisotropic : std::nan("");
    for (std::size_t i = 0; i < kStartLevels.size(); ++i) {
        const Print print = RenderFlat(job, kTintSize, kTintSize, CyanTint(kStartLevels[i]));
        result.startRows[i] = measures::FirstInkedRow(print.levels[3], print.width);
    }
}

// A cyan ramp from paper on the left to full on the right: the tone error of each column of the
// low-passed print against the low-passed coverage.
void MeasureRamp(const Job &job, const Sizes &sizes, Result &result) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(sizes.rampWidth) * 3);
    for (int x = 0; x < sizes.rampWidth; ++x) {
        const auto tint = CyanTint(static_cast<int>(std::lround(255.0 * x / (sizes.rampWidth - 1))));
        std::copy(tint.begin(), tint.end(), line.begin() + 3 * x);
    }
    const Print print = Render(job, sizes.rampWidth, sizes.rampHeight, [&](int, std::span<std::uint8_t> kcmy) { job.separation.RgbLine(line, kcmy); });
    const Picture printed = measures::LowPass(PaperOfPrint(job, print).r, job.sigma);
    const Picture wanted = measures::LowPass(PaperOfCoverage(print).r, job.sigma);
    double sum = 0;
    for (int x = 0; x < print.width; ++x) {
        double error = 0;
        for (int y = 0; y < print.height; ++y) error += printed.At(x, y) - wanted.At(x, y);
        error = std::abs(error / print.height);
        sum += error;
        result.rampWorst = std::max(result.rampWorst, error);
    }
    result.rampMean = sum / print.width;
}

// Greys, a skin tone, the test page's photograph and black text.
void MeasureColour(const Job &job, const Sizes &sizes, Result &result, std::vector<Crop> &crops) {
    KTally tally;
    const int inside = static_cast<int>(std::ceil(3 * job.sigma));
    for (int percent : kGreyPercents) {
        const Print print = RenderFlat(job, kTintSize, kTintSize, Grey(percent));
        const measures::ColourNoise noise = NoiseOf(job, print, kTintMargin, kTintMargin, kTintWindow, kTintWindow);
        if (percent == 20) result.grey20 = noise;
        if (percent == 80) result.grey80 = noise, crops.push_back(CropOf(job, print));
        tally.Add(print);
    }
    const Print skin = RenderFlat(job, kTintSize, kTintSize, kSkin);
    crops.push_back(CropOf(job, skin));
    tally.Add(skin);

    const tools::PageSource page = tools::MakeTestPage(job.resolution, sizes.photoScale);
    const double pxPerMm = job.resolution / 25.4 * sizes.photoScale;
    const auto px = [&](double mm) { return static_cast<int>(std::lround(mm * pxPerMm)); };
    const int top = px(kPhotoTopMm), left = px(kPhotoLeftMm), right = std::min(px(kPhotoRightMm), page.width);
    const Print photo = Render(job, page.width, px(kPhotoBottomMm) - top, [&](int y, std::span<std::uint8_t> kcmy) {
        page.row(top + y, job.separation, kcmy);
    });
    // Off the photograph's edges by the low-pass's reach, and a pixel for the rounding of its place.
    const int margin = inside + 1;
    result.photo = NoiseOf(job, photo, left + margin, margin, right - left - 2 * margin, photo.height - 2 * margin);
    tally.Add(photo);
    result.lightWithK = tally.light ? static_cast<double>(tally.withK) / static_cast<double>(tally.light) : 0;

    const Print text = RenderText(job);
    const int unit = std::max(1, static_cast<int>(std::lround(job.sigma)));
    long long glyphPixels = 0;
    std::array<double, kInks> ink{};
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x) {
            if (!TextStroke(x, y, unit)) continue;
            ++glyphPixels;
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(text.width) + static_cast<std::size_t>(x);
            // Host planes K, Y, M, C into the order K, C, M, Y.
            for (int p = 0; p < modes::kColourPlanes; ++p)
                ink[static_cast<std::size_t>(render::kInkOfPlane[static_cast<std::size_t>(p)])] +=
                    text.levels[static_cast<std::size_t>(p)][at] / static_cast<double>(job.formats[static_cast<std::size_t>(p)].maxLevel);
        }
    for (int i = 0; i < kInks; ++i) result.underText[static_cast<std::size_t>(i)] = ink[static_cast<std::size_t>(i)] / static_cast<double>(glyphPixels);
    crops.push_back(CropOf(job, text));
}

Result MeasureJob(const Job &job, const Sizes &sizes, const std::string &cropsDirectory, std::string &error) {
    const auto started = std::chrono::steady_clock::now();
    Result result;
    result.format = job.mode.name;
    result.resolution = job.resolution;
    std::vector<Crop> crops;
    MeasureTints(job, sizes, result, crops);
    MeasureRamp(job, sizes, result);
    MeasureColour(job, sizes, result, crops);
    if (!cropsDirectory.empty()) {
        const std::string path = (std::filesystem::path(cropsDirectory) / (job.mode.name + "-" + std::to_string(job.resolution) + "dpi.png")).string();
        if (!WriteCrops(path, crops, error)) error = path + ": " + error;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

std::string StartRows(const Result &r) {
    std::string text;
    for (int row : r.startRows) text += (text.empty() ? "" : "/") + (row < 0 ? std::string("none") : std::to_string(row));
    return text;
}

void PrintTable(const std::vector<Result> &results) {
    std::printf("%-6s %4s | %6s %6s %5s %6s | %-10s | %5s %5s | %11s | %11s | %11s | %7s | %s\n", "format", "dpi", "G-MAE",
                "G-RMS", "LF %", "aniso", "start rows", "ramp", "worst", "grey 20 L/C", "grey 80 L/C", "photo L/C",
                "K light", "under text C/M/Y/K %");
    for (const Result &r : results) {
        std::printf("%-6s %4d | %6.2f %6.2f %5.2f %6.1f | %-10s | %5.2f %5.2f | %5.1f %5.1f | %5.1f %5.1f | %5.1f %5.1f | %6.1f%% | %.0f/%.0f/%.0f/%.0f\n",
                    r.format.c_str(), r.resolution, r.tintMae * 1e3, r.tintRms * 1e3, r.lowFrequency * 100, r.anisotropy,
                    StartRows(r).c_str(), r.rampMean * 1e3, r.rampWorst * 1e3, r.grey20.luminance * 1e3, r.grey20.chroma * 1e3,
                    r.grey80.luminance * 1e3, r.grey80.chroma * 1e3, r.photo.luminance * 1e3, r.photo.chroma * 1e3,
                    r.lightWithK * 100, r.underText[1] * 100, r.underText[2] * 100, r.underText[3] * 100, r.underText[0] * 100);
    }
}

int Usage(const char *program) {
    std::fprintf(stderr,
                 "usage: %s [--format 1|2t|2|4s] [--full] [--crops DIR]\n"
                 "  --format  one plane format of the mode table (the colour inks' format)\n"
                 "  --full    every tint level from 1 to 254, a longer ramp, the photograph at full size\n"
                 "  --crops   write crops of the prints (2 %% and 50 %% cyan, 80 %% grey, skin, black text) at\n"
                 "            100 %% and 300 %% into DIR, one PNG per format and resolution\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string only, cropsDirectory;
    bool full = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--full") full = true;
        else if (arg == "--format" && i + 1 < argc) only = argv[++i];
        else if (arg == "--crops" && i + 1 < argc) cropsDirectory = argv[++i];
        else return Usage(argv[0]);
    }
    std::vector<Job> jobs;
    for (const FormatMode &mode : ModesOfFormats())
        if (only.empty() || mode.name == only)
            for (int resolution : {600, 300}) jobs.push_back(MakeJob(mode, resolution));
    if (jobs.empty()) {
        std::fprintf(stderr, "%s: no plane format %s in the mode table\n", argv[0], only.c_str());
        return Usage(argv[0]);
    }
    if (!cropsDirectory.empty()) {
        std::error_code code;
        std::filesystem::create_directories(cropsDirectory, code);
        if (code) {
            std::fprintf(stderr, "%s: %s: cannot create (%s)\n", argv[0], cropsDirectory.c_str(), code.message().c_str());
            return 1;
        }
    }
    const Sizes sizes = full ? FullSizes() : DefaultSizes();
    const auto started = std::chrono::steady_clock::now();
    // The jobs are independent: up to four at once.
    std::vector<Result> results(jobs.size());
    std::vector<std::string> errors(jobs.size());
    std::atomic<std::size_t> next{0};
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < jobs.size();) results[i] = MeasureJob(jobs[i], sizes, cropsDirectory, errors[i]);
        });
    for (std::thread &worker : workers) worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::printf("Halftone measures (%s): cyan tints of %zu levels from %d to %d, %d x %d windows of %d x %d patches;\n"
                "a %d x %d cyan ramp; greys, a skin tone, the test page's photograph at scale %.2f and black text.\n",
                full ? "full" : "default sizes", sizes.tintLevels.size(), sizes.tintLevels.front(), sizes.tintLevels.back(),
                kTintWindow, kTintWindow, kTintSize, kTintSize, sizes.rampWidth, sizes.rampHeight, sizes.photoScale);
    std::printf("Low-pass: Gaussian of sigma dpi / 150. G-MAE, G-RMS, ramp (mean and worst column) and the noise\n"
                "(L luminance, C chroma) x 1e-3; LF %% below %.3f cycles per pixel; anisotropy in dB over %.1f-%.1f\n"
                "cycles per pixel; start rows to the first dots at 1.2, 2.0 and 5.1 %%; K light: pixels with K dots\n"
                "among those lighter than a 40 %% grey. Modes:",
                kLowFrequencyCutoff, kMidBandLow, kMidBandHigh);
    for (std::size_t i = 0; i < jobs.size(); i += 2)
        std::printf(" %s = quality %d, media %d, extra levels %d%s", jobs[i].mode.name.c_str(), jobs[i].mode.quality,
                    jobs[i].mode.media, jobs[i].mode.extraLevels, i + 2 < jobs.size() ? ";" : ".\n\n");
    PrintTable(results);
    std::printf("\n%.1f s on %u threads\n", seconds, threads);
    int failed = 0;
    for (const std::string &error : errors)
        if (!error.empty()) std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str()), ++failed;
    return failed ? 1 : 0;
}
