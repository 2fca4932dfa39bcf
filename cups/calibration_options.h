// The PPD's calibration options, which reach the filter as job options (and the queue's PPD
// defaults) rather than through the raster: one adjustment per ink in slot order, and the two
// places the filter keeps its tables and copies. Shared by the PPD generator and the filter.
#pragma once

#include <array>
#include <cstdint>

#include "ink_slots.h"

namespace cupsfilter {

struct AdjustmentOption {
    const char *keyword;
    const char *text;
};
// In slot order, as the adjustments are kept (host/ink_slots.h).
inline constexpr std::array<AdjustmentOption, host::kInkSlots> kAdjustmentOptions = {{
    {"CyanAdjustment", "Cyan"},
    {"MagentaAdjustment", "Magenta"},
    {"YellowAdjustment", "Yellow"},
    {"BlackAdjustment", "Black"},
}};

struct AdjustmentChoice {
    const char *keyword;
    const char *text;
    std::int16_t value;
};
inline constexpr std::array<AdjustmentChoice, 3> kAdjustmentChoices = {{{"Minus3", "-3", -3}, {"0", "0", 0}, {"Plus3", "+3", 3}}};
inline constexpr const char *kDefaultAdjustment = "0";

// PPD attributes: where the installed table database lies (written by the generator), and a cache
// directory that stands in for CUPS's own when the filter runs outside the scheduler (cupsfilter).
inline constexpr const char *kTablesAttribute = "bandoutTablesDirectory";
inline constexpr const char *kCacheAttribute = "bandoutCacheDirectory";

}  // namespace cupsfilter
