// The built-in calibration tables. The curves and their sets are generated here, at compile time,
// from the points that fix them (builtin_curves.h, curve_generator.h tells how); everything else
// is plain constant data.
#include "builtin_tables.h"

#include <algorithm>

#include "builtin_curves.h"

namespace {

constexpr std::array<std::int16_t, 1> kSupportedClasses = {1};

}  // namespace

constexpr DeviceClassList kDeviceClassList = {kSupportedClasses};

constexpr AdjustmentValueTable kAdjustmentValues = {
    .unchangedValue = 0,
    .skipValue = -8,
    .hasSkipValue = true,
    .curveValues = {-3, 3},
};

constexpr std::array<ToneCurve, kDistinctCurveCount> kBuiltInCurves = builtin_curves::GenerateCurves();

static_assert(builtin_curves::AllCurvesFollowTheirPoints(kBuiltInCurves),
              "every built-in curve starts at 0, never decreases and passes through its points");

using builtin_curves::Entry;
using builtin_curves::FourCurveSet;
using builtin_curves::ThreeCurveSet;

constexpr std::array<CurveSet, kCurveSetCount> kCurveSets = {
    FourCurveSet(1200, 0),
    FourCurveSet(1201, 8),
    FourCurveSet(1202, 16),
    ThreeCurveSet(1204, 24),
    ThreeCurveSet(1206, 30),
    ThreeCurveSet(1207, 36),
    ThreeCurveSet(1208, 42),
    ThreeCurveSet(1209, 48),
    // One curve for slots 0 to 2 (slot 2 of 1202) and slot 3 of 1202, for each value.
    CurveSet{1216, {Entry(-3, 18, 18, 18, 19), Entry(3, 22, 22, 22, 23)}},
};

bool HasCurveSet(std::int32_t tableId) {
    return std::any_of(kCurveSets.begin(), kCurveSets.end(), [tableId](const CurveSet &set) { return set.id == tableId; });
}

const ToneCurve *LookUpCurve(std::int32_t tableId, std::int16_t value, std::size_t slot) {
    if (value == kAdjustmentValues.unchangedValue || slot >= kColourSlots) return nullptr;
    const ToneCurve *found = nullptr;
    for (const CurveSet &set : kCurveSets) {
        if (set.id != tableId) continue;
        for (const AdjustmentEntry &entry : set.entries) {
            if (entry.value == value && entry.curves[slot]) found = entry.curves[slot];
        }
    }
    return found;
}
