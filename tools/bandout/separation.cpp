/*
 * Splits RGB pixels into K, C, M and Y coverage bytes; SeparateRow applies SeparatePixel along a
 * row, stopping at the shorter span's last whole pixel.
 */
#include "separation.h"

#include <algorithm>
#include <cmath>

namespace tools {

void SeparatePixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t *kcmy) {
    const float c = 1.0f - r / 255.0f, m = 1.0f - g / 255.0f, y = 1.0f - b / 255.0f;
    const float grey = std::min({c, m, y});
    const float k = grey * grey;
    const auto level = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    kcmy[kInkK] = level(k);
    // Only pure black gets here; returning avoids dividing by a zero rest.
    if (k >= 1.0f) {
        kcmy[kInkC] = kcmy[kInkM] = kcmy[kInkY] = 0;
        return;
    }
    const float rest = 1.0f - k;
    // Never negative, since k = grey² ≤ grey ≤ c. RGB 128,128,128 gives K 63 and C, M, Y 85.
    kcmy[kInkC] = level((c - k) / rest);
    kcmy[kInkM] = level((m - k) / rest);
    kcmy[kInkY] = level((y - k) / rest);
}

void SeparateRow(std::span<const std::uint8_t> rgb, std::span<std::uint8_t> kcmy) {
    const std::size_t pixels = std::min(rgb.size() / 3, kcmy.size() / kInks);
    for (std::size_t i = 0; i < pixels; ++i) SeparatePixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], &kcmy[kInks * i]);
}

}  // namespace tools
