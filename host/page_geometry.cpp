/*
 * Converts line counts and point coordinates into whole bands and device dots, keeping no state
 * between calls.
 */
#include "page_geometry.h"

#include <cmath>

#include "mode_tables.h"

namespace host {

std::int64_t RoundedUpToBands(std::int64_t lines, std::int16_t resolution, bool continuous) {
    const std::int64_t band = modes::LinesPerBand(resolution, continuous ? 1 : 0);
    return (lines + band - 1) / band * band;
}

Placement PlacementOfBox(const float (&box)[4], float pageHeight, int resolution) {
    // Each test must hold, so a NaN coordinate also ends at the corner; the upper limits keep the
    // dots within int.
    const bool placed = box[2] > box[0] && box[3] > box[1] && box[0] >= 0 && box[1] >= 0 && pageHeight >= box[3] &&
                        box[0] < 72.0f * 100 && pageHeight < 72.0f * 1000;
    if (!placed) return {};
    const auto dots = [resolution](float points) {
        return static_cast<int>(std::lround(points * static_cast<float>(resolution) / 72.0f));
    };
    // Box heights count upwards: at 300 dpi, a top of 720 on 792 points gives 300 dots.
    return {dots(box[0]), dots(pageHeight - box[3])};
}

}  // namespace host
