#include "error_diffusion.h"

#include <algorithm>
#include <cstring>

#include "diffusion_group.h"
#include "processor_features.h"
#include "plane_format.h"

namespace render {
namespace {

using diffusion::kLanes;

constexpr int kStepsPerChunkRound = 32;  // eight flushes: the rows are made eight flushes at a time
static_assert(diffusion::kChunkSteps % kStepsPerChunkRound == 0);
// The highest level the 16-bit fixed point holds with room for the error and the noise.
constexpr int kHighestLevel = 6;

int RoundUp(int value, int to) { return (value + to - 1) / to * to; }

DiffusionForm FastestForm() {
    static const DiffusionForm fastest = DiffusionForms().back();
    return fastest;
}

}  // namespace

std::vector<DiffusionForm> DiffusionForms() {
    std::vector<DiffusionForm> forms = {DiffusionForm::kPortable};
#if defined(__SSE2__)
    forms.push_back(DiffusionForm::kSse2);
#endif
#if defined(__x86_64__)
    const platform::ProcessorFeatures &cpu = platform::Processor();
    if (cpu.avx2) forms.push_back(DiffusionForm::kAvx2);
    if (cpu.avx512f && cpu.avx512bw) forms.push_back(DiffusionForm::kAvx512);
#endif
    return forms;
}

const char *DiffusionFormName(DiffusionForm form) {
    switch (form) {
        case DiffusionForm::kPortable: return "portable";
        case DiffusionForm::kSse2: return "sse2";
        case DiffusionForm::kAvx2: return "avx2";
        case DiffusionForm::kAvx512: return "avx512";
    }
    return "?";
}

ErrorDiffusion::ErrorDiffusion(int width, const std::array<InkDepth, kInks> &inks, const InkCurves &curves)
    : ErrorDiffusion(width, inks, FastestForm(), curves) {}

ErrorDiffusion::ErrorDiffusion(int width, const std::array<InkDepth, kInks> &inks, DiffusionForm form, const InkCurves &curves)
    : width_(std::max(width, 0)), paddedWidth_(RoundUp(width_, kDiffusionLag)),
      steps_(RoundUp(paddedWidth_ + diffusion::kWavefrontLag + kDiffusionReach, kStepsPerChunkRound)), form_(form), inks_(inks) {
    for (InkDepth &ink : inks_) ink.maxLevel = std::clamp(ink.maxLevel, 0, kHighestLevel);
    // The high half of (coverage x 256) x scale is coverage x maxLevel x kLevelUnit / 255 rounded
    // down, but for the smallest scale that brings full coverage exactly to the top level.
    scale_.resize(2 * kInks);
    for (int lane = 0; lane < 2 * kInks; ++lane) {
        const std::uint64_t top = static_cast<std::uint64_t>(inks_[static_cast<std::size_t>(lane % kInks)].maxLevel) << kLevelShift;
        scale_[static_cast<std::size_t>(lane)] = static_cast<std::uint16_t>((top * 65536 + 255 * 256 - 1) / (255 * 256));
    }
    // A curve entry in sixteenths of a step, shifted to the top of 16 bits, is what the vector forms
    // take a coverage byte to (byte x 256): the identity's entries give exactly their fixed point.
    if (!curves.IsIdentity()) {
        curveBase_.resize(static_cast<std::size_t>(kInks) * kCurveEntries);
        for (int ink = 0; ink < kInks; ++ink)
            for (int i = 0; i < kCurveEntries; ++i) {
                const auto entry = static_cast<std::uint32_t>(std::clamp<int>(curves.ink[static_cast<std::size_t>(ink)][static_cast<std::size_t>(i)], 0, kCurveTop));
                curveBase_[static_cast<std::size_t>(ink * kCurveEntries + i)] =
                    static_cast<std::int16_t>(((entry << 4) * scale_[static_cast<std::size_t>(ink)]) >> 16);
            }
    }
    // A lane of line j is on its line from step lo to step hi - 1: a group from the left starts at
    // pixel 0, one from the right at the padding past the width.
    for (int direction = 0; direction < 2; ++direction) {
        const int start = direction == 0 ? 0 : paddedWidth_ - width_;
        const int lastStart = start + diffusion::kWavefrontLag, firstEnd = start + width_;
        const int lead = std::min(RoundUp(lastStart, diffusion::kRingSlots), steps_);
        const int tail = std::max(firstEnd / diffusion::kRingSlots * diffusion::kRingSlots, lead);
        leadSteps_[direction] = lead;
        tailStart_[direction] = tail;
        std::vector<std::int16_t> &masks = masks_[direction];
        masks.clear();
        for (int s = 0; s < steps_; ++s) {
            if (s >= lead && s < tail) continue;
            for (int lane = 0; lane < kLanes; ++lane) {
                const int lo = start + kDiffusionLag * (lane / kInks), hi = lo + width_;
                masks.push_back(s >= lo && s < hi ? -1 : 0);
            }
        }
    }
    ring_.assign(diffusion::kRingSlots * diffusion::kSlotValues, 0);
    row_.assign((static_cast<std::size_t>(paddedWidth_) + 2 * diffusion::kRowGuard) * kInks, 0);
    base_.assign(static_cast<std::size_t>(diffusion::kChunkSteps) * kLanes, 0);
    flushes_.assign(static_cast<std::size_t>(diffusion::kChunkSteps / diffusion::kStepsPerFlush) * kLanes, 0);
    for (int lane = 0; lane < kLanes; ++lane)
        packed_[lane].assign(2 * diffusion::kPackedMargin + LineBytes(paddedWidth_, inks_[static_cast<std::size_t>(lane % kInks)].bitsPerPixel), 0);
}

std::span<std::uint8_t> ErrorDiffusion::Packed(int line, int ink) {
    return std::span(packed_[Lane(line, ink)]).subspan(diffusion::kPackedMargin, LineBytes(width_, inks_[static_cast<std::size_t>(ink)].bitsPerPixel));
}

void ErrorDiffusion::Halftone(std::span<const std::uint8_t *const> rows) {
    const int direction = group_ % 2;
    diffusion::Group group{};
    group.width = width_;
    group.paddedWidth = paddedWidth_;
    group.steps = steps_;
    for (std::size_t line = 0; line < rows.size() && line < kDiffusionLines; ++line) group.rows[line] = rows[line];
    group.scale = scale_.data();
    group.curveBase = curveBase_.empty() ? nullptr : curveBase_.data();
    group.masks = masks_[direction].data();
    group.leadSteps = leadSteps_[direction];
    group.tailStart = tailStart_[direction];
    group.ring = ring_.data();
    group.row = row_.data() + static_cast<std::ptrdiff_t>(diffusion::kRowGuard) * kInks;
    group.base = base_.data();
    group.flushes = flushes_.data();
    for (int lane = 0; lane < kLanes; ++lane) group.packed[lane] = packed_[lane].data() + diffusion::kPackedMargin;
    for (int ink = 0; ink < kInks; ++ink) group.bits[ink] = inks_[static_cast<std::size_t>(ink)].bitsPerPixel;
    group.leftToRight = direction == 0;
    group.noise = ThresholdNoise();
    group.noiseStart = NoiseStart(group_);
    switch (form_) {
#if defined(__x86_64__)
        case DiffusionForm::kAvx512: diffusion::HalftoneAvx512(group); break;
        case DiffusionForm::kAvx2: diffusion::HalftoneAvx2(group); break;
#endif
#if defined(__SSE2__)
        case DiffusionForm::kSse2: diffusion::HalftoneSse2(group); break;
#endif
        default: diffusion::HalftonePortable(group); break;
    }
    for (int lane = 0; lane < kLanes; ++lane) inked_[static_cast<std::size_t>(lane)] = group.inked[lane] != 0;
    ++group_;
}

}  // namespace render
