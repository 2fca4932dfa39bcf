// Halftoning: error diffusion of the four inks of a page together, each to the levels of its plane
// format (0-1, 0-3, 0-2 or 0-6), straight into the packed bytes of the plane lines.
//
// Half of a pixel's error goes on to the next pixel of the line, the rest to the line below: 4/16
// to the pixel below, 2/16, 1/16 and 1/16 to the three below and behind. Weights that reach back
// along the next line spread the dots of light tints evenly where plain Floyd-Steinberg weights
// string them into worms; a little noise on the threshold breaks up the regular textures error
// diffusion draws in light tints. The error of a line is carried to the next, so the local mean of
// the levels follows the input: no posterisation between levels, and a light tint still gets its
// dots. A pixel prints one of the two levels around its own coverage, never a level further away.
// Memory is a few lines.
//
// How it runs fast: error diffusion is a chain (each pixel waits for the error of the one before),
// so one line keeps a processor waiting. The diffusion therefore halftones kDiffusionLines lines at
// once as a wavefront: each line runs kDiffusionLag pixels behind the line above it, by which time
// the line above has passed on everything the pixel takes from it. Every step moves all the lines
// and all four inks one pixel on, 32 independent chains in the lanes of one to four vectors. The
// lines of a group run the same way, and the direction alternates from group to group (serpentine
// by groups), so the error does not drift one way across the page. The arithmetic is fixed point in
// 16 bits (kLevelUnit to a level), exact and the same on every processor: the same page halftones
// alike whichever vector form runs it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ink_curves.h"
#include "ink_separation.h"
#include "threshold_noise.h"

namespace render {

// A pixel passes error to the pixel below it and to the kDiffusionReach pixels below and behind.
inline constexpr int kDiffusionReach = 3;
// Each line of a group runs this many pixels behind the line above it: more than the line above
// needs to pass on all a pixel takes from it, and a whole number of 2-, 4- and 8-pixel bytes.
inline constexpr int kDiffusionLag = 8;

// What an ink is halftoned to: its highest level (0 leaves it blank) and the bits a pixel takes in
// its packed line (1, 2 or 4; the first pixel in the top bits of a byte).
struct InkDepth {
    int maxLevel = 0;
    int bitsPerPixel = 1;
};

// The vector forms of the diffusion; all give the same levels.
enum class DiffusionForm { kPortable, kSse2, kAvx2, kAvx512 };

// The forms this processor runs, slowest first; a diffusion takes the last one unless told.
std::vector<DiffusionForm> DiffusionForms();
const char *DiffusionFormName(DiffusionForm form);

class ErrorDiffusion {
  public:
    // curves: each ink's tone curve, applied to the coverage at 12 bits as it comes in.
    ErrorDiffusion(int width, const std::array<InkDepth, kInks> &inks, const InkCurves &curves = InkCurves::Identity());
    ErrorDiffusion(int width, const std::array<InkDepth, kInks> &inks, DiffusionForm form,
                   const InkCurves &curves = InkCurves::Identity());

    int Width() const { return width_; }
    DiffusionForm Form() const { return form_; }

    // Halftones the next group of lines: rows[i] holds the coverage of line i, four bytes a pixel
    // (K C M Y, 0 to 255), width pixels; up to kDiffusionLines rows, and the lines past them are
    // blank (the end of a page).
    void Halftone(std::span<const std::uint8_t *const> rows);

    // After Halftone: ink i of line j, packed at its depth (the bytes a host line of the width
    // takes), and whether it has any ink. Writable: the output library rewrites a line in place.
    std::span<std::uint8_t> Packed(int line, int ink);
    bool Inked(int line, int ink) const { return inked_[Lane(line, ink)]; }

  private:
    static std::size_t Lane(int line, int ink) { return static_cast<std::size_t>(line * kInks + ink); }

    int width_;
    int paddedWidth_;  // a whole number of 8-pixel blocks
    int steps_;        // of a group's wavefront, a whole number of chunks of 32
    DiffusionForm form_;
    std::array<InkDepth, kInks> inks_;
    std::uint32_t group_ = 0;
    std::vector<std::uint16_t> scale_;    // two pixels' lanes: coverage x 256 to fixed point (high half of the product)
    // Curves other than the identity: each ink's fixed point for every coverage byte, through its
    // curve (kInks x 256); empty for the identity, which the vector forms scale directly.
    std::vector<std::int16_t> curveBase_;
    std::vector<std::int16_t> masks_[2];  // per direction: the lanes at work in the steps where not all are
    int leadSteps_[2] = {}, tailStart_[2] = {};
    std::vector<std::int16_t> ring_, row_, base_;
    std::vector<std::uint16_t> flushes_;
    std::vector<std::uint8_t> packed_[kNoiseLanes];
    std::array<bool, kNoiseLanes> inked_{};
};

}  // namespace render
