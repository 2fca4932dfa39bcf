// Colour separation of RGB into the four inks. Grey is taken out of cyan, magenta and yellow into
// black by a square law, so light greys stay in colour inks and only dark tones use much black; the
// ink amounts are chosen so that paper times (1 - ink) per ink gives the RGB value back, which is
// how the decode preview composites the inks.
#pragma once

#include <cstdint>
#include <span>

namespace tools {

// Offsets of the inks in a coverage pixel.
inline constexpr int kInkK = 0, kInkC = 1, kInkM = 2, kInkY = 3, kInks = 4;

void SeparatePixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t *kcmy);

// rgb holds 3 bytes a pixel, kcmy receives 4.
void SeparateRow(std::span<const std::uint8_t> rgb, std::span<std::uint8_t> kcmy);

}  // namespace tools
