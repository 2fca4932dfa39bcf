// A page to render, one row of ink coverage at a time: a decoded image file (separated from RGB) or
// the built-in test page (drawn in inks directly, so its ramps and patches are pure inks; its grey
// ramp and scene are separated from RGB).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "ink_separation.h"

namespace tools {

struct PageSource {
    int width = 0;
    int height = 0;
    std::string name;  // for the summary: the file and image number, or "test page"
    // Fills kcmy (4 x width bytes: K, C, M, Y coverage per pixel, 0 no ink to 255 full) with row y;
    // colours given as RGB are separated with the job's separation.
    std::function<void(int y, const render::InkSeparation &separation, std::span<std::uint8_t> kcmy)> row;
};

// A plane line's width is a signed 16-bit pixel count.
inline constexpr int kMaxPageWidth = 32767;
// Line numbers beyond this are not read back by the stream reader either.
inline constexpr int kMaxPageHeight = 1 << 20;

}  // namespace tools
