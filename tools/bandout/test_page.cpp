// The page is laid out in millimetres, so every resolution shows the same picture; fine lines are
// drawn in device pixels, so they stay one, two and three dots wide whatever the resolution.
#include "test_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "ink_separation.h"

namespace tools {
namespace {

using render::kInks;

constexpr double kMmPerInch = 25.4;
constexpr double kPi = 3.14159265358979323846;

using Ink = std::array<std::uint8_t, kInks>;  // K, C, M, Y coverage

std::uint8_t Level(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

Ink FromRgb(const render::InkSeparation &separation, double r, double g, double b) {
    Ink ink{};
    separation.Pixel(Level(r), Level(g), Level(b), ink.data());
    return ink;
}

// A small, well-mixed hash for the glyph shapes and the texture of the scene.
std::uint32_t Hash(std::uint32_t a, std::uint32_t b) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

struct Layout {
    double pxPerMm;
    int width, height;
};

// Solid patches: the four inks, the three two-ink mixes, a three-ink black and two tints.
Ink SolidPatch(int index) {
    switch (index) {
        case 0: return {255, 0, 0, 0};
        case 1: return {0, 255, 0, 0};
        case 2: return {0, 0, 255, 0};
        case 3: return {0, 0, 0, 255};
        case 4: return {0, 0, 255, 255};  // red
        case 5: return {0, 255, 0, 255};  // green
        case 6: return {0, 255, 255, 0};  // blue
        case 7: return {0, 255, 255, 255};
        case 8: return {64, 0, 0, 0};
        default: return {0, 64, 64, 64};
    }
}

// Ramps of each ink alone, left light to right full, and one ramp of RGB grey through separation.
Ink Ramp(const render::InkSeparation &separation, int strip, double t) {
    const std::uint8_t v = Level(t);
    switch (strip) {
        case 0: return {v, 0, 0, 0};
        case 1: return {0, v, 0, 0};
        case 2: return {0, 0, v, 0};
        case 3: return {0, 0, 0, v};
        default: return FromRgb(separation, 1 - t, 1 - t, 1 - t);
    }
}

// Text-like detail: lines of words of 5 x 7 cell glyphs whose strokes come from a hash, with the
// stems and bars that letters have, so the detail looks and compresses like print.
bool GlyphInk(double xMm, double yMm, double cellMm, std::uint32_t seed) {
    const double glyphW = cellMm * 6, lineH = cellMm * 11;
    const int line = static_cast<int>(yMm / lineH);
    const double inLine = yMm - line * lineH;
    if (inLine >= cellMm * 7) return false;
    const int column = static_cast<int>(xMm / glyphW);
    const double inGlyph = xMm - column * glyphW;
    if (inGlyph >= cellMm * 5) return false;
    // Words of 2 to 9 letters separated by one space.
    const std::uint32_t wordHash = Hash(seed + static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column / 11));
    if (column % 11 >= 2 + static_cast<int>(wordHash % 8)) return false;
    const int cx = static_cast<int>(inGlyph / cellMm), cy = static_cast<int>(inLine / cellMm);
    const std::uint32_t glyph = Hash(static_cast<std::uint32_t>(line * 977 + column), seed) % 26;
    const bool stemLeft = glyph % 3 != 0, stemRight = glyph % 4 == 1, barTop = glyph % 5 < 2,
               barMid = glyph % 2 == 0, barBottom = glyph % 7 < 3, diagonal = glyph % 6 == 5;
    return (cx == 0 && stemLeft) || (cx == 4 && stemRight) || (cy == 0 && barTop) || (cy == 3 && barMid) ||
           (cy == 6 && barBottom) || (diagonal && cx == cy * 4 / 6);
}

// The photograph: sky, sun with its glow, two ranges of hills, a lake that mirrors the sky, and a
// little grain, as smooth tones a halftone has to hold.
Ink Scene(const render::InkSeparation &separation, double u, double v) {
    double r, g, b;
    const double horizon = 0.55;
    const double hillFar = 0.42 + 0.06 * std::sin(u * 9.0) + 0.03 * std::sin(u * 23.0 + 1.0);
    const double hillNear = 0.52 + 0.05 * std::sin(u * 5.0 + 2.0) + 0.02 * std::sin(u * 31.0);
    if (v < hillFar) {
        const double t = v / horizon;
        r = 0.25 + 0.6 * t; g = 0.45 + 0.4 * t; b = 0.85 + 0.1 * t;
        // u runs over 186 mm and v over 90: distances are measured in v's units so the sun is round.
        const double dx = (u - 0.72) * (186.0 / 90.0), dy = v - 0.2, d = std::sqrt(dx * dx + dy * dy);
        const double sun = d < 0.1 ? 1.0 : std::exp(-(d - 0.1) * 10.0);
        r = r + (1.0 - r) * sun; g = g + (0.85 - g) * sun * 0.9; b = b + (0.35 - b) * sun;
    } else if (v < hillNear) {
        const double shade = (v - hillFar) / 0.15;
        r = 0.35 - 0.1 * shade; g = 0.45 - 0.15 * shade; b = 0.55 - 0.1 * shade;  // blue-grey distant hills
    } else if (v < horizon + 0.05) {
        const double shade = (v - hillNear) / 0.1;
        r = 0.2 + 0.15 * shade; g = 0.5 + 0.2 * shade; b = 0.15;
    } else {
        // The lake mirrors the sky, darkened and rippled.
        const double depth = (v - horizon - 0.05) / (1.0 - horizon - 0.05);
        const double ripple = 0.04 * std::sin(v * 220.0 + 6.0 * std::sin(u * 17.0));
        r = 0.15 + 0.35 * (1 - depth) + ripple; g = 0.3 + 0.3 * (1 - depth) + ripple; b = 0.5 + 0.3 * (1 - depth) + ripple;
        const double glint = std::exp(-std::pow((u - 0.72) * 12.0, 2)) * (1 - depth);
        r += (1 - r) * glint * 0.8; g += (0.9 - g) * glint * 0.7;
    }
    const double grain = (static_cast<int>(Hash(static_cast<std::uint32_t>(u * 4000), static_cast<std::uint32_t>(v * 3000)) % 64) - 32) / 1600.0;
    return FromRgb(separation, r + grain, g + grain, b + grain);
}

Ink Hue(const render::InkSeparation &separation, double t) {
    const double r = 0.5 + 0.5 * std::cos(2 * kPi * t), g = 0.5 + 0.5 * std::cos(2 * kPi * (t - 1.0 / 3)),
                 b = 0.5 + 0.5 * std::cos(2 * kPi * (t - 2.0 / 3));
    return FromRgb(separation, r, g, b);
}

// Fine lines in device pixels: vertical rules of widths 1 to 3 in K, C, M at growing spacing,
// horizontal rules, and a fan of diagonals.
Ink FineLines(int x, int y, int left, int top, int width, int height) {
    const int dx = x - left, dy = y - top;
    const int third = width / 3;
    if (dx < third) {
        // Vertical rules: groups of one-, two- and three-dot lines, each group from 3 to 12 dots
        // apart in four steps.
        const int groupWidth = std::max(third / 3, 1);
        const int group = std::min(dx / groupWidth, 2);
        const int lineWidth = group + 1;
        const int gap = 3 + 3 * ((dx - group * groupWidth) * 4 / groupWidth);
        if (dx % (lineWidth + gap) < lineWidth) return group == 0 ? Ink{255, 0, 0, 0} : group == 1 ? Ink{0, 255, 0, 0} : Ink{0, 0, 255, 0};
        return {};
    }
    if (dx < 2 * third) {
        // Horizontal rules 12 dots apart, one to three dots thick from left to right, in K and in a
        // blue made of two inks.
        const int lineWidth = 1 + std::min((dx - third) * 3 / std::max(third, 1), 2);
        if (dy % 12 < lineWidth) return dy < height / 2 ? Ink{255, 0, 0, 0} : Ink{0, 255, 255, 0};
        return {};
    }
    // A fan of one-dot diagonals from the bottom left corner of the area.
    const double ax = dx - 2 * third, ay = height - dy;
    const double angle = std::atan2(ay, ax);
    const double spoke = angle / (kPi / 2) * 36;
    const double dist = std::abs(spoke - std::round(spoke)) * (kPi / 2 / 36) * std::hypot(ax, ay);
    if (dist < 0.6) return static_cast<int>(std::round(spoke)) % 2 ? Ink{255, 0, 0, 0} : Ink{0, 0, 255, 0};
    return {};
}

void DrawRow(const Layout &page, const render::InkSeparation &separation, int y, std::span<std::uint8_t> kcmy) {
    std::fill(kcmy.begin(), kcmy.end(), std::uint8_t{0});
    const double s = page.pxPerMm;
    const double yMm = y / s;
    const auto px = [s](double mm) { return static_cast<int>(std::lround(mm * s)); };
    const auto put = [&](int x, const Ink &ink) { std::memcpy(&kcmy[static_cast<std::size_t>(x) * kInks], ink.data(), kInks); };
    const int left = px(12), right = std::min(px(198), page.width);

    if (yMm >= 12 && yMm < 18) {
        // A heading in large text-like glyphs.
        for (int x = left; x < right; ++x)
            if (GlyphInk(x / s - 12, yMm - 12, 0.8, 7)) put(x, {255, 0, 0, 0});
    } else if (yMm >= 22 && yMm < 42) {
        for (int x = left; x < right; ++x) {
            const double inRow = (x / s - 12) / 18.6;
            const int patch = static_cast<int>(inRow);
            if (inRow - patch < 0.88 && patch < 10) put(x, SolidPatch(patch));
        }
    } else if (yMm >= 46 && yMm < 96) {
        // Five ramps of 8 mm with 2 mm between them, the top half smooth, the bottom half in 11 steps.
        const int strip = static_cast<int>((yMm - 46) / 10);
        const double inStrip = yMm - 46 - strip * 10;
        if (inStrip < 8)
            for (int x = left; x < right; ++x) {
                double t = static_cast<double>(x - left) / std::max(right - left - 1, 1);
                if (inStrip >= 4) t = std::round(t * 10) / 10;
                put(x, Ramp(separation, strip, t));
            }
    } else if (yMm >= 100 && yMm < 125) {
        const int top = px(100), height = px(125) - top;
        for (int x = left; x < right; ++x) put(x, FineLines(x, y, left, top, right - left, height));
    } else if (yMm >= 130 && yMm < 152) {
        // Body text in black, one paragraph in dark blue.
        const Ink blue = FromRgb(separation, 0.1, 0.15, 0.5);
        for (int x = left; x < right; ++x)
            if (GlyphInk(x / s - 12, yMm - 130, 0.3, 11)) put(x, yMm < 145 ? Ink{255, 0, 0, 0} : blue);
    } else if (yMm >= 185 && yMm < 275) {
        // 33 mm of blank paper above; then the photograph.
        for (int x = left; x < right; ++x) put(x, Scene(separation, (x - left) / static_cast<double>(right - left), (yMm - 185) / 90));
    } else if (yMm >= 281 && yMm < 285) {
        for (int x = left; x < right; ++x) put(x, Hue(separation, (x - left) / static_cast<double>(right - left)));
    }
}

}  // namespace

PageSource MakeTestPage(int resolution, double scale) {
    Layout layout{};
    layout.pxPerMm = resolution / kMmPerInch * scale;
    layout.width = std::max(1, static_cast<int>(std::lround(kA4WidthMm * layout.pxPerMm)));
    layout.height = std::max(1, static_cast<int>(std::lround(kA4HeightMm * layout.pxPerMm)));
    PageSource page;
    page.width = layout.width;
    page.height = layout.height;
    page.name = "test page";
    page.row = [layout](int y, const render::InkSeparation &separation, std::span<std::uint8_t> kcmy) {
        DrawRow(layout, separation, y, kcmy);
    };
    return page;
}

}  // namespace tools
