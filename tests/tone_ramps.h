// What the tests of calibrated printing share, whichever host prints: ramps of 16 levels of each
// colour ink and of grey, and the coverage a calibrated ink should print on them, read from the
// built-in curve of the mode's tone table at the ink's separated coverage.
#pragma once

#include <cstdint>

#include "builtin_curve.h"
#include "ink_curves.h"
#include "ink_separation.h"

namespace tone_ramps {

// Four ramps (cyan, magenta, yellow, then grey, mostly black ink) of kLevels patches each.
inline constexpr int kRamps = 4, kLevels = 16;

// The level of a patch: 0, 17, ... 255.
inline int LevelOf(int patch) { return patch * 255 / (kLevels - 1); }

// The RGB of a ramp's patch at a level: the paper with that much of the ramp's colour.
inline void Ramps(int row, int level, std::uint8_t rgb[3]) {
    const auto paper = static_cast<std::uint8_t>(255 - level);
    rgb[0] = rgb[1] = rgb[2] = 255;
    if (row < 3) rgb[row] = paper;
    else rgb[0] = rgb[1] = rgb[2] = paper;
}

// The coverage (a fraction of full) the curve gives the ink on a ramp's patch.
inline double CurvedCoverage(const render::InkSeparation &separation, const ToneCurve &curve, int ink, int row, int patch) {
    std::uint8_t rgb[3], kcmy[render::kInks];
    Ramps(row, LevelOf(patch), rgb);
    separation.Pixel(rgb[0], rgb[1], rgb[2], kcmy);
    return curve[kcmy[ink]] / static_cast<double>(render::kCurveTop);
}

}  // namespace tone_ramps
