// Error diffusion of one plane to the levels its format allows. Floyd-Steinberg weights, run
// serpentine (direction alternating line by line) so that the error does not drift into diagonal
// worms, and with a little noise on the threshold, which breaks up the regular textures plain error
// diffusion draws in light tints; the error of a line is carried to the next, so a plane is
// halftoned line by line in order. The noise is a fixed sequence: the same page halftones alike.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tools {

class ErrorDiffusion {
  public:
    ErrorDiffusion(int width, int maxLevel);

    // Turns one line of coverage (0 no ink to 255 full, read every stride bytes) into levels 0 to
    // maxLevel, one per pixel.
    void Line(std::span<const std::uint8_t> coverage, std::size_t stride, std::span<std::uint8_t> levels);

  private:
    int width_;
    int maxLevel_;
    bool leftToRight_ = true;
    std::uint32_t noise_ = 0x9E3779B9u;
    // Error of the line being halftoned and of the next one, with a guard pixel at either end.
    std::vector<float> current_;
    std::vector<float> next_;
};

}  // namespace tools
