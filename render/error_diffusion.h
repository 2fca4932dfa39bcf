// Halftoning: error diffusion of the four inks of a line together, each to the levels of its plane
// format (0-1, 0-3, 0-2 or 0-6). The four inks of a pixel travel as one vector of four lanes, so a
// line costs one pass whatever the number of inks.
//
// Floyd-Steinberg weights, run serpentine (the direction alternates line by line) so that the error
// does not drift into diagonal worms, with a little noise on the threshold, which breaks up the
// regular textures plain error diffusion draws in light tints. The error of a line is carried to
// the next, so the local mean of the levels follows the input: no posterisation between levels,
// and a light tint still gets its dots. Memory is two error rows; lines are halftoned in order as
// they arrive. The noise is a fixed sequence: the same page halftones alike.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ink_separation.h"

namespace render {

class ErrorDiffusion {
  public:
    // maxLevels: the highest level of each ink (K, C, M, Y); 0 leaves that ink blank.
    ErrorDiffusion(int width, std::array<int, kInks> maxLevels);

    // Turns one line of coverage (four bytes a pixel, K C M Y, 0 to 255) into levels, one byte a
    // pixel per ink; every span holds the line's width.
    void Line(std::span<const std::uint8_t> kcmy, const std::array<std::span<std::uint8_t>, kInks> &levels);

    int Width() const { return width_; }

  private:
    using Lanes = float __attribute__((vector_size(16)));
    int width_;
    Lanes scale_;     // levels per coverage unit
    Lanes maxLevel_;
    bool leftToRight_ = true;
    std::uint32_t noise_ = 0x9E3779B9u;
    // Error of the line being halftoned and of the next one, with a guard pixel at either end.
    std::vector<Lanes> current_;
    std::vector<Lanes> next_;
};

}  // namespace render
