/*
 * Links a page's mode to the plane levels printed from it. SetFormats needs quality, media, input
 * and rasterBits already filled in, and must run before LevelsOfColourLine, which only looks
 * values up in the table it builds.
 */
#include "raster_page.h"

#include <algorithm>

#include "page_geometry.h"

namespace host {

std::int32_t PageMode::FeedLength() const {
    // The raster rule refuses a page whose end, rounded up to a band, is no line number.
    return static_cast<std::int32_t>(RoundedUpToBands(static_cast<std::int64_t>(top) + height, resolution, continuous == 1));
}

void SetFormats(PageMode &mode) {
    mode.formats = render::FormatsForJob(mode.quality, mode.media, mode.extraLevels);
    if (mode.input != RasterInput::kInkLevels) return;
    for (int p = 0; p < modes::kColourPlanes; ++p) {
        auto &levels = mode.levelOf[static_cast<std::size_t>(p)];
        const int maxLevel = mode.formats[static_cast<std::size_t>(p)].maxLevel;
        // At most 4 bits fit the 16 entries of a plane. With 2 bits and maxLevel 1, values 0 to 3
        // become 0, 0, 1, 1.
        for (unsigned value = 0; value < (1u << mode.rasterBits); ++value) levels[value] = LevelOfValue(value, mode.rasterBits, maxLevel);
    }
}

void LevelsOfColourLine(const PageMode &mode, int plane, std::span<const std::uint8_t> colourLine,
                        std::span<std::uint8_t> levels) {
    const auto &levelOf = mode.levelOf[static_cast<std::size_t>(plane)];
    const int bits = mode.rasterBits;
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    std::size_t pixel = 0;
    for (std::size_t byte = 0; byte < colourLine.size() && pixel < levels.size(); ++byte) {
        const unsigned value = colourLine[byte];
        // The leftmost pixel lies in the highest bits: at 2 bits, byte 0xB4 holds 2, 3, 1, 0. The
        // pixel bound skips padding in the last byte.
        for (int i = 0; i < perByte && pixel < levels.size(); ++i, ++pixel)
            levels[pixel] = levelOf[(value >> (8 - bits * (i + 1))) & mask];
    }
    // A colour line too short for the levels leaves the remaining pixels without ink.
    std::fill(levels.begin() + static_cast<std::ptrdiff_t>(pixel), levels.end(), std::uint8_t{0});
}

}  // namespace host
