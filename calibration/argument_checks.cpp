// Argument checks of a calibration request, against the built-in tables.
#include "argument_checks.h"

namespace {

// How many adjustment values a device class uses; they are read from firstIndex on.
struct ClassUse {
    std::int16_t count;
    std::int16_t firstIndex;
};

constexpr ClassUse UseOf(std::int16_t deviceClass) {
    switch (deviceClass) {
    // The count may not exceed kMaxUsedAdjustments, since MapAdjustments fills the fixed pairs
    // array without a bounds check.
    case 1: case 3: case 4: case 5: case 6: return {6, 0};
    case 2: return {1, 3};
    default: return {0, 0};
    }
}

}  // namespace

UsedAdjustments MapAdjustments(const DeviceInfo &device, const std::int16_t *adjustments) {
    UsedAdjustments used{};
    const ClassUse use = UseOf(device.deviceClass);
    if (!adjustments) return used;
    for (std::int16_t k = 0; k < use.count; ++k) {
        // k counts places in pairs while index is the place in the caller's array: class 2 gives
        // pairs[0] = {adjustments[3], 3}.
        const std::int16_t index = static_cast<std::int16_t>(use.firstIndex + k);
        used.pairs[static_cast<std::size_t>(k)] = {adjustments[index], index};
    }
    used.count = use.count;
    return used;
}

Status CheckDeviceClass(const DeviceInfo *device, const DeviceClassList &list) {
    if (!device) return kNotAllowed;
    // The built-in list holds only class 1, so by default classes 2 to 6 are refused here although
    // UseOf maps them.
    for (const std::int16_t listed : list.classes)
        if (device->deviceClass == listed) return kOk;
    return kNotAllowed;
}

Status CheckAdjustmentValue(std::int16_t value, const AdjustmentValueTable &table) {
    if (value == table.unchangedValue) return kOk;
    // The skip value has to pass as allowed, because ZRCalibration asks IsSkipRequested only after
    // CheckAdjustments has returned kOk.
    if (table.hasSkipValue && value == table.skipValue) return kOk;
    for (const std::int16_t curveValue : table.curveValues)
        if (value == curveValue) return kOk;
    return kNotAllowed;
}

Status CheckAdjustments(const DeviceInfo *device, const std::int16_t *adjustments, const AdjustmentValueTable &table) {
    if (!device) return kNotAllowed;
    // Values the class needs but the caller did not give cannot be allowed.
    if (!adjustments && UseOf(device->deviceClass).count > 0) return kNotAllowed;
    // A null array gets this far only for a class that uses no values; the count is then 0 and the
    // result kOk.
    const UsedAdjustments used = MapAdjustments(*device, adjustments);
    for (std::int16_t k = 0; k < used.count; ++k)
        if (CheckAdjustmentValue(used.pairs[static_cast<std::size_t>(k)].value, table) != kOk) return kNotAllowed;
    return kOk;
}

bool IsSkipRequested(const DeviceInfo *device, const std::int16_t *adjustments, const AdjustmentValueTable &table) {
    if (!table.hasSkipValue || !device) return false;
    const UsedAdjustments used = MapAdjustments(*device, adjustments);
    for (std::int16_t k = 0; k < used.count; ++k)
        if (used.pairs[static_cast<std::size_t>(k)].value == table.skipValue) return true;
    return false;
}
