// The print-quality measures: a document of patches, ramps and a photograph whose regions are
// known, and the comparison of a decoded print (the levels of every ink, from `bandout decode
// --dump-levels`) with the continuous tone it must follow (the separated raster): both low-pass
// filtered by a Gaussian and compared ink by ink over every region, the media's ink limit, and the
// grey ramp's rise and balance. Shared by every test that measures a printed stream.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ink_separation.h"

namespace quality {

namespace fs = std::filesystem;
using render::kInks;

inline constexpr char kInkLetters[] = "KCMY";
// Host plane files of `bandout decode --dump-levels` for the inks K, C, M, Y.
inline constexpr char kPlaneOfInk[] = "KCMY";

inline constexpr double kPatchLimit = 0.02, kPhotoLimit = 0.03, kGreyBalanceLimit = 0.03;

// A rectangle in points, PostScript's way up (origin at the bottom left).
struct Box {
    double x, y, w, h;
};

// What a page of the document holds to be measured.
struct Region {
    std::string name;
    Box box;
    bool photo = false;
    int greyStep = -1;  // the setgray ramp's step, 0 (white) to 31 (black)
    double unlimitedInk = 0;  // what its colour separates into without a limit, in full inks
};

struct Document {
    std::string postscript;
    std::vector<std::vector<Region>> pages;
};

inline std::string Fixed(double v) {
    std::ostringstream out;
    out.precision(4);
    out << std::fixed << v;
    return out.str();
}

// Page 1: patches, ramps; page 2: a photograph drawn from a synthetic image. The content fills
// 400 x 560 points from the bottom left of a page of the given size (at least A5).
inline Document MakeDocument(double pageWidthPt, double pageHeightPt) {
    Document doc;
    std::ostringstream ps;
    ps << "%!PS-Adobe-3.0\n%%Pages: 2\n<</PageSize[" << pageWidthPt << " " << pageHeightPt << "]>>setpagedevice\n";
    std::vector<Region> first;
    const auto rect = [&](const std::string &colour, Box b) {
        ps << colour << " " << Fixed(b.x) << " " << Fixed(b.y) << " " << Fixed(b.w) << " " << Fixed(b.h) << " rectfill\n";
    };
    ps << "%%Page: 1 1\n";
    struct Patch {
        const char *name;
        double r, g, b;
    };
    const Patch patches[] = {
        {"cyan", 0, 1, 1},          {"magenta", 1, 0, 1},      {"yellow", 1, 1, 0},       {"red", 1, 0, 0},
        {"green", 0, 1, 0},         {"blue", 0, 0, 1},         {"black", 0, 0, 0},        {"grey 25", 0.75, 0.75, 0.75},
        {"grey 50", 0.5, 0.5, 0.5}, {"grey 75", 0.25, 0.25, 0.25}, {"skin", 0.92, 0.72, 0.6}, {"dark red", 0.45, 0.05, 0.05},
        {"navy", 0.1, 0.1, 0.35},   {"light yellow", 1, 1, 0.8}, {"light cyan", 0.85, 1, 1}, {"olive", 0.5, 0.5, 0.1},
        // Deep colours whose separation asks for more ink than any media takes.
        {"deep violet", 0.1, 0, 0.3}, {"deep green", 0, 0.25, 0.05}, {"deep brown", 0.2, 0.05, 0}, {"blue black", 0, 0, 0.05},
    };
    for (std::size_t i = 0; i < std::size(patches); ++i) {
        const Box b{20 + 48.0 * static_cast<double>(i % 8), 520 - 48.0 * static_cast<double>(i / 8), 40, 40};
        rect(Fixed(patches[i].r) + " " + Fixed(patches[i].g) + " " + Fixed(patches[i].b) + " setrgbcolor", b);
        std::array<std::uint8_t, kInks> ink{};
        render::InkSeparation().Pixel(static_cast<std::uint8_t>(std::lround(patches[i].r * 255)),
                                      static_cast<std::uint8_t>(std::lround(patches[i].g * 255)),
                                      static_cast<std::uint8_t>(std::lround(patches[i].b * 255)), ink.data());
        first.push_back({patches[i].name, b, false, -1, (ink[0] + ink[1] + ink[2] + ink[3]) / 255.0});
    }
    // Three ramps of 32 steps: grey by setgray, grey by RGB, and a dark red one.
    for (int ramp = 0; ramp < 3; ++ramp) {
        for (int step = 0; step < 32; ++step) {
            const double t = step / 31.0;
            const Box b{20 + 11.5 * step, 360 - 70.0 * ramp, 11.5, 50};
            std::string colour;
            if (ramp == 0) colour = Fixed(1 - t) + " setgray";
            else if (ramp == 1) colour = Fixed(1 - t) + " " + Fixed(1 - t) + " " + Fixed(1 - t) + " setrgbcolor";
            else colour = Fixed(0.7 - 0.6 * t) + " " + Fixed(0.1 * (1 - t)) + " " + Fixed(0.1 * (1 - t)) + " setrgbcolor";
            rect(colour, b);
            const char *names[] = {"grey ramp", "RGB grey ramp", "dark red ramp"};
            first.push_back({std::string(names[ramp]) + " step " + std::to_string(step), b, false, ramp == 0 ? step : -1});
        }
    }
    ps << "/Helvetica findfont 14 scalefont setfont 0 setgray 20 140 moveto (Print quality: patches and ramps) show\n"
       << "showpage\n";
    doc.pages.push_back(first);

    // The photograph: a smooth scene of 200 x 150 samples, interpolated over 360 x 270 points.
    constexpr int kW = 200, kH = 150;
    ps << "%%Page: 2 2\n20 250 translate 360 270 scale\n"
       << "<</ImageType 1/Width " << kW << "/Height " << kH << "/BitsPerComponent 8/Decode[0 1 0 1 0 1]/Interpolate true"
       << "/ImageMatrix[" << kW << " 0 0 -" << kH << " 0 " << kH << "]/DataSource currentfile/ASCIIHexDecode filter>>\n"
       << "/DeviceRGB setcolorspace image\n";
    static const char kHex[] = "0123456789abcdef";
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double u = x / double(kW), v = y / double(kH);
            const double sky = std::clamp(1.0 - v * 1.6, 0.0, 1.0);
            const double hill = 0.5 + 0.15 * std::sin(u * 7.0) > v ? 0.0 : 1.0;
            double r = 0.35 + 0.5 * sky * (1 - hill) + 0.25 * hill * (0.5 + 0.5 * std::sin(u * 13 + v * 5));
            double g = 0.45 + 0.4 * sky * (1 - hill) + 0.45 * hill * (0.6 + 0.4 * std::cos(u * 9));
            double b = 0.85 * sky * (1 - hill) + 0.15 * hill + 0.1;
            const double sun = std::exp(-((u - 0.7) * (u - 0.7) + (v - 0.25) * (v - 0.25)) * 60);
            r += (1 - r) * sun, g += (0.9 - g) * sun, b += (0.4 - b) * sun;
            for (double c : {r, g, b}) {
                const int byte = static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
                ps << kHex[byte >> 4] << kHex[byte & 15];
            }
        }
        ps << "\n";
    }
    ps << ">\nshowpage\n%%EOF\n";
    doc.pages.push_back({{"photograph", {20, 250, 360, 270}, true}});
    doc.postscript = ps.str();
    return doc;
}

// One page plane of 8-bit values.
struct Plane {
    int width = 0, height = 0;
    std::vector<std::uint8_t> data;
    std::uint8_t At(int x, int y) const { return data[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

inline Plane ReadLevels(const fs::path &path, int &maxLevel) {
    Plane plane;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic >> plane.width >> plane.height >> maxLevel;
    in.get();
    plane.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return plane;
}

// The Gaussian-filtered values (0..1) of a plane over a window, separably, each value divided by
// scale first; the window's edges see the plane's own values beyond them.
inline std::vector<float> Filtered(const Plane &plane, float scale, int x0, int y0, int w, int h, double sigma) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += kernel[i + radius] = static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
    for (float &k : kernel) k /= sum;
    const auto clampX = [&](int x) { return std::clamp(x, 0, plane.width - 1); };
    const auto clampY = [&](int y) { return std::clamp(y, 0, plane.height - 1); };
    // Rows of the window widened by the radius, filtered across.
    const int rows = h + 2 * radius;
    std::vector<float> across(std::size_t(rows) * w);
    for (int r = 0; r < rows; ++r) {
        const int y = clampY(y0 - radius + r);
        for (int x = 0; x < w; ++x) {
            float v = 0;
            for (int i = -radius; i <= radius; ++i) v += kernel[i + radius] * plane.At(clampX(x0 + x + i), y);
            across[std::size_t(r) * w + x] = v / scale;
        }
    }
    std::vector<float> out(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v = 0;
            for (int i = 0; i <= 2 * radius; ++i) v += kernel[i] * across[std::size_t(y + i) * w + x];
            out[std::size_t(y) * w + x] = v;
        }
    return out;
}

// How a page was printed, as the measures need it.
struct PageCheck {
    int resolution = 300;
    double pageHeightPt = 595;  // the regions' boxes are measured from the bottom of the page
    std::int16_t media = 0;
    bool grey = false;          // printed in black alone
};

// The levels of every ink of page `page` (from 1) in a --dump-levels folder.
inline bool ReadPrint(const fs::path &levels, int page, std::array<Plane, kInks> &print, std::array<int, kInks> &maxLevel) {
    for (int i = 0; i < kInks; ++i) {
        print[i] = ReadLevels(levels / ("page" + std::to_string(page) + "-" + kPlaneOfInk[i] + ".pgm"), maxLevel[i]);
        if (print[i].data.size() != static_cast<std::size_t>(print[i].width) * static_cast<std::size_t>(print[i].height) || print[i].data.empty())
            return false;
    }
    return true;
}

// Compares every region of a printed page with the reference coverage of the paper (the same size
// as the print); failures are reported through the test. Returns the worst tone error of every ink.
inline std::string CheckPage(const std::array<Plane, kInks> &print, const std::array<int, kInks> &maxLevel,
                             const std::array<Plane, kInks> &reference, const std::vector<Region> &regions, const PageCheck &check) {
    std::ostringstream report;
    const double sigma = check.resolution == 600 ? 4 : 2;
    const int erode = static_cast<int>(std::ceil(3 * sigma));
    std::array<double, kInks> worst{};
    const double inkLimit = render::InkSeparation(render::InkLimitPercent(check.media)).InkLimit() / 255.0;
    std::array<std::vector<double>, kInks> greySteps;
    for (const Region &region : regions) {
        double total = 0;  // the print's ink over the region, all four inks
        // The region in dots on the paper, less the filter's reach at its edges.
        const int x0 = static_cast<int>(std::ceil(region.box.x * check.resolution / 72)) + erode;
        const int y0 = static_cast<int>(std::ceil((check.pageHeightPt - region.box.y - region.box.h) * check.resolution / 72)) + erode;
        const int w = static_cast<int>(std::floor(region.box.w * check.resolution / 72)) - 2 * erode;
        const int h = static_cast<int>(std::floor(region.box.h * check.resolution / 72)) - 2 * erode;
        if (w <= 0 || h <= 0) {
            ADD_FAILURE() << region.name << " is too small to measure";
            continue;
        }
        for (int i = 0; i < kInks; ++i) {
            const auto printed = Filtered(print[i], static_cast<float>(std::max(maxLevel[i], 1)), x0, y0, w, h, sigma);
            const auto wanted = Filtered(reference[i], 255.0f, x0, y0, w, h, sigma);
            double error = 0, mean = 0;
            for (std::size_t k = 0; k < printed.size(); ++k) error += std::abs(printed[k] - wanted[k]), mean += printed[k];
            error /= static_cast<double>(printed.size());
            mean /= static_cast<double>(printed.size());
            worst[i] = std::max(worst[i], error);
            EXPECT_LE(error, region.photo ? kPhotoLimit : kPatchLimit)
                << region.name << ", ink " << kInkLetters[i] << ", levels 0-" << maxLevel[i];
            if (region.greyStep >= 0) greySteps[i].push_back(mean);
            total += mean;
        }
        // The media's ink limit holds for every colour, those that ask for more above all.
        EXPECT_LE(total, inkLimit + 0.01) << region.name;
        if (region.unlimitedInk > inkLimit + 0.05 && !check.grey) {
            EXPECT_GT(total, inkLimit - 0.05) << region.name << " asks for " << region.unlimitedInk << " and prints at the limit";
        }
    }
    for (int i = 1; i < kInks && check.grey; ++i)
        EXPECT_EQ(std::count_if(print[i].data.begin(), print[i].data.end(), [](std::uint8_t v) { return v != 0; }), 0)
            << "the grey choice inks " << kInkLetters[i];
    report << " worst tone error K " << worst[0] << " C " << worst[1] << " M " << worst[2] << " Y " << worst[3] << "\n";
    if (greySteps[0].empty()) return report.str();
    // The grey ramp: 32 distinct steps, each darker than the one before in the compositing model
    // (paper times 1 - coverage per ink, on each of the three channels), its colour inks in balance.
    // Ink is not what rises: the lightest steps print in C, M and Y alone and black in K alone.
    if (greySteps[0].size() != 32u) {
        ADD_FAILURE() << "the grey ramp has " << greySteps[0].size() << " steps";
        return report.str();
    }
    double previous = -1;
    for (std::size_t s = 0; s < 32; ++s) {
        double darkness = 3;
        for (int i = 1; i < kInks; ++i) darkness -= (1 - greySteps[0][s]) * (1 - greySteps[static_cast<std::size_t>(i)][s]);
        EXPECT_GT(darkness, previous + 1e-3) << "grey step " << s;
        previous = darkness;
        const double c = greySteps[1][s], m = greySteps[2][s], y = greySteps[3][s];
        EXPECT_LE(std::max({c, m, y}) - std::min({c, m, y}), kGreyBalanceLimit) << "grey step " << s << ": C " << c << " M " << m << " Y " << y;
    }
    return report.str();
}

}  // namespace quality
