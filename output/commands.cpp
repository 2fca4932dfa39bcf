// Filling and sending the printer's commands.
#include "commands.h"

#include <algorithm>

#include "command_list.h"

// Fills the variable bytes of the command templates and sends runs of blank bands. SendRasterSkip
// fills one small-command node per piece through WriteRasterSkip and lists it before looking for
// the next. MakePageHeader and PlaneSelection only supply bytes; sending them is left to the
// caller.
std::size_t WriteRasterSkip(std::uint16_t count, std::uint8_t *out) {
    if (static_cast<std::int16_t>(count) < 1) return 0;
    std::copy(kRasterSkipCommand.begin(), kRasterSkipCommand.end(), out);
    // The skip count is the one big-endian number of the stream.
    out[kSkipCountOffset] = static_cast<std::uint8_t>(count >> 8);
    out[kSkipCountOffset + 1] = static_cast<std::uint8_t>(count & 0xFF);
    return kRasterSkipSize;
}

bool SendRasterSkip(OutputSession &session, std::int32_t count) {
    for (std::int32_t commands = SkipCommandCount(count); commands > 0;) {
        const std::int32_t inPiece = std::min(commands, kMaxSkipsPerPiece);
        const auto pieceSize = static_cast<std::uint32_t>(inPiece) * kRasterSkipSize;
        BufferNode *node = FirstEmptyNode(session.smallCommands, pieceSize);
        // Pieces listed before a failure stay in the list.
        if (!node) return false;
        for (std::int32_t i = 0; i < inPiece; ++i) {
            // For 40000 bands the parts are 32767 and 7233: two commands, 14 bytes, one piece.
            const std::int32_t part = std::min(count, kMaxSkipPerCommand);
            node->cursor += WriteRasterSkip(static_cast<std::uint16_t>(part), node->cursor);
            count -= part;
        }
        if (!AppendNodeContents(*session.commandList, *node)) return false;
        commands -= inPiece;
    }
    return true;
}

PageHeader MakePageHeader(std::int16_t linesPerBand) {
    PageHeader header{};
    auto at = std::copy(kStartCommand.begin(), kStartCommand.end(), header.begin());
    std::copy(kBandHeightCommand.begin(), kBandHeightCommand.end(), at);
    // The height is the last of the 12 bytes, at 6 + 5 = 11; a height of 300 would go out as 44.
    header[kStartCommand.size() + kBandHeightOffset] = static_cast<std::uint8_t>(linesPerBand & 0xFF);
    return header;
}

std::span<const std::uint8_t> PlaneSelection(SelectedPlanes selection, bool sevenPlanes) {
    if (selection == kFirstPlaneOnly) return kSelectFirstPlane;
    if (selection == kAllPlanes) return sevenPlanes ? std::span<const std::uint8_t>(kSelectSevenPlanes)
                                                    : std::span<const std::uint8_t>(kSelectFourPlanes);
    // Other selections give an empty span, so there is nothing to send.
    return {};
}
