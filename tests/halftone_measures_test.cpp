// The halftone measures on patterns whose answers are known: flat pictures, checkerboards, sines
// and stripes of known frequency, white noise, tints with their first dots on a known row, and the
// paper model's colour under known inks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "halftone_measures.h"
#include "paper_model.h"

namespace {

using measures::Picture;

constexpr double kPi = 3.14159265358979323846;

Picture Pattern(int w, int h, const std::function<double(int, int)> &value) {
    Picture picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.At(x, y) = value(x, y);
    return picture;
}

// A fixed pseudo-random binary pattern of about half coverage: white noise.
double Noise(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    h *= 0x297A2D39u;
    h ^= h >> 16;
    return (h >> 7) & 1;
}

TEST(HalftoneMeasures, LowPassKeepsFlatPicturesFlatToTheirEdges) {
    for (double sigma : {1.0, 2.0, 4.0}) {
        const Picture out = measures::LowPass(Picture(37, 21, 0.37), sigma);
        for (double v : out.values) ASSERT_NEAR(v, 0.37, 1e-12) << "sigma " << sigma;
    }
}

TEST(HalftoneMeasures, LowPassSpreadsAnInteriorDotAsTheGaussian) {
    for (double sigma : {1.0, 2.0, 4.0}) {
        Picture dot(64, 64, 0.0);
        dot.At(32, 32) = 1;
        const Picture out = measures::LowPass(dot, sigma);
        double sum = 0, weights = 0;
        for (double v : out.values) sum += v;
        for (int i = -static_cast<int>(std::ceil(3 * sigma)); i <= std::ceil(3 * sigma); ++i) weights += std::exp(-i * i / (2 * sigma * sigma));
        EXPECT_NEAR(sum, 1.0, 1e-12) << "sigma " << sigma;
        EXPECT_NEAR(out.At(32, 32), 1 / (weights * weights), 1e-12) << "sigma " << sigma;
        // One sigma away the Gaussian has fallen to exp(-1/2) of its peak.
        EXPECT_NEAR(out.At(32 + static_cast<int>(sigma), 32) / out.At(32, 32), std::exp(-0.5), 1e-12);
        EXPECT_EQ(out.At(32 + static_cast<int>(std::ceil(3 * sigma)) + 1, 32), 0.0);
    }
}

struct SpectrumCase {
    std::string name;
    std::function<double(int, int)> value;
    double lowFrequencyShare;
    double lowPassedRms;  // after a low-pass of sigma 4, at most
};

TEST(HalftoneMeasures, LowFrequencyShareAndGraininessOfKnownPatterns) {
    const double a = 0.2;
    const std::vector<SpectrumCase> cases = {
        {"flat grey", [](int, int) { return 0.5; }, 0, 1e-12},
        {"checkerboard", [](int x, int y) { return (x + y) % 2; }, 0, 1e-3},
        {"vertical stripes two on two off", [](int x, int) { return x % 4 < 2; }, 0, 1e-2},
        // Period 32: 0.031 cycles per pixel, well below the cut-off; it passes the low-pass too.
        {"slow sine", [a](int x, int) { return 0.5 + a * std::sin(2 * kPi * x / 32); }, 1, 1},
        {"sine at 0.25 cycles per pixel", [a](int, int y) { return 0.5 + a * std::sin(2 * kPi * y / 4); }, 0, 1e-2},
        {"equal power above and below",
         [a](int x, int y) { return 0.5 + a * std::sin(2 * kPi * x / 32) + a * std::cos(2 * kPi * y / 4); }, 0.5, 1},
    };
    for (const SpectrumCase &c : cases) {
        const Picture picture = Pattern(64, 64, c.value);
        EXPECT_NEAR(measures::LowFrequencyShare(picture, 0.164), c.lowFrequencyShare, 1e-9) << c.name;
        // Away from the edges, where a low-pass sees the pattern whole.
        const Picture inside = measures::Window(measures::LowPass(picture, 4), 16, 16, 32, 32);
        EXPECT_LE(measures::Rms(inside), c.lowPassedRms) << c.name;
    }
    // The slow sine keeps nearly all its amplitude through the low-pass: RMS a / sqrt(2) less the
    // Gaussian's attenuation at 1/32 cycles per pixel.
    const Picture sine = Pattern(64, 64, cases[3].value);
    const double kept = std::exp(-2 * kPi * kPi * 16.0 / (32.0 * 32.0));
    EXPECT_NEAR(measures::Rms(measures::Window(measures::LowPass(sine, 4), 16, 16, 32, 32)), a / std::sqrt(2) * kept, 2e-3);
}

TEST(HalftoneMeasures, LowFrequencyShareWantsPowerOfTwoSides) {
    EXPECT_TRUE(std::isnan(measures::LowFrequencyShare(Picture(48, 64, 0.5), 0.164)));
}

struct AnisotropyCase {
    std::string name;
    std::function<double(int, int)> value;
    double least, most;  // dB
};

TEST(HalftoneMeasures, AnisotropyOfStripesNoiseAndFlatPictures) {
    // White noise over 16 tiles: the estimate's own spread, -10 log10(16) = -12 dB.
    const std::vector<AnisotropyCase> cases = {
        {"white noise", Noise, -13.5, -10.5},
        {"vertical stripes", [](int x, int) { return x % 4 < 2; }, 10, 100},
        {"horizontal stripes of period 3", [](int, int y) { return y % 3 == 0; }, 10, 100},
        // Each column one random value: all the power on the horizontal axis of the spectrum.
        {"noise in columns", [](int x, int) { return Noise(x, 0); }, 10, 100},
    };
    for (const AnisotropyCase &c : cases) {
        const double db = measures::AnisotropyDb(Pattern(256, 256, c.value), 64, 0.1, 0.4);
        EXPECT_GE(db, c.least) << c.name;
        EXPECT_LE(db, c.most) << c.name;
    }
    EXPECT_TRUE(std::isnan(measures::AnisotropyDb(Picture(256, 256, 0.5), 64, 0.1, 0.4)));
    // A checkerboard has no power in the middle band to measure.
    EXPECT_TRUE(std::isnan(measures::AnisotropyDb(Pattern(256, 256, [](int x, int y) { return (x + y) % 2; }), 64, 0.1, 0.4)));
}

struct StartCase {
    std::string name;
    std::vector<std::pair<int, int>> dots;  // column, row
    int firstRow;
};

TEST(HalftoneMeasures, FirstInkedRowOfTints) {
    constexpr int kWidth = 16, kHeight = 12;
    const std::vector<StartCase> cases = {
        {"blank", {}, -1},
        {"first dots on row 5", {{3, 5}, {11, 5}, {7, 9}}, 5},
        {"a dot in the last column of row 5 before the rest", {{15, 5}, {0, 8}}, 5},
        {"a dot on the top row", {{9, 0}, {2, 4}}, 0},
        {"only the last pixel", {{15, 11}}, 11},
    };
    for (const StartCase &c : cases) {
        std::vector<std::uint8_t> levels(kWidth * kHeight, 0);
        for (auto [x, y] : c.dots) levels[static_cast<std::size_t>(y * kWidth + x)] = 2;
        EXPECT_EQ(measures::FirstInkedRow(levels, kWidth), c.firstRow) << c.name;
    }
}

struct ColourCase {
    std::string name;
    double dr, dg, db;  // each channel alternates by +-d about 0.5
    double luminance, chroma;
};

TEST(HalftoneMeasures, LuminanceAndChromaNoiseOfColourPictures) {
    const double d = 0.1;
    const std::vector<ColourCase> cases = {
        {"flat grey", 0, 0, 0, 0, 0},
        {"neutral noise", d, d, d, d, 0},
        {"red alone", d, 0, 0, 0.2126 * d, d / std::sqrt(2)},
        {"green alone", 0, d, 0, 0.7152 * d, d},
        {"blue alone", 0, 0, d, 0.0722 * d, d / std::sqrt(2)},
        {"red against green", d, -d, 0, (0.2126 - 0.7152) * -d, std::sqrt((4 * d * d + d * d) / 2)},
    };
    for (const ColourCase &c : cases) {
        const auto channel = [](double amount) {
            return Pattern(8, 8, [amount](int x, int y) { return 0.5 + ((x + y) % 2 ? amount : -amount); });
        };
        const measures::ColourNoise noise = measures::ColourNoiseOf(channel(c.dr), channel(c.dg), channel(c.db));
        EXPECT_NEAR(noise.luminance, std::abs(c.luminance), 1e-12) << c.name;
        EXPECT_NEAR(noise.chroma, c.chroma, 1e-12) << c.name;
    }
}

struct PaperCase {
    double k, c, m, y;
    tools::PaperColour paper;
};

TEST(HalftoneMeasures, PaperUnderKnownInks) {
    const std::vector<PaperCase> cases = {
        {0, 0, 0, 0, {1, 1, 1}},         {0, 1, 0, 0, {0, 1, 1}},       {0, 0, 1, 0, {1, 0, 1}},
        {0, 0, 0, 1, {1, 1, 0}},         {1, 0, 0, 0, {0, 0, 0}},       {0.5, 0.5, 0, 0, {0.25, 0.5, 0.5}},
        {0.25, 0.2, 0.4, 0.6, {0.6, 0.45, 0.3}},
    };
    for (const PaperCase &c : cases) {
        const tools::PaperColour paper = tools::PaperUnderInks(c.k, c.c, c.m, c.y);
        EXPECT_NEAR(paper.r, c.paper.r, 1e-12) << c.k << " " << c.c << " " << c.m << " " << c.y;
        EXPECT_NEAR(paper.g, c.paper.g, 1e-12);
        EXPECT_NEAR(paper.b, c.paper.b, 1e-12);
    }
}

struct LevelsCase {
    std::int16_t quality, extraLevels;  // choose the colour inks' format from the mode table
    std::uint8_t level;    // of C
    double red;            // the paper under it
};

TEST(HalftoneMeasures, PaperOfLevelsTakesEachFormatsHighestLevelAsFullInk) {
    const std::vector<LevelsCase> cases = {
        {15, 0, 1, 0},       // 1 bit
        {5, 1, 1, 2.0 / 3},  // 2 bits: 0 to 3
        {5, 1, 3, 0},
        {10, 1, 1, 0.5},     // ternary: 0 to 2
        {0, 1, 2, 2.0 / 3},  // dark and light split: 0 to 6
        {0, 1, 6, 0},
    };
    for (const LevelsCase &c : cases) {
        const render::JobFormats formats = render::FormatsForJob(c.quality, 0, c.extraLevels);
        const tools::PaperColour paper = tools::PaperOfLevels(formats, 0, 0, 0, c.level);
        EXPECT_NEAR(paper.r, c.red, 1e-12) << "quality " << c.quality << ", level " << int(c.level);
        EXPECT_EQ(paper.g, 1.0);
        EXPECT_EQ(paper.b, 1.0);
        // K at its highest level blacks out the paper whatever the colour inks do.
        const tools::PaperColour black = tools::PaperOfLevels(formats, 1, 0, 0, c.level);
        EXPECT_EQ(black.r + black.g + black.b, 0.0);
    }
}

}  // namespace
