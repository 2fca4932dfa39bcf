// The curve a calibration puts into a tone table, looked up in the library's built-in curve sets:
// what a calibrated job's ink must follow. Shared by the tests that print calibrated jobs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "builtin_tables.h"

namespace calibration_test {

// The built-in curve of a tone table for a colour slot and an adjustment value; null when the sets
// hold none.
inline const ToneCurve *BuiltInCurve(std::int32_t table, std::size_t slot, std::int16_t value) {
    for (const CurveSet &set : kCurveSets)
        if (set.id == table)
            for (const AdjustmentEntry &entry : set.entries)
                if (entry.value == value) return entry.curves[slot];
    return nullptr;
}

}  // namespace calibration_test
