/*
 * Scales halftone levels to ink shares for the paper model; level 1 of 3 becomes a third.
 */
#include "paper_model.h"

namespace tools {

PaperColour PaperOfLevels(const render::JobFormats &formats, std::uint8_t k, std::uint8_t y, std::uint8_t m,
                          std::uint8_t c) {
    const auto share = [&](std::size_t plane, std::uint8_t level) { return level * (1.0 / formats[plane].maxLevel); };
    // The formats run K, Y, M, C, but the model takes K, C, M, Y.
    return PaperUnderInks(share(0, k), share(3, c), share(2, m), share(1, y));
}

}  // namespace tools
