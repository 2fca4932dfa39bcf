#include "error_diffusion.h"

#include <algorithm>

namespace render {
namespace {

using Lanes = float __attribute__((vector_size(16)));
using IntLanes = std::int32_t __attribute__((vector_size(16)));

// Spread of the threshold noise, in levels: enough to break up textures, too little to be seen.
constexpr float kThresholdNoise = 0.3f;

Lanes Splat(float v) { return Lanes{v, v, v, v}; }

}  // namespace

ErrorDiffusion::ErrorDiffusion(int width, std::array<int, kInks> maxLevels)
    : width_(std::max(width, 0)), current_(static_cast<std::size_t>(width_) + 2, Splat(0)),
      next_(static_cast<std::size_t>(width_) + 2, Splat(0)) {
    for (int i = 0; i < kInks; ++i) {
        maxLevel_[i] = static_cast<float>(std::max(maxLevels[static_cast<std::size_t>(i)], 0));
        scale_[i] = maxLevel_[i] / 255.0f;
    }
}

void ErrorDiffusion::Line(std::span<const std::uint8_t> kcmy, const std::array<std::span<std::uint8_t>, kInks> &levels) {
    std::fill(next_.begin(), next_.end(), Splat(0));
    const int step = leftToRight_ ? 1 : -1;
    int x = leftToRight_ ? 0 : width_ - 1;
    Lanes *current = current_.data() + 1;  // past the guard pixel
    Lanes *next = next_.data() + 1;
    // Level + 1/2 truncates to the nearest level; the top stays just below the next one up.
    const Lanes top = maxLevel_ + Splat(0.499f);
    const Lanes noiseScale = Splat(kThresholdNoise / 256.0f);
    for (int n = 0; n < width_; ++n, x += step) {
        const auto at = static_cast<std::size_t>(x);
        const Lanes coverage = {float(kcmy[4 * at]), float(kcmy[4 * at + 1]), float(kcmy[4 * at + 2]), float(kcmy[4 * at + 3])};
        const Lanes wanted = coverage * scale_ + current[x];
        noise_ ^= noise_ << 13;
        noise_ ^= noise_ >> 17;
        noise_ ^= noise_ << 5;
        // One byte of noise a lane, centred on zero.
        const Lanes jitter = (Lanes{float(noise_ & 0xFF), float((noise_ >> 8) & 0xFF), float((noise_ >> 16) & 0xFF),
                                    float(noise_ >> 24)} - Splat(127.5f)) * noiseScale;
        Lanes rounded = wanted + jitter + Splat(0.5f);
        rounded = rounded < Splat(0) ? Splat(0) : rounded;
        rounded = rounded > top ? top : rounded;
        const IntLanes level = __builtin_convertvector(rounded, IntLanes);
        for (int i = 0; i < kInks; ++i) levels[static_cast<std::size_t>(i)][at] = static_cast<std::uint8_t>(level[i]);
        const Lanes error = wanted - __builtin_convertvector(level, Lanes);
        current[x + step] += error * Splat(7.0f / 16);
        next[x - step] += error * Splat(3.0f / 16);
        next[x] += error * Splat(5.0f / 16);
        next[x + step] += error * Splat(1.0f / 16);
    }
    std::swap(current_, next_);
    leftToRight_ = !leftToRight_;
}

}  // namespace render
