// The statuses of the calibration module: those that leave ZRCalibration, and the two that lower
// layers use among themselves.
#pragma once

#include <cstdint>

#include "tonecal.h"

using Status = std::int16_t;

inline constexpr Status kOk = kCalibrationOk;
inline constexpr Status kNotAllowed = kCalibrationNotAllowed;
inline constexpr Status kOutOfMemory = kCalibrationNoMemory;
inline constexpr Status kFileFailed = kCalibrationFileFailed;
// ReadWhole: the file could not be opened at all (as opposed to empty or unreadable).
inline constexpr Status kCannotOpen = -2;
// A negative answer that is not a failure of the call: no record, a malformed file, a skip.
inline constexpr Status kNegative = -1;
