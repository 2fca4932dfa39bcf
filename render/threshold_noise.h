// The threshold noise of the error diffusion: a fixed table of small random offsets, one for every
// ink of every line the diffusion halftones together, for each of a few thousand steps along the
// lines. The noise breaks up the regular textures plain error diffusion draws in light tints; a
// table read in order costs the halftoning one load where a generator would cost a dozen
// operations, and the same page halftones alike every time.
//
// Each group of lines starts at another place in the table, far from its neighbours', so the
// table's period along a line never lines up from one group to the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ink_separation.h"

namespace render {

// Lines the error diffusion halftones together (see error_diffusion.h).
inline constexpr int kDiffusionLines = 8;
// Noise values of one step: every ink of every line of a group.
inline constexpr int kNoiseLanes = kDiffusionLines * kInks;
inline constexpr int kNoiseSteps = 2048;
// A level is kLevelUnit in the diffusion's fixed point (a level times 2^12); the noise reaches
// 640/4096 of a level either way, enough to break up textures and too little to be seen.
inline constexpr int kLevelShift = 12;
inline constexpr int kLevelUnit = 1 << kLevelShift;

// kNoiseSteps x kNoiseLanes values: the noise plus half a level (the rounding of the threshold).
const std::int16_t *ThresholdNoise();

// The step of the table where a group of lines starts, a multiple of eight.
constexpr std::size_t NoiseStart(std::uint32_t group) { return (static_cast<std::size_t>(group) * 97u) % (kNoiseSteps / 8) * 8; }

}  // namespace render
