// The calibration knowledge compiled into the module: the supported device classes, the adjustment
// values a caller may pass, the built-in tone curves for each known tone table, and the print-mode
// sections that the database walk visits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tone_curve.h"

struct DeviceClassList {
    std::span<const std::int16_t> classes;
};

inline constexpr std::size_t kCurveValueCount = 2;

struct AdjustmentValueTable {
    std::int16_t unchangedValue;  // the colour keeps the curve already in the database
    std::int16_t skipValue;       // calibration is skipped altogether
    bool hasSkipValue;            // without it no value is special, and skipValue is not allowed as such
    std::array<std::int16_t, kCurveValueCount> curveValues;  // each selects the curves of its own entry
};

inline constexpr std::size_t kColourSlots = 7;

struct AdjustmentEntry {
    std::int16_t value;                                     // one of the curve values
    std::array<const ToneCurve *, kColourSlots> curves;     // null: the slot's curve stays unchanged
};

struct CurveSet {
    std::int32_t id;  // the tone-table section the set applies to
    std::array<AdjustmentEntry, kCurveValueCount> entries;
};

inline constexpr std::size_t kCurveSetCount = 9;
inline constexpr std::size_t kDistinctCurveCount = 55;

extern const DeviceClassList kDeviceClassList;
extern const AdjustmentValueTable kAdjustmentValues;
extern const std::array<CurveSet, kCurveSetCount> kCurveSets;
// The distinct curves that the sets refer to.
extern const std::array<ToneCurve, kDistinctCurveCount> kBuiltInCurves;

// The print-mode sections the database walk visits, in its order, as offsets from the base.
inline constexpr std::int16_t kModeSectionBase = 1000;
inline constexpr std::array<std::int16_t, 30> kModeSectionNumbers = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
    20, 21, 22,
    24, 25, 26, 27,
    100, 101, 102,
    128,
};

constexpr std::int16_t ModeSectionNumber(std::size_t position) {
    return static_cast<std::int16_t>(kModeSectionBase + kModeSectionNumbers[position]);
}

// True when a set names the tone table: only such a table can take a built-in curve.
[[nodiscard]] bool HasCurveSet(std::int32_t tableId);

// The built-in curve that a tone table takes for a colour slot under an adjustment value, or null
// when the value is the unchanged value, no set knows the table, no entry carries the value, or
// the slot holds no curve. A later matching set or entry wins over an earlier one.
[[nodiscard]] const ToneCurve *LookUpCurve(std::int32_t tableId, std::int16_t value, std::size_t slot);
