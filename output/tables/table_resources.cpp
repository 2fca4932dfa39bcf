// The built-in tables as resources of this library. On systems other than Windows a resource of
// type "ZRTABLE" is an exported data symbol named for its identifier; the Windows build compiles
// the same bytes into a resource script instead.
#include <array>
#include <cstdint>

#include "mode_tables.h"

#define ZRTABLE_EXPORT __attribute__((visibility("default")))

extern "C" {
ZRTABLE_EXPORT extern const std::array<std::uint8_t, modes::kTernaryTableSize> ZRTABLE_16010;
ZRTABLE_EXPORT extern const std::array<std::uint8_t, modes::kModeTableSize> ZRTABLE_16012;
const std::array<std::uint8_t, modes::kTernaryTableSize> ZRTABLE_16010 = modes::kTernaryTable;
const std::array<std::uint8_t, modes::kModeTableSize> ZRTABLE_16012 = modes::kModeTable;
}
