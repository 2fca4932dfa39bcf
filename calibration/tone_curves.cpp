// Tone-curve application. Every offset and count read from a body is checked against the body's
// size before it is used: a body that reaches past its end is refused, never read beyond.
#include "tone_curves.h"

#include <cstring>

#include "byte_order.h"

namespace {

constexpr std::size_t kCurveBytes = sizeof(ToneCurve);
constexpr std::size_t kTaggedHeaderSize = 16;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kSubBlockTagAt = 24;
constexpr std::size_t kColourIndexAt = 28;
constexpr std::size_t kDescriptorAt = 56;
constexpr std::size_t kCurveOffsetAt = 60;
constexpr std::size_t kSubBlockSize = 64;

// Curves of the plain layout by section number; 0 for a number outside the three ranges.
int PlainCurveCount(std::int32_t id) {
    if (id >= 1200 && id <= 1299) return 4;
    if (id >= 1300 && id <= 1399) return 6;
    if (id >= 1400 && id <= 1499) return 7;
    return 0;
}

// True when length bytes from offset lie inside the body.
bool Inside(std::span<const std::uint8_t> body, std::uint64_t offset, std::uint64_t length) {
    return offset <= body.size() && length <= body.size() - offset;
}

// True when the two ranges share a byte.
bool Overlap(std::uint64_t at, std::uint64_t length, std::uint64_t otherAt, std::uint64_t otherLength) {
    return at < otherAt + otherLength && otherAt < at + length;
}

// A listed sub-block of a tagged body as checked: where it starts, where its curve lies and the
// colour index it names.
struct ListedSubBlock {
    std::uint32_t start;
    std::size_t curveAt;
    std::int32_t colourIndex;
};

std::uint32_t Word(const CalibrationContext &context, std::span<const std::uint8_t> body, std::size_t offset) {
    return FileWord32(body.data() + offset, context.hostOrder);
}

std::uint8_t TagOf(std::uint32_t tagWord) { return static_cast<std::uint8_t>(tagWord >> 24); }

// Writes the curve of the used pair at position index, when there is one.
void CopyUsedCurve(const CalibrationContext &context, const CurveSet &set, std::span<std::uint8_t> body,
                   std::size_t curveAt, const UsedAdjustments &used, std::int64_t index) {
    if (index < 0 || index >= used.count) return;
    const UsedAdjustment &pair = used.pairs[static_cast<std::size_t>(index)];
    CopyToneCurve(context, set, body.subspan(curveAt).first<kCurveBytes>(), pair.value, pair.slot);
}

}  // namespace

void CopyToneCurve(const CalibrationContext &context, const CurveSet &set, std::span<std::uint8_t, 512> curve,
                   std::int16_t value, std::int16_t slot) {
    if (value == kAdjustmentValues.unchangedValue || slot < 0 || static_cast<std::size_t>(slot) >= kColourSlots)
        return;
    bool copied = false;
    for (const AdjustmentEntry &entry : set.entries) {
        const ToneCurve *builtIn = entry.curves[static_cast<std::size_t>(slot)];
        if (entry.value != value || !builtIn) continue;
        std::memcpy(curve.data(), builtIn->data(), kCurveBytes);
        copied = true;
    }
    // The built-in entries are in host order; the file keeps its curves little-endian.
    if (copied) ConvertOrder(ConversionCode(context.hostOrder, kOrderCurveEntries), curve, 2);
}

Status ApplyPlainCurves(const CalibrationContext &context, const CurveSet &set, std::int32_t id,
                        std::span<std::uint8_t> body, const UsedAdjustments &used) {
    const int curves = PlainCurveCount(id);
    if (curves == 0 || !Inside(body, 0, static_cast<std::uint64_t>(curves) * kCurveBytes)) return kFileFailed;
    for (int k = 0; k < curves; ++k) CopyUsedCurve(context, set, body, static_cast<std::size_t>(k) * kCurveBytes, used, k);
    return kOk;
}

Status ApplyTaggedCurves(const CalibrationContext &context, const CurveSet &set, std::span<std::uint8_t> body,
                         const UsedAdjustments &used) {
    if (!Inside(body, 0, kTaggedHeaderSize)) return kFileFailed;
    const auto entries = static_cast<std::int32_t>(Word(context, body, 8));
    if (entries > 0 && !Inside(body, kTaggedHeaderSize, static_cast<std::uint64_t>(entries) * kEntrySize))
        return kFileFailed;

    // The sub-block count in force and the sub-block offsets listed under it.
    std::int32_t count = -1;
    std::uint32_t offsets[kMaxSubBlocks];
    int listed = 0;
    for (std::int32_t e = 0; e < entries; ++e) {
        const std::size_t at = kTaggedHeaderSize + static_cast<std::size_t>(e) * kEntrySize;
        const std::uint32_t value = Word(context, body, at + 4);
        switch (TagOf(Word(context, body, at))) {
            case kSubBlockCountTag:
                count = static_cast<std::int32_t>(value);
                if (count >= kMaxSubBlocks) return kFileFailed;
                break;
            case kSubBlockOffsetTag:
                if (count < 0 || listed >= count) return kFileFailed;
                offsets[listed++] = value;
                break;
            case kIgnoredTag:
                break;
            default:
                return kFileFailed;
        }
    }

    // A count above the offsets listed under it names sub-blocks the body never placed: only the
    // listed ones are used.
    const int subBlocks = count < listed ? (count > 0 ? count : 0) : listed;
    ListedSubBlock checked[kMaxSubBlocks];
    for (int s = 0; s < subBlocks; ++s) {
        const std::uint32_t start = offsets[s];
        if (!Inside(body, start, kSubBlockSize)) return kFileFailed;
        if (TagOf(Word(context, body, start + kSubBlockTagAt)) != kSubBlockCountTag) return kFileFailed;
        if (Word(context, body, start + kDescriptorAt) != kCurveDescriptor) return kFileFailed;
        const std::uint64_t curveAt = static_cast<std::uint64_t>(start) + Word(context, body, start + kCurveOffsetAt);
        if (!Inside(body, curveAt, kCurveBytes)) return kFileFailed;
        checked[s] = {start, static_cast<std::size_t>(curveAt), static_cast<std::int32_t>(Word(context, body, start + kColourIndexAt))};
    }
    // Every listed sub-block is judged on the body as loaded before any curve is written, so that a
    // refused body keeps every byte and whether it is refused does not hang on the values. A curve
    // that would overwrite the header, the entries or a listed sub-block is refused: the copy would
    // no longer read as the table it was. Curves may share bytes (the later sub-block's stays).
    const std::uint64_t entriesEnd = kTaggedHeaderSize + (entries > 0 ? static_cast<std::uint64_t>(entries) * kEntrySize : 0);
    for (int s = 0; s < subBlocks; ++s) {
        if (Overlap(checked[s].curveAt, kCurveBytes, 0, entriesEnd)) return kFileFailed;
        for (int t = 0; t < subBlocks; ++t)
            if (Overlap(checked[s].curveAt, kCurveBytes, checked[t].start, kSubBlockSize)) return kFileFailed;
    }
    for (int s = 0; s < subBlocks; ++s) CopyUsedCurve(context, set, body, checked[s].curveAt, used, checked[s].colourIndex);
    return kOk;
}

Status ApplyToneCurves(const CalibrationContext &context, std::int32_t id, std::span<std::uint8_t> body) {
    const UsedAdjustments used = MapAdjustments(*context.device, context.adjustments);
    const bool tagged = Inside(body, 0, 4) && Word(context, body, 0) == kTaggedMagic;
    for (const CurveSet &set : kCurveSets) {
        if (set.id != id) continue;
        const Status status =
            tagged ? ApplyTaggedCurves(context, set, body, used) : ApplyPlainCurves(context, set, id, body, used);
        if (status != kOk) return status;
    }
    return kOk;
}
