// Draws tone curves as an SVG chart: input level across, output level up (both 0 to 255, the
// curves' sixteenths shown as fractions), a grid, the identity as a grey reference diagonal, one
// coloured line per curve and a legend.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct PlotCurve {
    std::string label;
    std::array<std::int16_t, 256> entries{};
    int colour = 0;       // index into the chart's palette; curves of one colour slot share it
    bool dashed = false;  // tells apart two curves of one colour, such as the two adjustment values
};

// The whole SVG document.
[[nodiscard]] std::string CurveChart(const std::string &title, const std::string &subtitle, const std::vector<PlotCurve> &curves);

}  // namespace tools
