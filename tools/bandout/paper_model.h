// How a print looks in the decoder's model: white paper of which every ink takes away its share of
// one colour of light (C the red, M the green, Y the blue, K all three), paper x (1 - ink) per ink.
// `bandout decode` composites its previews with it and the halftone measures judge prints by it.
#pragma once

#include <cstdint>

#include "plane_format.h"

namespace tools {

// Red, green and blue of the paper seen through the inks, 0 (none) to 1 (white paper).
struct PaperColour {
    double r = 1, g = 1, b = 1;
};

// Ink shares from 0 (none) to 1 (full coverage).
constexpr PaperColour PaperUnderInks(double k, double c, double m, double y) {
    return {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
}

// One pixel of halftone levels of the host planes K, Y, M and C, each a share of its plane's
// highest level.
PaperColour PaperOfLevels(const render::JobFormats &formats, std::uint8_t k, std::uint8_t y, std::uint8_t m,
                          std::uint8_t c);

}  // namespace tools
