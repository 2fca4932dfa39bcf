/*
 * Halftones in ink order but keeps levels, packed bytes and ink flags in plane order, with
 * kInkOfPlane linking the two; Bytes hands out what the last Line call packed.
 */
#include "plane_lines.h"

namespace render {
namespace {

std::array<int, kInks> MaxLevelsOfInks(const JobFormats &formats) {
    std::array<int, kInks> levels{};
    for (std::size_t p = 0; p < formats.size(); ++p) levels[static_cast<std::size_t>(kInkOfPlane[p])] = formats[p].maxLevel;
    return levels;
}

}  // namespace

PlaneLines::PlaneLines(int width, const JobFormats &formats)
    : formats_(formats), diffusion_(width, MaxLevelsOfInks(formats)) {
    for (std::size_t p = 0; p < formats.size(); ++p) {
        levels_[p].assign(static_cast<std::size_t>(diffusion_.Width()), 0);
        // Rounded up to whole bytes: 10 pixels at 2 bits make 20 bits, so 3 bytes.
        bytes_[p].assign(LineBytes(diffusion_.Width(), formats[p].bitsPerPixel), 0);
    }
}

bool PlaneLines::Line(std::span<const std::uint8_t> kcmy) {
    std::array<std::span<std::uint8_t>, kInks> byInk;
    // These spans view the planes' own level buffers, so the halftone needs no reordering copy
    // before packing.
    for (std::size_t p = 0; p < levels_.size(); ++p) byInk[static_cast<std::size_t>(kInkOfPlane[p])] = levels_[p];
    diffusion_.Line(kcmy, byInk);
    bool any = false;
    for (std::size_t p = 0; p < levels_.size(); ++p) {
        inked_[p] = PackLevels(levels_[p], formats_[p].bitsPerPixel, bytes_[p]);
        any |= inked_[p];
    }
    return any;
}

std::span<std::uint8_t> PlaneLines::Bytes(int plane) {
    const auto p = static_cast<std::size_t>(plane);
    // The flags start false, so before the first Line call every plane gives an empty span.
    return inked_[p] ? std::span<std::uint8_t>(bytes_[p]) : std::span<std::uint8_t>();
}

}  // namespace render
