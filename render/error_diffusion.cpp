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
    const Lanes *current = current_.data() + 1;  // past the guard pixel
    Lanes *next = next_.data() + 1;
    std::uint8_t *const out[kInks] = {levels[0].data(), levels[1].data(), levels[2].data(), levels[3].data()};
    const std::uint8_t *in = kcmy.data();
    const IntLanes top = __builtin_convertvector(maxLevel_, IntLanes);
    const Lanes noiseScale = Splat(kThresholdNoise / 256.0f);
    // The error on its way is held in registers, added up in the order the weights reach a pixel:
    // carry is the error the pixel at x takes (from the line above, then 7/16 of the pixel
    // before); behind and here collect the next line's error under the pixels at x - step and x.
    Lanes carry = width_ > 0 ? current[x] : Splat(0);
    Lanes behind = Splat(0), here = Splat(0);
    std::uint32_t noise = noise_;
    for (int n = 0; n < width_; ++n, x += step) {
        const auto at = static_cast<std::size_t>(x);
        const Lanes coverage = __builtin_convertvector((IntLanes{in[4 * at], in[4 * at + 1], in[4 * at + 2], in[4 * at + 3]}), Lanes);
        const Lanes wanted = coverage * scale_ + carry;
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        // One byte of noise a lane, centred on zero.
        const IntLanes noiseBytes = IntLanes{static_cast<std::int32_t>(noise), static_cast<std::int32_t>(noise >> 8),
                                             static_cast<std::int32_t>(noise >> 16), static_cast<std::int32_t>(noise >> 24)} &
                                    0xFF;
        const Lanes jitter = (__builtin_convertvector(noiseBytes, Lanes) - Splat(127.5f)) * noiseScale;
        // Level + 1/2 truncates to the nearest level, held between 0 and the ink's top level.
        IntLanes level = __builtin_convertvector(wanted + jitter + Splat(0.5f), IntLanes);
        level = level < 0 ? 0 : level;
        level = level > top ? top : level;
        for (int i = 0; i < kInks; ++i) out[i][at] = static_cast<std::uint8_t>(level[i]);
        const Lanes error = wanted - __builtin_convertvector(level, Lanes);
        carry = current[x + step] + error * Splat(7.0f / 16);
        next[x - step] = behind + error * Splat(3.0f / 16);
        behind = here + error * Splat(5.0f / 16);
        here = Splat(0) + error * Splat(1.0f / 16);
    }
    if (width_ > 0) {
        next[x - step] = behind;
        next[x] = here;  // the guard pixel
    }
    noise_ = noise;
    std::swap(current_, next_);
    leftToRight_ = !leftToRight_;
}

}  // namespace render
