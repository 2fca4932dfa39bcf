/*
 * Collects coverage lines until a group is halftoned in one call, then hands out the packed result
 * by host plane. rows_ keeps a pointer for each pending line, so a repeat inside a group shares
 * the earlier line's bytes instead of copying them. Halftone sets pending_ back to 0 and the next
 * group reuses the same slots, so a group's results are to be read before the next Halftone call.
 */
#include "plane_lines.h"

#include <cstring>

namespace render {
namespace {

// Formats come in host plane order while the diffusion counts by ink, so plane 1, Y, fills entry
// 3.
std::array<InkDepth, kInks> DepthsOfInks(const JobFormats &formats) {
    std::array<InkDepth, kInks> inks{};
    for (std::size_t p = 0; p < formats.size(); ++p)
        inks[static_cast<std::size_t>(kInkOfPlane[p])] = InkDepth{formats[p].maxLevel, formats[p].bitsPerPixel};
    return inks;
}

}  // namespace

PlaneLines::PlaneLines(int width, const JobFormats &formats, const InkCurves &curves)
    : PlaneLines(width, formats, DiffusionForms().back(), curves) {}

PlaneLines::PlaneLines(int width, const JobFormats &formats, DiffusionForm form, const InkCurves &curves)
    : formats_(formats), diffusion_(width, DepthsOfInks(formats), form, curves),
      coverage_(static_cast<std::size_t>(kDiffusionLines) * static_cast<std::size_t>(diffusion_.Width()) * kInks, 0) {}

std::span<std::uint8_t> PlaneLines::NextCoverage() {
    const std::size_t row = static_cast<std::size_t>(diffusion_.Width()) * kInks;
    const auto slot = std::span(coverage_).subspan(static_cast<std::size_t>(pending_) * row, row);
    rows_[static_cast<std::size_t>(pending_++)] = last_ = slot.data();
    return slot;
}

void PlaneLines::RepeatCoverage() {
    // A group's first line cannot point into the group before, whose rows the group overwrites.
    if (pending_ == 0 && last_) {
        // Saved first, because NextCoverage moves last_ to the new slot.
        const std::uint8_t *from = last_;
        const auto slot = NextCoverage();
        // When the whole group before shared its first line, the coverage already lies in this
        // slot, and memcpy may not copy a range onto itself.
        if (from != slot.data()) std::memcpy(slot.data(), from, slot.size());
        return;
    }
    rows_[static_cast<std::size_t>(pending_++)] = last_;
}

int PlaneLines::Halftone() {
    const int lines = pending_;
    if (lines > 0) diffusion_.Halftone(std::span(rows_).first(static_cast<std::size_t>(lines)));
    pending_ = 0;
    return lines;
}

bool PlaneLines::Inked(int line) const {
    for (int ink = 0; ink < kInks; ++ink)
        if (diffusion_.Inked(line, ink)) return true;
    return false;
}

std::span<std::uint8_t> PlaneLines::Bytes(int line, int plane) {
    const int ink = kInkOfPlane[static_cast<std::size_t>(plane)];
    return diffusion_.Inked(line, ink) ? diffusion_.Packed(line, ink) : std::span<std::uint8_t>();
}

std::vector<std::uint8_t> PlaneLines::Levels(int line, int plane) {
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(diffusion_.Width()), 0);
    UnpackPlain(diffusion_.Packed(line, kInkOfPlane[static_cast<std::size_t>(plane)]),
                formats_[static_cast<std::size_t>(plane)].bitsPerPixel, levels);
    return levels;
}

}  // namespace render
