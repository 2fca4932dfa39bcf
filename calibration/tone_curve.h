// A tone curve: the output for each of the 256 input levels of one colour, in sixteenths of a
// level, so that the identity curve is 16 x i. Little-endian wherever it is stored in a file.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::size_t kToneCurveEntries = 256;

using ToneCurve = std::array<std::int16_t, kToneCurveEntries>;

static_assert(sizeof(ToneCurve) == 512, "a tone curve is 512 bytes");
