// Filling and sending the printer's commands.
#include "commands.h"

#include <algorithm>

std::size_t WriteRasterSkip(std::uint16_t count, std::uint8_t *out) {
    if (static_cast<std::int16_t>(count) < 1) return 0;
    std::copy(kRasterSkipCommand.begin(), kRasterSkipCommand.end(), out);
    // The skip count is the one big-endian number of the stream.
    out[kSkipCountOffset] = static_cast<std::uint8_t>(count >> 8);
    out[kSkipCountOffset + 1] = static_cast<std::uint8_t>(count & 0xFF);
    return kRasterSkipSize;
}

PageHeader MakePageHeader(std::int16_t linesPerBand) {
    PageHeader header{};
    auto at = std::copy(kStartCommand.begin(), kStartCommand.end(), header.begin());
    std::copy(kBandHeightCommand.begin(), kBandHeightCommand.end(), at);
    header[kStartCommand.size() + kBandHeightOffset] = static_cast<std::uint8_t>(linesPerBand & 0xFF);
    return header;
}

std::span<const std::uint8_t> PlaneSelectionCommand(PlaneSelection selection, bool sevenPlanes) {
    if (selection == PlaneSelection::kFirstPlane) return kSelectFirstPlane;
    if (selection == PlaneSelection::kAllPlanes) return sevenPlanes ? std::span<const std::uint8_t>(kSelectSevenPlanes)
                                                    : std::span<const std::uint8_t>(kSelectFourPlanes);
    return {};
}
