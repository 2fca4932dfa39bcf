// The rendering library: colour separation against its rules over the whole RGB cube, error
// diffusion whose local mean follows the input at every level of every plane format, and the
// plane lines that hosts hand to the output library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "error_diffusion.h"
#include "ink_curves.h"
#include "ink_separation.h"
#include "plane_lines.h"
#include "reference/reference_diffusion.h"

namespace {

using render::kInkC;
using render::kInkK;
using render::kInkM;
using render::kInks;
using render::kInkY;

std::array<std::uint8_t, kInks> Separate(const render::InkSeparation &separation, int r, int g, int b) {
    std::array<std::uint8_t, kInks> ink{};
    separation.Pixel(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), ink.data());
    return ink;
}

int Total(const std::array<std::uint8_t, kInks> &ink) { return ink[0] + ink[1] + ink[2] + ink[3]; }

// Every colour of the cube, under every media's limit: never above the limit, and below it the inks
// give the colour back in the compositing model (paper times 1 - coverage per ink).
TEST(InkSeparation, EveryColourStaysWithinTheLimitAndComposesBack) {
    for (const int percent : {render::InkLimitPercent(0), render::InkLimitPercent(29), 400}) {
        const render::InkSeparation separation(percent);
        int worst = 0;
        for (int r = 0; r < 256; r += 3)
            for (int g = 0; g < 256; g += 3)
                for (int b = 0; b < 256; b += 3) {
                    const auto ink = Separate(separation, r, g, b);
                    ASSERT_LE(Total(ink), separation.InkLimit()) << r << " " << g << " " << b;
                    if (Total(ink) >= separation.InkLimit() - 3 || ink[kInkK] > 250) continue;
                    const double white = 1 - ink[kInkK] / 255.0;
                    const int channel[3] = {r, g, b};
                    const int colourInk[3] = {kInkC, kInkM, kInkY};
                    for (int i = 0; i < 3; ++i) {
                        const double back = 255 * white * (1 - ink[static_cast<std::size_t>(colourInk[i])] / 255.0);
                        worst = std::max(worst, static_cast<int>(std::lround(std::abs(back - channel[i]))));
                    }
                }
        EXPECT_LE(worst, 2) << "limit " << percent << " %";
    }
}

// What the inks of a pixel leave of the paper on each channel, in the compositing model (paper
// times 1 - coverage per ink), and how dark the three channels are together.
std::array<double, 3> Composite(const std::array<std::uint8_t, kInks> &ink) {
    const double white = 255 * (1 - ink[kInkK] / 255.0);
    return {white * (1 - ink[kInkC] / 255.0), white * (1 - ink[kInkM] / 255.0), white * (1 - ink[kInkY] / 255.0)};
}
double Darkness(const std::array<std::uint8_t, kInks> &ink) {
    const auto channel = Composite(ink);
    return 3 * 255 - channel[0] - channel[1] - channel[2];
}

const int kEveryLimit[] = {260, 280, 300, 400};

// A neutral grey stays neutral, and every one of its 256 levels prints darker than the one before
// under every limit; no grey takes so much ink that the limit changes it, so it composes back
// within half a level.
TEST(InkSeparation, GreyRampIsNeutralAndRising) {
    for (const int percent : kEveryLimit) {
        const render::InkSeparation separation(percent);
        double previous = -1;
        for (int v = 255; v >= 0; --v) {
            const auto ink = Separate(separation, v, v, v);
            EXPECT_EQ(ink[kInkC], ink[kInkM]) << v;
            EXPECT_EQ(ink[kInkC], ink[kInkY]) << v;
            EXPECT_GT(Darkness(ink), previous) << "grey " << v << ", limit " << percent << " %";
            previous = Darkness(ink);
            EXPECT_LE(std::abs(Composite(ink)[0] - v), 0.5) << "grey " << v << ", limit " << percent << " %";
        }
    }
    // Light greys print in colour inks, dark ones mostly in black.
    const render::InkSeparation separation;
    EXPECT_LE(Separate(separation, 230, 230, 230)[kInkK], 3);
    EXPECT_GT(Separate(separation, 230, 230, 230)[kInkC], 20);
    EXPECT_EQ(Separate(separation, 0, 0, 0)[kInkK], 255);
}

// Every ramp from white through a colour and from a colour to black, in the six colours of the
// cube's corners and in grey: each of its 256 steps prints darker than the one before, under every
// limit, the limited dark colours included.
TEST(InkSeparation, EveryRampToWhiteAndToBlackDarkensAtEveryStep) {
    struct Corner {
        const char *name;
        int rgb[3];
    };
    const Corner corners[] = {{"red", {255, 0, 0}},  {"green", {0, 255, 0}},   {"blue", {0, 0, 255}},  {"cyan", {0, 255, 255}},
                              {"magenta", {255, 0, 255}}, {"yellow", {255, 255, 0}}, {"grey", {128, 128, 128}}};
    for (const int percent : kEveryLimit) {
        const render::InkSeparation separation(percent);
        for (const Corner &corner : corners) {
            // From white to the colour, then on from the colour to black: one ramp of 511 steps.
            double previous = -1;
            std::array<int, 3> before{-1, -1, -1};
            for (int step = 0; step <= 510; ++step) {
                std::array<int, 3> rgb;
                for (int i = 0; i < 3; ++i) {
                    const int c = corner.rgb[i];
                    rgb[static_cast<std::size_t>(i)] = step <= 255 ? 255 - ((255 - c) * step + 127) / 255 : (c * (510 - step) + 127) / 255;
                }
                const auto ink = Separate(separation, rgb[0], rgb[1], rgb[2]);
                ASSERT_LE(Total(ink), separation.InkLimit()) << corner.name << " step " << step;
                if (rgb == before) continue;  // the step repeats the colour before
                before = rgb;
                EXPECT_GT(Darkness(ink), previous) << corner.name << " step " << step << " (" << rgb[0] << ", " << rgb[1]
                                                   << ", " << rgb[2] << "), limit " << percent << " %";
                previous = Darkness(ink);
            }
        }
    }
}

// No black in tones lighter than a 40 % grey: not in any colour of the cube whose darkest-channel
// grey lies there, so not in skin, sky or pale tints; from there K comes in gently, with no corner.
TEST(InkSeparation, NoBlackInLightTonesAndNoCornerWhereItStarts) {
    const render::InkSeparation separation(render::InkLimitPercent(0));
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b)
                if (std::max({r, g, b}) >= 153) {
                    ASSERT_EQ(Separate(separation, r, g, b)[kInkK], 0) << r << " " << g << " " << b;
                }
    struct Light {
        const char *name;
        int rgb[3];
    };
    const Light lights[] = {{"light skin", {241, 194, 167}}, {"medium skin", {198, 134, 103}}, {"dark skin", {160, 105, 80}},
                            {"pale sky", {200, 225, 250}},   {"sky", {120, 170, 230}},        {"40 % grey", {153, 153, 153}},
                            {"20 % grey", {204, 204, 204}},  {"pastel", {230, 210, 240}}};
    for (const Light &light : lights) {
        const auto ink = Separate(separation, light.rgb[0], light.rgb[1], light.rgb[2]);
        EXPECT_EQ(ink[kInkK], 0) << light.name;
        EXPECT_GT(ink[kInkC] + ink[kInkM] + ink[kInkY], 0) << light.name;
    }
    // Along the grey ramp K rises from the first level darker than 40 % grey to 255, and its rise
    // over 8 levels changes gently from one 8 levels to the next: a corner (K's slope jumping)
    // would show as a band.
    EXPECT_GT(Separate(separation, 140, 140, 140)[kInkK], 0);
    int previousRise = 0;
    for (int v = 152; v >= 8; v -= 8) {
        const int rise = Separate(separation, v - 8, v - 8, v - 8)[kInkK] - Separate(separation, v, v, v)[kInkK];
        EXPECT_GE(rise, 0) << v;
        EXPECT_LE(std::abs(rise - previousRise), 4) << "grey " << v;
        previousRise = rise;
    }
}

// Black and the grey levels next to it, the black of text and rules, print in K alone, and they
// are the only colours that do; every other dark colour is a rich black. Grey input prints in K.
TEST(InkSeparation, OnlyTextBlackPrintsInBlackAlone) {
    struct Case {
        int rgb[3];
        int black;  // -1: not in K alone
    };
    const Case cases[] = {{{0, 0, 0}, 255}, {{1, 1, 1}, 254}, {{3, 3, 3}, 252}, {{4, 4, 4}, -1},
                          {{0, 0, 1}, -1},  {{1, 0, 0}, -1},  {{2, 3, 2}, -1},  {{40, 40, 40}, -1}};
    for (const int percent : kEveryLimit) {
        const render::InkSeparation separation(percent);
        for (const Case &c : cases) {
            const auto ink = Separate(separation, c.rgb[0], c.rgb[1], c.rgb[2]);
            const bool blackAlone = ink[kInkC] == 0 && ink[kInkM] == 0 && ink[kInkY] == 0;
            EXPECT_EQ(blackAlone, c.black >= 0) << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2] << ", limit " << percent;
            if (c.black >= 0) {
                EXPECT_EQ(ink[kInkK], c.black) << c.rgb[0];
            }
        }
        for (int r = 0; r < 256; ++r)
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; ++b) {
                    const auto ink = Separate(separation, r, g, b);
                    if (ink[kInkK] > 0 && ink[kInkC] + ink[kInkM] + ink[kInkY] == 0) {
                        ASSERT_TRUE(r == g && g == b && r <= 3) << r << " " << g << " " << b << ", limit " << percent;
                    }
                }
        std::vector<std::uint8_t> kcmy(4, 0xAA);
        separation.GreyLine(std::vector<std::uint8_t>{0}, kcmy);
        EXPECT_EQ(kcmy, (std::vector<std::uint8_t>{255, 0, 0, 0}));
    }
}

// The darkest colours keep within every limit, and a dark colour that can be printed exactly
// within it is: what would pass the limit goes into K, not lost from the colour.
TEST(InkSeparation, DarkestColoursKeepTheLimitAndTheirColour) {
    struct Case {
        int rgb[3];
        bool exact;  // within the least limit, 260 %
    };
    const Case cases[] = {{{100, 10, 10}, true}, {{10, 100, 10}, true}, {{20, 20, 60}, true}, {{30, 10, 0}, true},
                          {{10, 10, 10}, true}, {{0, 0, 1}, false},  {{2, 0, 0}, false},   {{0, 0, 12}, false}};
    for (const int percent : kEveryLimit) {
        const render::InkSeparation separation(percent);
        for (int r = 0; r < 48; ++r)
            for (int g = 0; g < 48; ++g)
                for (int b = 0; b < 48; ++b) ASSERT_LE(Total(Separate(separation, r, g, b)), separation.InkLimit()) << r << " " << g << " " << b;
        for (const Case &c : cases) {
            if (!c.exact) continue;
            const auto ink = Separate(separation, c.rgb[0], c.rgb[1], c.rgb[2]);
            const auto channel = Composite(ink);
            for (int i = 0; i < 3; ++i) EXPECT_LE(std::abs(channel[static_cast<std::size_t>(i)] - c.rgb[i]), 1.0) << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2] << ", limit " << percent;
        }
    }
    // A colour that cannot be printed exactly within the plain-paper limit takes all of it.
    const render::InkSeparation plain(render::InkLimitPercent(0));
    for (const Case &c : cases)
        if (!c.exact) {
            EXPECT_GE(Total(Separate(plain, c.rgb[0], c.rgb[1], c.rgb[2])), plain.InkLimit() - 3) << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2];
        }
}

TEST(InkSeparation, ToneCurvesAndGreyInput) {
    render::ToneCurves curves = render::ToneCurves::Identity();
    for (int i = 0; i < 256; ++i) curves.ink[kInkM][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i / 2);
    const render::InkSeparation plain, halfMagenta(400, curves);
    const auto before = Separate(plain, 40, 90, 200), after = Separate(halfMagenta, 40, 90, 200);
    EXPECT_EQ(after[kInkM], before[kInkM] / 2);
    EXPECT_EQ(after[kInkC], before[kInkC]);

    const std::vector<std::uint8_t> grey = {255, 128, 0};
    std::vector<std::uint8_t> kcmy(12, 0xAA);
    plain.GreyLine(grey, kcmy);
    EXPECT_EQ(kcmy, (std::vector<std::uint8_t>{0, 0, 0, 0, 127, 0, 0, 0, 255, 0, 0, 0}));
}

using Levels = std::array<std::vector<std::uint8_t>, kInks>;  // one line's levels, ink by ink

// The depth a host packs an ink of the given highest level at.
render::InkDepth DepthOf(int maxLevel) { return {maxLevel, maxLevel == 1 ? 1 : maxLevel <= 3 ? 2 : 4}; }

// Halftones the lines of a page (rows of width x 4 coverage bytes) in groups, as the hosts do, and
// reads every line's levels back out of the packed bytes.
std::vector<Levels> HalftonePage(render::ErrorDiffusion &diffusion, std::span<const std::uint8_t> page, int height,
                                 const std::array<render::InkDepth, kInks> &inks) {
    const auto row = static_cast<std::size_t>(diffusion.Width()) * kInks;
    std::vector<Levels> lines;
    for (int first = 0; first < height; first += render::kDiffusionLines) {
        std::vector<const std::uint8_t *> rows;
        for (int y = first; y < std::min(height, first + render::kDiffusionLines); ++y)
            rows.push_back(page.data() + static_cast<std::size_t>(y) * row);
        diffusion.Halftone(rows);
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            Levels &levels = lines.emplace_back();
            for (int ink = 0; ink < kInks; ++ink) {
                auto &out = levels[static_cast<std::size_t>(ink)];
                out.assign(static_cast<std::size_t>(diffusion.Width()), 0xFF);
                render::UnpackPlain(diffusion.Packed(i, ink), inks[static_cast<std::size_t>(ink)].bitsPerPixel, out);
                EXPECT_EQ(diffusion.Inked(i, ink), std::any_of(out.begin(), out.end(), [](int v) { return v != 0; }))
                    << "line " << first + i << ", ink " << ink;
            }
        }
    }
    return lines;
}

// A line separates as its pixels do one by one, whether its colours repeat from pixel to pixel
// (runs of equal pixels, where the separation reuses the inks of the pixel before) or not.
TEST(InkSeparation, LineSeparatesAsItsPixels) {
    const render::InkSeparation separation(render::InkLimitPercent(0));
    std::uint32_t random = 77;
    const auto next = [&] {
        random = random * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(random >> 24);
    };
    for (const int run : {1, 2, 4, 7}) {
        constexpr int kPixels = 1000;
        std::vector<std::uint8_t> rgb;
        while (rgb.size() < 3 * kPixels) {
            const std::uint8_t colour[3] = {next(), next(), next()};
            for (int i = 0; i < run && rgb.size() < 3 * kPixels; ++i) rgb.insert(rgb.end(), colour, colour + 3);
        }
        std::vector<std::uint8_t> line(kPixels * kInks, 0xAA), pixels(kPixels * kInks);
        separation.RgbLine(rgb, line);
        for (int i = 0; i < kPixels; ++i)
            separation.Pixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], pixels.data() + static_cast<std::size_t>(i) * kInks);
        EXPECT_EQ(line, pixels) << "runs of " << run;
    }
}

// A flat patch of every coverage at every plane format: the mean level over the patch follows the
// input, rises with it, and only the two levels around the input are used where it lies between
// them (no posterisation, and no stray dots of far levels).
TEST(ErrorDiffusion, LocalMeanFollowsTheInputAtEveryLevel) {
    constexpr int kWidth = 96, kHeight = 96;
    for (const int maxLevel : {1, 2, 3, 6}) {
        const std::array<render::InkDepth, kInks> inks = {DepthOf(maxLevel), DepthOf(maxLevel), DepthOf(maxLevel), DepthOf(maxLevel)};
        double previous = -1;
        for (int coverage = 0; coverage < 256; ++coverage) {
            render::ErrorDiffusion diffusion(kWidth, inks);
            const std::vector<std::uint8_t> page(kWidth * kHeight * kInks, static_cast<std::uint8_t>(coverage));
            long sum = 0;
            const double wanted = coverage * maxLevel / 255.0;
            bool farLevel = false;
            for (const Levels &line : HalftonePage(diffusion, page, kHeight, inks))
                for (const auto &l : line)
                    for (std::uint8_t level : l) {
                        sum += level;
                        farLevel |= level < std::floor(wanted) - 0.01 || level > std::ceil(wanted) + 0.01;
                    }
            const double mean = static_cast<double>(sum) / (kInks * kWidth * kHeight);
            ASSERT_NEAR(mean, wanted, 0.004 * maxLevel + 0.0005) << "coverage " << coverage << ", levels 0-" << maxLevel;
            ASSERT_GE(mean, previous) << "coverage " << coverage << ", levels 0-" << maxLevel;
            EXPECT_FALSE(farLevel) << "coverage " << coverage << ", levels 0-" << maxLevel;
            previous = mean;
        }
    }
}

// The faintest tint still prints: one part in 255 of a 1-bit ink gets its share of dots over an
// area as wide as a page, once the first lines have gathered enough error for a dot, and those
// first lines stay few.
TEST(ErrorDiffusion, FaintestTintGetsItsDots) {
    constexpr int kWidth = 4080, kHeight = 500;
    const std::array<render::InkDepth, kInks> inks = {DepthOf(1), DepthOf(1), DepthOf(1), DepthOf(1)};
    render::ErrorDiffusion diffusion(kWidth, inks);
    const std::vector<std::uint8_t> page(static_cast<std::size_t>(kWidth) * kHeight * kInks, 1);
    long dots = 0, dotsInLowerHalf = 0;
    const std::vector<Levels> lines = HalftonePage(diffusion, page, kHeight, inks);
    for (int y = 0; y < kHeight; ++y) {
        const auto &k = lines[static_cast<std::size_t>(y)][kInkK];
        const long inLine = std::count(k.begin(), k.end(), 1);
        dots += inLine;
        if (y >= kHeight / 2) dotsInLowerHalf += inLine;
    }
    const double expected = kWidth * kHeight / 255.0;  // 8000 dots
    EXPECT_NEAR(dotsInLowerHalf, expected / 2, expected / 2 * 0.03);
    EXPECT_LT(expected - dots, 50 * kWidth / 255.0) << "more than 50 lines without their dots";
}

// Every vector form this processor runs gives the levels of the straightforward rule, line for
// line: on pages of random coverage and of coverage flipping between none and full (the largest
// errors), at widths around the 8-pixel blocks and below a group's lag, with inks of every depth
// side by side, over groups in both directions and a last group cut short.
TEST(ErrorDiffusion, EveryFormGivesTheLevelsOfTheRule) {
    const std::array<int, kInks> maxLevels = {1, 6, 2, 3};
    const std::array<render::InkDepth, kInks> inks = {DepthOf(1), DepthOf(6), DepthOf(2), DepthOf(3)};
    std::uint32_t random = 2024;
    const auto next = [&] {
        random = random * 1664525u + 1013904223u;
        return random >> 24;
    };
    for (const int width : {1, 5, 8, 13, 57, 64, 300, 1001}) {
        for (const bool extremes : {false, true}) {
            constexpr int kHeight = 37;  // four whole groups and five lines
            std::vector<std::uint8_t> page(static_cast<std::size_t>(width) * kHeight * kInks);
            for (auto &value : page) value = static_cast<std::uint8_t>(extremes ? (next() & 1) * 255 : next());
            reference::Diffusion rule(width, maxLevels);
            std::vector<Levels> expected(kHeight);
            for (int y = 0; y < kHeight; ++y) {
                for (auto &levels : expected[static_cast<std::size_t>(y)]) levels.assign(static_cast<std::size_t>(width), 0);
                rule.Line(std::span(page).subspan(static_cast<std::size_t>(y * width) * kInks, static_cast<std::size_t>(width) * kInks),
                          expected[static_cast<std::size_t>(y)]);
            }
            for (const render::DiffusionForm form : render::DiffusionForms()) {
                render::ErrorDiffusion diffusion(width, inks, form);
                const std::vector<Levels> lines = HalftonePage(diffusion, page, kHeight, inks);
                for (int y = 0; y < kHeight; ++y)
                    ASSERT_EQ(lines[static_cast<std::size_t>(y)], expected[static_cast<std::size_t>(y)])
                        << render::DiffusionFormName(form) << ": width " << width << (extremes ? ", none and full" : ", random")
                        << ", line " << y;
            }
        }
    }
}

// An ink's curve changes that ink alone, in every form: with K's curve reversed the other inks,
// whose curves are the identity, halftone to exactly the levels of a diffusion without curves, and
// K to those of the reversed coverage.
TEST(ErrorDiffusion, CurveOfOneInkLeavesTheOthersAsWithoutCurves) {
    constexpr int kWidth = 301, kHeight = 37;
    const std::array<render::InkDepth, kInks> inks = {DepthOf(1), DepthOf(6), DepthOf(2), DepthOf(3)};
    std::uint32_t random = 99;
    std::vector<std::uint8_t> page(static_cast<std::size_t>(kWidth) * kHeight * kInks), reversedK;
    for (auto &value : page) value = static_cast<std::uint8_t>((random = random * 1664525u + 1013904223u) >> 24);
    reversedK = page;
    for (std::size_t i = kInkK; i < reversedK.size(); i += kInks) reversedK[i] = static_cast<std::uint8_t>(255 - reversedK[i]);
    render::InkCurves curves = render::InkCurves::Identity();
    for (int i = 0; i < 256; ++i) curves.ink[kInkK][static_cast<std::size_t>(i)] = static_cast<std::int16_t>(16 * (255 - i));
    for (const render::DiffusionForm form : render::DiffusionForms()) {
        render::ErrorDiffusion plain(kWidth, inks, form), curved(kWidth, inks, form, curves), flipped(kWidth, inks, form);
        const std::vector<Levels> expected = HalftonePage(plain, page, kHeight, inks);
        const std::vector<Levels> expectedK = HalftonePage(flipped, reversedK, kHeight, inks);
        const std::vector<Levels> lines = HalftonePage(curved, page, kHeight, inks);
        for (int y = 0; y < kHeight; ++y)
            for (int ink = 0; ink < kInks; ++ink)
                ASSERT_EQ(lines[static_cast<std::size_t>(y)][static_cast<std::size_t>(ink)],
                          (ink == kInkK ? expectedK : expected)[static_cast<std::size_t>(y)][static_cast<std::size_t>(ink)])
                    << render::DiffusionFormName(form) << ", line " << y << ", ink " << ink;
    }
}

// A curve's sixteenths of a step reach the paper: a flat patch whose curve asks for coverage
// 100.5 (1608 sixteenths) prints between the patches of 100 and 101, halfway, at every depth, in
// both halves of a line (so in both directions of the serpentine).
TEST(ErrorDiffusion, SixteenthsOfAStepReachThePrint) {
    constexpr int kWidth = 2048, kHeight = 256;
    struct Case {
        int coverage;
        std::int16_t entry;
    };
    for (const int maxLevel : {1, 3, 6}) {
        const std::array<render::InkDepth, kInks> inks = {DepthOf(maxLevel), DepthOf(maxLevel), DepthOf(maxLevel), DepthOf(maxLevel)};
        std::array<double, 3> means{};
        const Case cases[] = {{100, 1600}, {100, 1608}, {101, 1616}};
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            render::InkCurves curves = render::InkCurves::Identity();
            for (auto &curve : curves.ink) curve[static_cast<std::size_t>(cases[c].coverage)] = cases[c].entry;
            // 1600 and 1616 are the identity's own entries: those two runs take the vector forms.
            render::ErrorDiffusion diffusion(kWidth, inks, curves);
            const std::vector<std::uint8_t> page(static_cast<std::size_t>(kWidth) * kHeight * kInks,
                                                 static_cast<std::uint8_t>(cases[c].coverage));
            long sum = 0;
            for (const Levels &line : HalftonePage(diffusion, page, kHeight, inks))
                for (const auto &l : line)
                    for (std::uint8_t level : l) sum += level;
            means[c] = static_cast<double>(sum) / (static_cast<double>(kInks) * kWidth * kHeight) / maxLevel;
        }
        const double step = 1 / 255.0;
        EXPECT_NEAR(means[0], 100 * step, step / 8) << "levels 0-" << maxLevel;
        EXPECT_NEAR(means[2], 101 * step, step / 8) << "levels 0-" << maxLevel;
        EXPECT_NEAR(means[1], 100.5 * step, step / 8) << "levels 0-" << maxLevel;
    }
}

// The inks land in their host planes (K, Y, M, C), packed at each plane's depth; a plane without
// ink hands out no bytes, and a line without ink says so.
TEST(PlaneLines, InksLandInTheirPlanesAtTheirDepth) {
    const render::JobFormats formats = {render::PlaneFormat{1, false, false, 1}, render::PlaneFormat{2, false, false, 3},
                                        render::PlaneFormat{2, true, false, 2}, render::PlaneFormat{4, false, true, 6}};
    render::PlaneLines planes(8, formats);
    const auto full = planes.NextCoverage();
    for (int x = 0; x < 8; ++x) {
        full[static_cast<std::size_t>(x) * kInks + kInkK] = 255;
        full[static_cast<std::size_t>(x) * kInks + kInkY] = 255;
        full[static_cast<std::size_t>(x) * kInks + kInkC] = 255;
    }
    const auto blank = planes.NextCoverage();
    std::fill(blank.begin(), blank.end(), 0);
    ASSERT_EQ(planes.Halftone(), 2);
    ASSERT_TRUE(planes.Inked(0));
    EXPECT_EQ(std::vector<std::uint8_t>(planes.Bytes(0, 0).begin(), planes.Bytes(0, 0).end()), (std::vector<std::uint8_t>{0xFF}));
    EXPECT_EQ(std::vector<std::uint8_t>(planes.Bytes(0, 1).begin(), planes.Bytes(0, 1).end()), (std::vector<std::uint8_t>{0xFF, 0xFF}));
    EXPECT_TRUE(planes.Bytes(0, 2).empty()) << "magenta has no ink";
    EXPECT_EQ(std::vector<std::uint8_t>(planes.Bytes(0, 3).begin(), planes.Bytes(0, 3).end()), (std::vector<std::uint8_t>(4, 0x66)));
    EXPECT_EQ(planes.Levels(0, 3), std::vector<std::uint8_t>(8, 6));
    EXPECT_FALSE(planes.Inked(1));
    for (int p = 0; p < modes::kColourPlanes; ++p) EXPECT_TRUE(planes.Bytes(1, p).empty());
}

// A line that repeats the last one's coverage (in its group, or as the first of a group after the
// last of the one before) prints as that coverage put in again.
TEST(PlaneLines, RepeatedCoverageIsTheLastLinesAgain) {
    const render::JobFormats formats = render::FormatsForJob(0, 0, 1);
    constexpr int kWidth = 203, kLines = 21;
    std::vector<std::vector<std::uint8_t>> coverage(kLines, std::vector<std::uint8_t>(kWidth * kInks));
    std::uint32_t random = 5;
    for (int y = 0; y < kLines; ++y) {
        // Lines 3 to 5, 7 to 9 (across the end of the first group) and 16 to 20 repeat the line before.
        const bool repeats = (y >= 3 && y <= 5) || (y >= 8 && y <= 9) || y >= 16;
        if (repeats) {
            coverage[static_cast<std::size_t>(y)] = coverage[static_cast<std::size_t>(y - 1)];
            continue;
        }
        for (auto &value : coverage[static_cast<std::size_t>(y)]) value = static_cast<std::uint8_t>((random = random * 1664525u + 1013904223u) >> 24);
    }
    render::PlaneLines given(kWidth, formats), repeated(kWidth, formats);
    for (int y = 0; y < kLines; ++y) {
        const auto &line = coverage[static_cast<std::size_t>(y)];
        std::copy(line.begin(), line.end(), given.NextCoverage().begin());
        if (y > 0 && line == coverage[static_cast<std::size_t>(y - 1)]) repeated.RepeatCoverage();
        else std::copy(line.begin(), line.end(), repeated.NextCoverage().begin());
        if (!given.GroupFull() && y + 1 < kLines) continue;
        const int count = given.Halftone();
        ASSERT_EQ(repeated.Halftone(), count);
        for (int i = 0; i < count; ++i)
            for (int p = 0; p < modes::kColourPlanes; ++p)
                EXPECT_TRUE(std::ranges::equal(given.Bytes(i, p), repeated.Bytes(i, p))) << "line " << y + 1 - count + i << ", plane " << p;
    }
}

// Levels packed at every depth and at every width around a byte boundary read back unchanged
// through the stream reader's unpacking; the bytes past the last pixel are 0, and a line is inked
// exactly when a level is.
TEST(PlaneLines, PackedLevelsReadBackAtEveryWidth) {
    std::uint32_t random = 12345;
    for (const int bits : {1, 2, 4}) {
        const int top = bits == 4 ? 6 : (1 << bits) - 1;
        for (std::size_t width = 1; width <= 40; ++width) {
            std::vector<std::uint8_t> levels(width);
            for (auto &level : levels) {
                random = random * 1664525u + 1013904223u;
                level = static_cast<std::uint8_t>((random >> 24) % static_cast<std::uint32_t>(top + 1));
            }
            // Two bytes more than the levels fill, which must come out blank.
            std::vector<std::uint8_t> bytes(render::LineBytes(static_cast<int>(width), bits) + 2, 0xA5);
            const bool inked = render::PackLevels(levels, bits, bytes);
            std::vector<std::uint8_t> back(bytes.size() * static_cast<std::size_t>(8 / bits), 0xFF);
            render::UnpackPlain(bytes, bits, back);
            EXPECT_TRUE(std::equal(levels.begin(), levels.end(), back.begin())) << bits << " bits, width " << width;
            EXPECT_TRUE(std::all_of(back.begin() + static_cast<std::ptrdiff_t>(width), back.end(), [](int v) { return v == 0; }))
                << bits << " bits, width " << width;
            EXPECT_EQ(inked, std::any_of(levels.begin(), levels.end(), [](int v) { return v != 0; }));
        }
    }
}

}  // namespace
