// The raster lines of a job's planes from lines of ink coverage: the four inks halftoned together
// to the levels of their plane formats, packed into the bytes the output library takes (host planes
// K, Y, M, C). What every host does between separation and OutputProduce.
//
// Lines are halftoned kDiffusionLines at a time (see error_diffusion.h): a host puts the coverage of
// each line in turn into NextCoverage(), and when the group is full (or the page ends) calls
// Halftone, after which the group's lines are there to hand to the library in order.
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
    // curves: each ink's tone curve, applied as the coverage goes into the halftoning.
    PlaneLines(int width, const JobFormats &formats, const InkCurves &curves = InkCurves::Identity());
    PlaneLines(int width, const JobFormats &formats, DiffusionForm form, const InkCurves &curves = InkCurves::Identity());

    // Where the next line's coverage goes (four bytes a pixel, K C M Y), width pixels.
    std::span<std::uint8_t> NextCoverage();
    // The next line's coverage is the last line's (of this group or the one before): a page's rows
    // repeat wherever an image lies at a lower resolution than the printer's.
    void RepeatCoverage();
    bool GroupFull() const { return pending_ == kDiffusionLines; }
    // Halftones the lines put in since the last call; returns how many there were.
    int Halftone();

    // Line i of the last group: whether any plane has ink, the packed bytes of host plane p (empty
    // when it has no ink; writable, as the output library rewrites a line in place), and its
    // levels, one per pixel.
    bool Inked(int line) const;
    std::span<std::uint8_t> Bytes(int line, int plane);
    std::vector<std::uint8_t> Levels(int line, int plane);

  private:
    JobFormats formats_;
    ErrorDiffusion diffusion_;
    std::vector<std::uint8_t> coverage_;  // a group's lines
    std::array<const std::uint8_t *, kDiffusionLines> rows_{};  // each line's coverage, here or a line before
    const std::uint8_t *last_ = nullptr;                         // the last line's coverage
    int pending_ = 0;
};

}  // namespace render
