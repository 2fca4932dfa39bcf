/*
 * Quantises ink coverage by pushing the rounding error of a pixel onto neighbours not yet visited.
 * Line handles one row per call; the error rows, direction and noise state carry over, so one
 * object serves one plane, top row first.
 */
#include "halftone.h"

#include <algorithm>
#include <cmath>

namespace tools {

namespace {
// Spread of the threshold noise, in levels: enough to break up textures, too little to be seen.
constexpr float kThresholdNoise = 0.3f;
}  // namespace

ErrorDiffusion::ErrorDiffusion(int width, int maxLevel)
    : width_(width), maxLevel_(maxLevel), current_(static_cast<std::size_t>(width) + 2),
      next_(static_cast<std::size_t>(width) + 2) {}

void ErrorDiffusion::Line(std::span<const std::uint8_t> coverage, std::size_t stride, std::span<std::uint8_t> levels) {
    // After the last swap this row holds spent errors, which would be added a second time if not
    // cleared.
    std::fill(next_.begin(), next_.end(), 0.0f);
    const float steps = static_cast<float>(maxLevel_);
    const int step = leftToRight_ ? 1 : -1;
    int x = leftToRight_ ? 0 : width_ - 1;
    float *current = current_.data() + 1;  // past the guard pixel
    float *next = next_.data() + 1;
    for (int n = 0; n < width_; ++n, x += step) {
        // With maxLevel 3, coverage 128 asks for 1.51; if that becomes level 2, the next pixel
        // receives -0.49 * 7/16 = -0.22.
        const float wanted = coverage[static_cast<std::size_t>(x) * stride] / 255.0f * steps + current[x];
        noise_ ^= noise_ << 13;
        noise_ ^= noise_ >> 17;
        noise_ ^= noise_ << 5;
        const float jitter = (static_cast<float>(noise_ >> 16) / 65536.0f - 0.5f) * kThresholdNoise;
        const float level = std::clamp(std::round(wanted + jitter), 0.0f, steps);
        levels[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(level);
        // Measured without the jitter, so the noise shifts thresholds but not the average tone.
        const float error = wanted - level;
        current[x + step] += error * (7.0f / 16);
        next[x - step] += error * (3.0f / 16);
        next[x] += error * (5.0f / 16);
        next[x + step] += error * (1.0f / 16);
    }
    std::swap(current_, next_);
    leftToRight_ = !leftToRight_;
}

}  // namespace tools
