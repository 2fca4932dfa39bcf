// Pictures written by the tools: 8-bit PNG files (colour previews and plane pictures), and the
// level dumps that hold one halftone level per pixel as a binary PGM whose maximum value is the
// plane's highest level, so that render's input planes and decode's output planes compare byte for
// byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tools {

// channels 1 (grey) or 3 (RGB), rows packed without padding.
[[nodiscard]] bool WritePng(const std::string &path, int width, int height, int channels,
                            std::span<const std::uint8_t> pixels, std::string &error);

[[nodiscard]] bool WriteLevelDump(const std::string &path, int width, int height, int maxLevel,
                                  std::span<const std::uint8_t> levels, std::string &error);

}  // namespace tools
