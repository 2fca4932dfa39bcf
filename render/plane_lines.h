// One raster line of a job's planes from a line of ink coverage: the four inks halftoned together
// to the levels of their plane formats, then each plane's levels packed into the bytes the output
// library takes (host planes K, Y, M, C). What every host does between separation and OutputProduce.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "error_diffusion.h"
#include "plane_format.h"

namespace render {

// The ink of each host plane K, Y, M, C in a coverage pixel.
inline constexpr std::array<int, modes::kColourPlanes> kInkOfPlane = {kInkK, kInkY, kInkM, kInkC};

class PlaneLines {
  public:
    PlaneLines(int width, const JobFormats &formats);

    // Halftones one line of coverage (four bytes a pixel) and packs every plane; true when any
    // plane has ink.
    bool Line(std::span<const std::uint8_t> kcmy);

    // The last line's packed bytes of host plane p, or an empty span when it has no ink. Writable:
    // the output library rewrites a line in place.
    std::span<std::uint8_t> Bytes(int plane);
    // The last line's halftone levels of host plane p, one per pixel.
    std::span<const std::uint8_t> Levels(int plane) const { return levels_[static_cast<std::size_t>(plane)]; }

  private:
    JobFormats formats_;
    ErrorDiffusion diffusion_;
    std::array<std::vector<std::uint8_t>, modes::kColourPlanes> levels_;
    std::array<std::vector<std::uint8_t>, modes::kColourPlanes> bytes_;
    std::array<bool, modes::kColourPlanes> inked_{};
};

}  // namespace render
