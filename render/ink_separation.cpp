#include "ink_separation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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
constexpr int kLeastLimit = 260;  // above the most a neutral grey takes: grey ramps are never limited

// Grey components up to this one (a 40 % grey) print in C, M and Y alone: black dots are the
// coarsest on the paper and show as noise in light tones, skin and sky.
constexpr int kBlackStart = 102;

// Neutral inputs this dark and darker (R = G = B <= 3) are text and rules: K alone. Their K is their
// grey, 255 - R, so that these few levels still print darker than the rich black just above them;
// a colour with the same grey but a hue takes that K too, and its colour inks on top.
constexpr int kTextBlack = 3;

// The least K that prints a colour exactly at the limit climbs ever faster as R + G + B nears the
// lightest sum still over it, where a level of input (a JPEG's rounding) would move K and the colour
// inks by many. From where it climbs this many levels of 255 - K a unit of the sum the table keeps
// to that slope: more K than the least, so the colour stays exact and prints a little under the
// limit.
constexpr double kLimitBlackSlope = 1.3;

// A colour too dark to print exactly within the limit takes K at its grey and its colour scaled
// back. Over so deep a K one level of input swings the colour inks by 255 / (255 - K) levels, so
// their share is taken over a K no deeper than this: the hue of a near black cannot be printed
// within the limit anyway. Where such colours meet those printed exactly (their lightest channel
// under 55) the colour inks step.
constexpr int kDeepestHueBlack = 200;

}  // namespace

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

namespace {

// The K of a grey component g: none up to kBlackStart, then 255 t^2 (2 - t) over t = (g - 102) / 153
// from 0 to 1. Its slope starts at 0, so the first black dots come in without a band, and ends at
// 1 / 0.6 of the grey's, which leaves 40 % of each colour ink under the darkest rich black: a grey
// takes at most 225 % ink, below every media's limit. The greys of text black are K itself, which
// leaves no colour under a neutral one.
constexpr std::array<std::uint8_t, 256> MakeBlack() {
    std::array<std::uint8_t, 256> black{};
    constexpr std::int64_t span = 255 - kBlackStart, cube = span * span * span;
    for (int g = 255 - kTextBlack; g < 256; ++g) black[static_cast<std::size_t>(g)] = static_cast<std::uint8_t>(g);
    for (int g = kBlackStart + 1; g < 255 - kTextBlack; ++g) {
        const std::int64_t d = g - kBlackStart;
        black[static_cast<std::size_t>(g)] = static_cast<std::uint8_t>((255 * d * d * (2 * span - d) + cube / 2) / cube);
    }
    return black;
}
constexpr auto kBlack = MakeBlack();

// What is left of a colour x over the white that a K of k leaves, (x - k) / (1 - k), rounded, for
// every k (row) and x >= k. It is taken from the K byte that is printed, so that K and colour
// together give the colour back within half a level on each channel: a ramp's every step prints
// darker than the one before. Row 255, where no colour is left, stays 0.
const std::uint8_t *LeftOverTable() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> left(256 * 256, 0);
        for (int k = 0; k < 255; ++k)
            for (int x = k; x < 256; ++x)
                left[static_cast<std::size_t>(k) * 256 + static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(((x - k) * 255 + (255 - k) / 2) / (255 - k));
        return left;
    }();
    return table.data();
}

// The same rows by the grey component rather than its K, the rows most pixels read: their row
// comes from the pixel itself, not from a table read before it.
const std::uint8_t *GreyLeftOverTable() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> left(256 * 256, 0);
        for (std::size_t g = 0; g < 256; ++g) std::copy_n(LeftOverTable() + std::size_t{kBlack[g]} * 256, 256, left.begin() + static_cast<std::ptrdiff_t>(g * 256));
        return left;
    }();
    return table.data();
}

// 2^40 / d + 1 for every colour total d: floor(n x that / 2^40) is n / d rounded down for every n
// below 2^18, which c x room (at most 255 x 1020) is.
constexpr int kReciprocalBits = 40;
constexpr std::array<std::uint64_t, 3 * 255 + 1> MakeReciprocals() {
    std::array<std::uint64_t, 3 * 255 + 1> reciprocals{};
    for (std::uint64_t d = 1; d < reciprocals.size(); ++d) reciprocals[d] = (1ull << kReciprocalBits) / d + 1;
    return reciprocals;
}
constexpr auto kReciprocals = MakeReciprocals();
static_assert(255 * 1020 < (1 << 18) && 3 * 255 < (1 << 22), "the quotients through kReciprocals are exact");

}  // namespace

// Where a colour would take more ink than the limit, more of it goes into K, as long as the colour
// can be printed exactly. With u = 255 - K and the input's sum s = R + G + B, the four inks of the
// exact colour total 1020 - u - 255 s / u, so the least K that fits the limit L is 255 - u for the
// smaller root of u^2 - (1020 - L) u + 255 s: one K per sum, tabled here, and more towards the
// lightest sums (kLimitBlackSlope). It is rounded to the nearest level rather than up: near black
// one level of K moves the total by several, and what passes the limit is scaled back to it, so
// such colours still print at the limit.
InkSeparation::InkSeparation(int inkLimitPercent, const ToneCurves &curves)
    : curves_(curves), limit_(std::clamp(inkLimitPercent, kLeastLimit, 400) * 255 / 100) {
    for (const auto &curve : curves_.ink)
        for (std::size_t i = 0; i < curve.size(); ++i) curvesRaise_ = curvesRaise_ || curve[i] > i;
    const double free = 1020 - limit_;
    // The sum where the root's slope, 255 / sqrt(discriminant), reaches kLimitBlackSlope.
    const double bendRoot = std::min(free, 255 / kLimitBlackSlope);
    const double bendSum = (free * free - bendRoot * bendRoot) / 1020, bendU = (free - bendRoot) / 2;
    for (std::size_t s = 0; s < limitBlack_.size(); ++s) {
        const double discriminant = free * free - 1020.0 * static_cast<double>(s);
        double u = discriminant < 0 ? 0 : (free - std::sqrt(discriminant)) / 2;
        if (discriminant >= 0 && static_cast<double>(s) > bendSum) u = std::min(u, bendU + kLimitBlackSlope * (static_cast<double>(s) - bendSum));
        limitBlack_[s] = static_cast<std::uint8_t>(std::clamp(std::round(255 - u), 0.0, 255.0));
    }
}

namespace {

// The separation's tables, as one pixel reads them.
struct Tables {
    const std::uint8_t *greyLeft;  // GreyLeftOverTable
    const std::uint8_t *left;      // LeftOverTable
    const std::uint8_t *limitBlack;
    const ToneCurves &curves;
    int limit;
    int firstCheck;  // the limit, or -1 where some curve gives more ink than it is given: then every
                     // pixel's inks are checked once more after the curves
};

inline void Store(const Tables &tables, int k, int c, int m, int y, std::uint8_t *kcmy) {
    kcmy[kInkK] = tables.curves.ink[kInkK][static_cast<std::size_t>(k)];
    kcmy[kInkC] = tables.curves.ink[kInkC][static_cast<std::size_t>(c)];
    kcmy[kInkM] = tables.curves.ink[kInkM][static_cast<std::size_t>(m)];
    kcmy[kInkY] = tables.curves.ink[kInkY][static_cast<std::size_t>(y)];
}

// A colour over the limit, or one that curves may take over it.
void SeparateLimited(const Tables &tables, int grey, int sum, int c0, int m0, int y0, int k, int c, int m, int y,
                     std::uint8_t *kcmy) {
    if (k + c + m + y > tables.limit) {
        // Beyond the grey itself (K = grey, one colour ink 0) no K is of use: what is still too
        // much is scaled back below.
        k = std::max<int>(k, std::min<int>(grey, tables.limitBlack[static_cast<std::size_t>(sum)]));
        // With K at the grey, 255 - grey = max(R, G, B), the exact colour still passes the limit.
        const int lightest = 255 - grey;
        const bool beyond = lightest * (1020 - tables.limit - lightest) > 255 * sum;
        const int under = beyond ? std::min(k, kDeepestHueBlack) : k;
        const std::uint8_t *left = tables.left + static_cast<std::size_t>(under) * 256;
        c = left[c0], m = left[m0], y = left[y0];
    }
    Store(tables, k, c, m, y, kcmy);
    k = kcmy[kInkK], c = kcmy[kInkC], m = kcmy[kInkM], y = kcmy[kInkY];
    const int colour = c + m + y;
    if (k + colour > tables.limit) {
        // Rounded down, so the four never pass the limit.
        const std::uint64_t room = static_cast<std::uint64_t>(tables.limit - k), reciprocal = kReciprocals[static_cast<std::size_t>(colour)];
        const auto share = [&](int x) { return static_cast<std::uint8_t>((static_cast<std::uint64_t>(x) * room * reciprocal) >> kReciprocalBits); };
        kcmy[kInkC] = share(c), kcmy[kInkM] = share(m), kcmy[kInkY] = share(y);
    }
}

__attribute__((always_inline)) inline void Separate(const Tables &tables, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                    std::uint8_t *kcmy) {
    const int c0 = 255 - r, m0 = 255 - g, y0 = 255 - b;
    const int grey = std::min({c0, m0, y0});
    const int k = kBlack[static_cast<std::size_t>(grey)];
    const std::uint8_t *left = tables.greyLeft + static_cast<std::size_t>(grey) * 256;
    const int c = left[c0], m = left[m0], y = left[y0];
    if (k + c + m + y > tables.firstCheck) [[unlikely]]
        return SeparateLimited(tables, grey, r + g + b, c0, m0, y0, k, c, m, y, kcmy);
    Store(tables, k, c, m, y, kcmy);
}

}  // namespace

void InkSeparation::Pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t *kcmy) const {
    Separate({GreyLeftOverTable(), LeftOverTable(), limitBlack_.data(), curves_, limit_, curvesRaise_ ? -1 : limit_}, r, g, b, kcmy);
}

namespace {

// Whether colours repeat from pixel to pixel along a line: true when at least half the samples
// equal the pixel before. The samples are an odd number of pixels apart, so that they fall on
// every place in the blocks of a replicated image.
bool ColoursRepeat(const std::uint8_t *rgb, std::size_t pixels) {
    constexpr std::size_t kSampleStep = 61;
    std::size_t samples = 0, repeats = 0;
    for (std::size_t i = 1; i < pixels; i += kSampleStep, ++samples)
        repeats += rgb[3 * i] == rgb[3 * i - 3] && rgb[3 * i + 1] == rgb[3 * i - 2] && rgb[3 * i + 2] == rgb[3 * i - 1];
    return 2 * repeats >= samples && samples > 0;
}

// Pixel by pixel, where colours seldom repeat.
void SeparateEach(const Tables tables, const std::uint8_t *in, std::uint8_t *out, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) Separate(tables, in[3 * i], in[3 * i + 1], in[3 * i + 2], out + kInks * i);
}

}  // namespace

void InkSeparation::RgbLine(std::span<const std::uint8_t> rgb, std::span<std::uint8_t> kcmy) const {
    const std::size_t pixels = std::min(rgb.size() / 3, kcmy.size() / kInks);
    const Tables tables{GreyLeftOverTable(), LeftOverTable(), limitBlack_.data(), curves_, limit_, curvesRaise_ ? -1 : limit_};
    const std::uint8_t *in = rgb.data();
    std::uint8_t *out = kcmy.data();
    // A colour repeats along a line wherever an image lies at a lower resolution than the
    // printer's, or an area is flat: there a pixel like the one before takes its inks. Where
    // colours seldom repeat, the plain loop separates faster than one that looks for them.
    if (!ColoursRepeat(in, pixels)) return SeparateEach(tables, in, out, pixels);
    // A pixel's colour read as one word with the next pixel's first byte masked off; the last
    // pixel, which has no next one, byte by byte.
    std::uint32_t lastColour = ~0u, lastInks = 0;
    for (std::size_t i = 0; i < pixels; ++i, in += 3, out += kInks) {
        std::uint32_t colour = std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16;
        if (i + 1 < pixels) {
            std::memcpy(&colour, in, sizeof colour);
            colour &= 0xFFFFFFu;
        }
        if (colour != lastColour) {
            Separate(tables, in[0], in[1], in[2], out);
            std::memcpy(&lastInks, out, sizeof lastInks);
            lastColour = colour;
            continue;
        }
        std::memcpy(out, &lastInks, sizeof lastInks);
    }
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
