// What the halftoning of one group of lines works on: the buffers of an ErrorDiffusion laid out for
// the wavefront, handed to whichever vector form runs it. Internal to the rendering library.
//
// Lanes: a step of the wavefront holds kNoiseLanes 16-bit lanes, ink i of line j in lane 4j + i.
// Line j works on pixel p = s - kDiffusionLag x j of its line at step s, p counted in the group's
// direction over paddedWidth pixels (x = p left to right, x = paddedWidth - 1 - p right to left);
// a lane off its line (before its start, past its end, or on the padding past the page's width)
// is masked: it prints nothing and passes no error on.
//
// The error a line passes to the next (to the pixel below and the three below and behind) is summed
// in the lanes as it is made: at step s the sum for the next line's pixel p - kDiffusionReach is
// complete, and that pixel comes kRingDelay steps later. So each step stores its sums in a ring of
// kRingSlots slots and reads those of kRingDelay steps ago, four lanes (one line) on: a slot begins
// with four more values, the input of line 0, which come from the row the previous group's last
// line left; the last line's sums go back into that row.
//
// Levels leave the lanes four pixels at a time: a lane gathers four 4-bit levels in a 16-bit
// value, the leftmost pixel in the top bits, which every fourth step stores as a flush. Eight
// flushes of eight lanes are turned into rows (one lane's 32 pixels) and packed at the ink's depth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "error_diffusion.h"

namespace render::diffusion {

inline constexpr int kLanes = kNoiseLanes;
inline constexpr int kStepsPerFlush = 4;
inline constexpr int kChunkSteps = 256;  // steps whose base values and flushes are buffered at once
inline constexpr int kRingDelay = kDiffusionLag - kDiffusionReach;
inline constexpr int kRingSlots = 8;  // also the steps of a block: a block starts at slot 0
static_assert(kRingSlots > kRingDelay && kRingDelay > 0 && kDiffusionLag % (2 * kStepsPerFlush) == 0);
static_assert(kChunkSteps % kRingSlots == 0 && kNoiseSteps % kRingSlots == 0 && kRingSlots % kStepsPerFlush == 0);
inline constexpr int kSlotValues = kInks + kLanes;  // line 0's input, then the sums of every line
inline constexpr int kRowGuard = 128;               // pixels of the row past either end of a line
inline constexpr int kPackedMargin = 64;            // bytes before and after each packed line
// Steps before the last line of a group starts.
inline constexpr int kWavefrontLag = kDiffusionLag * (kDiffusionLines - 1);

struct Group {
    // The diffusion's.
    int width;
    int paddedWidth;
    int steps;
    const std::uint8_t *rows[kDiffusionLines];  // each line's coverage, width pixels of 4 bytes; null: blank
    const std::uint16_t *scale;    // 8 lanes, two pixels: fixed point = high half of (coverage x 256) x scale
    const std::int16_t *curveBase; // null, or each ink's fixed point for every coverage byte (256 an ink)
    const std::int16_t *masks;     // kLanes a step for steps [0, leadSteps) and [tailStart, steps)
    int leadSteps, tailStart;      // whole blocks of kRingSlots steps
    std::int16_t *ring;            // kRingSlots x kSlotValues
    std::int16_t *row;             // x = 0 of the row the last line leaves, kInks values a pixel
    std::int16_t *base;            // kChunkSteps x kLanes
    std::uint16_t *flushes;        // kChunkSteps / kStepsPerFlush x kLanes
    std::uint8_t *packed[kLanes];  // the first byte of each lane's packed line
    int bits[kInks];
    // This group's.
    bool leftToRight;
    const std::int16_t *noise;  // ThresholdNoise()
    std::size_t noiseStart;     // a whole number of blocks
    std::uint16_t inked[kLanes];  // out: the OR of every flush of a lane
};

// One group through each form.
void HalftonePortable(Group &group);
#if defined(__SSE2__)
void HalftoneSse2(Group &group);
#endif
#if defined(__x86_64__)
void HalftoneAvx2(Group &group);
void HalftoneAvx512(Group &group);
#endif

}  // namespace render::diffusion
