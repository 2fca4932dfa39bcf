// Writing the built-in tone curves into a loaded "ZRHT" section body. A body holds its curves
// either one after another (the plain layout, as many as its section number says) or reached
// through tagged entries and sub-blocks (the tagged layout, marked by a magic word). Only the 512
// bytes of each curve written change; every other byte stays as loaded.
#pragma once

#include <cstdint>
#include <span>

#include "argument_checks.h"
#include "builtin_tables.h"
#include "context.h"
#include "status.h"

inline constexpr std::uint32_t kTaggedMagic = 0x50178516;
inline constexpr std::uint32_t kCurveDescriptor = 0x44000100;  // a 256-entry curve

// The tags of the tagged layout (top byte of an entry's tag word).
inline constexpr std::uint8_t kSubBlockCountTag = 0xF8;
inline constexpr std::uint8_t kSubBlockOffsetTag = 0xDC;
inline constexpr std::uint8_t kIgnoredTag = 0x9A;
inline constexpr std::int32_t kMaxSubBlocks = 8;  // a count must stay below it

// Replaces the curves of the body of tone table id with the built-in curves the context's
// adjustment values select. kOk (also when no curve set knows the id), or kFileFailed when the body
// is refused, with every byte as it was: an unknown layout, broken tags, counts and offsets that
// reach past its end, or a tagged curve that would overwrite the header, the entries or a listed
// sub-block. What is refused is decided on the body as loaded, whatever the adjustment values.
[[nodiscard]] Status ApplyToneCurves(const CalibrationContext &context, std::int32_t id, std::span<std::uint8_t> body);

// The plain layout: curve k of the body takes the k-th used adjustment.
[[nodiscard]] Status ApplyPlainCurves(const CalibrationContext &context, const CurveSet &set, std::int32_t id,
                                      std::span<std::uint8_t> body, const UsedAdjustments &used);

// The tagged layout: each listed sub-block names a colour index into the used adjustments. Every
// listed sub-block is checked before any curve is written.
[[nodiscard]] Status ApplyTaggedCurves(const CalibrationContext &context, const CurveSet &set,
                                       std::span<std::uint8_t> body, const UsedAdjustments &used);

// Copies the set's curve for the value and slot over the 512 bytes at curve, in file order; does
// nothing for the unchanged value, a value no entry carries, or a slot without a curve.
void CopyToneCurve(const CalibrationContext &context, const CurveSet &set, std::span<std::uint8_t, 512> curve,
                   std::int16_t value, std::int16_t slot);
