/*
 * Fills the noise table once, on the first call, from a shift-and-xor generator with a constant
 * starting state.
 */
#include "threshold_noise.h"

#include <vector>

namespace render {

const std::int16_t *ThresholdNoise() {
    static const std::vector<std::int16_t> table = [] {
        std::vector<std::int16_t> noise(static_cast<std::size_t>(kNoiseSteps) * kNoiseLanes);
        std::uint32_t state = 0x9E3779B9u;
        for (std::int16_t &value : noise) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // A uniform 16-bit value r gives r / 64 + r / 256: -640 to 638.
            const int r = static_cast<std::int16_t>(state >> 16);
            // With the half level of 2048 added, r = -32768 stores 1408 and r = 32767 stores 2686.
            value = static_cast<std::int16_t>((r >> 6) + (r >> 8) + kLevelUnit / 2);
        }
        return noise;
    }();
    return table.data();
}

}  // namespace render
