// The error diffusion's rule in its straightforward form, kept for the tests only: one line after
// another, one pixel at a time, in plain integers. The library's wavefront forms must give the same
// levels for every input.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace reference {

class Diffusion {
  public:
    // maxLevels: the highest level of each ink (K, C, M, Y).
    Diffusion(int width, std::array<int, 4> maxLevels);

    // The next line: coverage four bytes a pixel (K C M Y), levels one byte a pixel per ink.
    void Line(std::span<const std::uint8_t> kcmy, std::array<std::vector<std::uint8_t>, 4> &levels);

  private:
    int width_;
    int paddedWidth_;
    std::array<int, 4> maxLevels_;
    int line_ = 0;
    std::vector<int> below_;  // the error each pixel of the next line takes from this one, 4 a pixel
};

}  // namespace reference
