// The checks that a calibration request passes before anything is allocated or any file touched:
// a supported device class, allowed adjustment values, and no skip requested. Also the mapping
// from device class to the adjustment values in use, which the curve code applies again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "builtin_tables.h"
#include "status.h"
#include "tonecal.h"

inline constexpr std::size_t kMaxUsedAdjustments = 6;

struct UsedAdjustment {
    std::int16_t value;
    std::int16_t slot;  // the colour slot the value applies to
};

struct UsedAdjustments {
    std::int16_t count;
    std::array<UsedAdjustment, kMaxUsedAdjustments> pairs;
};

// The adjustment values the device class uses, with their slots. Only the entries named for the
// class are read from adjustments; none at all when adjustments is null.
[[nodiscard]] UsedAdjustments MapAdjustments(const DeviceInfo &device, const std::int16_t *adjustments);

// kOk when the device's class is listed, else kNotAllowed (also for no device).
[[nodiscard]] Status CheckDeviceClass(const DeviceInfo *device, const DeviceClassList &list = kDeviceClassList);

// kOk when the value is the unchanged value, the skip value (where there is one) or a curve value.
[[nodiscard]] Status CheckAdjustmentValue(std::int16_t value, const AdjustmentValueTable &table = kAdjustmentValues);

// kOk when every used value is allowed; the first one that is not gives kNotAllowed. A class that
// uses values but has no adjustments array is refused too.
[[nodiscard]] Status CheckAdjustments(const DeviceInfo *device, const std::int16_t *adjustments,
                                      const AdjustmentValueTable &table = kAdjustmentValues);

// True when the table has a skip value and a used value equals it.
[[nodiscard]] bool IsSkipRequested(const DeviceInfo *device, const std::int16_t *adjustments,
                                     const AdjustmentValueTable &table = kAdjustmentValues);
