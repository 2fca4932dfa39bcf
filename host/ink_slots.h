// Which ink each colour slot of a tone table is: slot k is curve k of a tone table and adjustment k
// of a job, so the adjustments a user picks are kept in this order everywhere (C, M, Y, K). Black,
// always one bit a dot, is slot 3, the slot the tables leave at the identity where only the colour
// inks are shaped.
#pragma once

#include <array>

#include "ink_separation.h"

namespace host {

inline constexpr int kInkSlots = 4;
inline constexpr std::array<int, kInkSlots> kInkOfSlot = {render::kInkC, render::kInkM, render::kInkY, render::kInkK};
inline constexpr std::array<const char *, kInkSlots> kSlotInkNames = {"cyan", "magenta", "yellow", "black"};

}  // namespace host
