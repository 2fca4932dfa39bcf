#include "ink_separation.h"

#include <algorithm>

namespace render {
namespace {

// Media 0, plain paper, takes the least ink before it cockles or bleeds; coated and photo media
// take more. A media code not named here gets the coated limit.
struct MediaLimit {
    std::int16_t media;
    int percent;
};
constexpr MediaLimit kMediaLimits[] = {{0, 260}, {1, 260}, {7, 280}, {8, 280}};
constexpr int kCoatedLimit = 300;
constexpr int kLeastLimit = 260;  // above the 250 % of a neutral black: grey ramps keep rising

constexpr int kStretchBits = 24;

// A neutral grey of component g separates into K = g^2 and C = M = Y = g / (1 + g); at full black
// that is K 255 and half of each colour ink.
constexpr std::uint8_t kColourUnderBlack = 128;

}  // namespace

static_assert(kLeastLimit * 255 / 100 > 255 + 3 * kColourUnderBlack, "a neutral black fits every limit");

ToneCurves ToneCurves::Identity() {
    ToneCurves curves;
    for (auto &curve : curves.ink)
        for (int i = 0; i < 256; ++i) curve[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return curves;
}

int InkLimitPercent(std::int16_t media) {
    for (const MediaLimit &limit : kMediaLimits)
        if (limit.media == media) return limit.percent;
    return kCoatedLimit;
}

InkSeparation::InkSeparation(int inkLimitPercent, const ToneCurves &curves)
    : curves_(curves), limit_(std::clamp(inkLimitPercent, kLeastLimit, 400) * 255 / 100) {
    for (int g = 0; g < 256; ++g) {
        const int square = g * g;  // K = g^2 / 255 in coverage units, kept exact for the colours
        black_[static_cast<std::size_t>(g)] = static_cast<std::uint8_t>((square + 127) / 255);
        blackSquare_[static_cast<std::size_t>(g)] = static_cast<std::uint32_t>(square);
        stretch_[static_cast<std::size_t>(g)] =
            g < 255 ? static_cast<std::uint32_t>(((255ull << kStretchBits) + (65025 - square) / 2) / (65025 - square)) : 0;
    }
}

void InkSeparation::Pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t *kcmy) const {
    const int c0 = 255 - r, m0 = 255 - g, y0 = 255 - b;
    const auto grey = static_cast<std::size_t>(std::min({c0, m0, y0}));
    int k = black_[grey];
    int c, m, y;
    if (k == 255) {
        c = m = y = kColourUnderBlack;
    } else {
        // What is left of each colour over the white that K leaves, (x - k) / (1 - k), from the exact
        // K rather than its rounded byte, so that a grey ramp's colour inks rise smoothly.
        const std::uint64_t stretch = stretch_[grey], square = blackSquare_[grey];
        const auto left = [&](int x) {
            const std::uint64_t over = static_cast<std::uint64_t>(x) * 255 - square;
            return std::min(255, static_cast<int>((over * stretch + (1ull << (kStretchBits - 1))) >> kStretchBits));
        };
        c = left(c0), m = left(m0), y = left(y0);
    }
    k = curves_.ink[kInkK][static_cast<std::size_t>(k)];
    c = curves_.ink[kInkC][static_cast<std::size_t>(c)];
    m = curves_.ink[kInkM][static_cast<std::size_t>(m)];
    y = curves_.ink[kInkY][static_cast<std::size_t>(y)];
    const int colour = c + m + y;
    if (k + colour > limit_) {
        // Rounded down, so the four never pass the limit.
        const int room = limit_ - k;
        c = c * room / colour, m = m * room / colour, y = y * room / colour;
    }
    kcmy[kInkK] = static_cast<std::uint8_t>(k);
    kcmy[kInkC] = static_cast<std::uint8_t>(c);
    kcmy[kInkM] = static_cast<std::uint8_t>(m);
    kcmy[kInkY] = static_cast<std::uint8_t>(y);
}

void InkSeparation::RgbLine(std::span<const std::uint8_t> rgb, std::span<std::uint8_t> kcmy) const {
    const std::size_t pixels = std::min(rgb.size() / 3, kcmy.size() / kInks);
    for (std::size_t i = 0; i < pixels; ++i) Pixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], &kcmy[kInks * i]);
}

void InkSeparation::GreyLine(std::span<const std::uint8_t> grey, std::span<std::uint8_t> kcmy) const {
    const std::size_t pixels = std::min(grey.size(), kcmy.size() / kInks);
    const auto &black = curves_.ink[kInkK];
    for (std::size_t i = 0; i < pixels; ++i) {
        kcmy[kInks * i + kInkK] = black[255u - grey[i]];
        kcmy[kInks * i + kInkC] = kcmy[kInks * i + kInkM] = kcmy[kInks * i + kInkY] = 0;
    }
}

}  // namespace render
