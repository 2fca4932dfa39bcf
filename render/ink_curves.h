// The tone curve of each ink that the halftoning applies on the way in: for every coverage byte
// (0 to 255) the coverage to print in sixteenths of a coverage step, 0 to 4080, as the table
// database keeps its curves. The curves are applied at that precision: a calibrated curve moves an
// ink by less than one 8-bit step wherever it has to, instead of being rounded to the next byte.
#pragma once

#include <array>
#include <cstdint>

#include "ink_separation.h"

namespace render {

inline constexpr int kCurveEntries = 256;
inline constexpr std::int16_t kCurveTop = 4080;  // full coverage: 16 x 255

using InkCurve = std::array<std::int16_t, kCurveEntries>;

// One curve per ink, in the inks' order of a coverage pixel (kInkK, kInkC, kInkM, kInkY).
struct InkCurves {
    std::array<InkCurve, kInks> ink{};
    static InkCurves Identity();
    bool IsIdentity() const;
};

// Entry i of the identity curve is 16 x i.
InkCurve IdentityCurve();

}  // namespace render
