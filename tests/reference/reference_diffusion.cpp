#include "reference/reference_diffusion.h"

#include <algorithm>

#include "error_diffusion.h"
#include "threshold_noise.h"

namespace reference {

Diffusion::Diffusion(int width, std::array<int, 4> maxLevels)
    : width_(width), paddedWidth_((width + render::kDiffusionLag - 1) / render::kDiffusionLag * render::kDiffusionLag),
      maxLevels_(maxLevels), below_(static_cast<std::size_t>(width) * 4, 0) {}

void Diffusion::Line(std::span<const std::uint8_t> kcmy, std::array<std::vector<std::uint8_t>, 4> &levels) {
    // Lines go in groups; a group runs left to right or right to left, turn about, over the width
    // padded to whole 8-pixel blocks. Line j of a group is at pixel p on step p + 8j, which picks
    // its threshold noise.
    const int group = line_ / render::kDiffusionLines, inGroup = line_ % render::kDiffusionLines;
    const bool leftToRight = group % 2 == 0;
    const int step = leftToRight ? 1 : -1;
    const std::int16_t *noise = render::ThresholdNoise();
    std::vector<int> next(below_.size(), 0);
    std::array<int, 4> ahead{};  // the error the next pixel of the line takes
    for (int p = 0; p < paddedWidth_; ++p) {
        const int x = leftToRight ? p : paddedWidth_ - 1 - p;
        if (x >= width_) continue;
        const std::size_t s = (render::NoiseStart(static_cast<std::uint32_t>(group)) + static_cast<std::size_t>(p + render::kDiffusionLag * inGroup)) %
                              render::kNoiseSteps;
        for (int ink = 0; ink < 4; ++ink) {
            const auto at = static_cast<std::size_t>(x * 4 + ink);
            const int top = maxLevels_[static_cast<std::size_t>(ink)];
            // Coverage in fixed point: full coverage is exactly the top level.
            const int scale = static_cast<int>(((static_cast<long long>(top) << render::kLevelShift) * 65536 + 255 * 256 - 1) / (255 * 256));
            const int coverage = (kcmy[at] * 256 * scale) >> 16;
            const int in = ahead[static_cast<std::size_t>(ink)] + below_[at];
            const int threshold = noise[s * render::kNoiseLanes + static_cast<std::size_t>(inGroup * 4 + ink)];  // half a level and the noise
            // The nearest level, but never beyond the two levels around the pixel's own coverage.
            const int level = std::clamp((in + coverage + threshold) >> render::kLevelShift, coverage >> render::kLevelShift,
                                         (coverage + render::kLevelUnit - 1) >> render::kLevelShift);
            levels[static_cast<std::size_t>(ink)][static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(level);
            const int error = in + coverage - (level << render::kLevelShift);
            // Half ahead, 4/16 below, 2/16 and 1/16 to the two below and behind, and what is left
            // (about 1/16) to the third below and behind, each share rounded down.
            const int toAhead = error >> 1, toBelow = error >> 2, toBehind1 = error >> 3, toBehind2 = error >> 4;
            ahead[static_cast<std::size_t>(ink)] = toAhead;
            const auto spread = [&](int px, int share) {
                if (px >= 0 && px < width_) next[static_cast<std::size_t>(px * 4 + ink)] += share;
            };
            spread(x, toBelow);
            spread(x - step, toBehind1);
            spread(x - 2 * step, toBehind2);
            spread(x - 3 * step, error - toAhead - toBelow - toBehind1 - toBehind2);
        }
    }
    below_ = std::move(next);
    ++line_;
}

}  // namespace reference
