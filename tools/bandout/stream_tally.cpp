/*
 * Walks decoded commands once and sorts them into counters by letter. Raster blocks are assigned
 * to planes purely by their position since the last selection or completed band, so command order
 * matters. The caller's selectedPlanes links successive calls, while the second Add merges
 * finished tallies.
 */
#include "stream_tally.h"

namespace tools {

void StreamTally::Add(std::span<const stream::Command> commands, int &selectedPlanes) {
    // Starts at zero on every call, so a span has to begin at a band boundary for blocks to land
    // on the right planes.
    int blockInBand = 0;
    for (const stream::Command &command : commands) {
        bytes += static_cast<long long>(stream::kFrameSize + command.parameter.size());
        switch (command.letter) {
            case stream::kStartLetter: ++headers; break;
            case stream::kPlaneSelectionLetter:
                ++selections;
                selectedPlanes = static_cast<int>(command.planes.size());
                if (selectedPlanes > planesSeen) planesSeen = selectedPlanes;
                blockInBand = 0;
                break;
            case stream::kRasterSkipLetter:
                ++skipCommands;
                skippedBands += command.skipCount;
                break;
            case stream::kRasterBlockLetter: {
                // Positions past the seventh share the last slot, keeping the index inside the
                // arrays.
                const auto plane = static_cast<std::size_t>(blockInBand < 7 ? blockInBand : 6);
                ++blocks[plane];
                if (command.parameter.empty()) ++emptyBlocks[plane];
                blockBytes[plane] += static_cast<long long>(stream::kFrameSize + command.parameter.size());
                // With 4 planes selected, blocks 0 to 3 complete one band and the next counts as
                // plane 0 again. Before any selection the position stays 0 and no band is counted.
                if (selectedPlanes > 0 && ++blockInBand >= selectedPlanes) {
                    blockInBand = 0;
                    ++bandsSent;
                }
                break;
            }
            default: break;
        }
    }
}

void StreamTally::Add(const StreamTally &other) {
    headers += other.headers;
    bandsSent += other.bandsSent;
    skipCommands += other.skipCommands;
    skippedBands += other.skippedBands;
    selections += other.selections;
    for (std::size_t p = 0; p < blocks.size(); ++p) {
        blocks[p] += other.blocks[p];
        emptyBlocks[p] += other.emptyBlocks[p];
        blockBytes[p] += other.blockBytes[p];
    }
    bytes += other.bytes;
    // A width, not a count, so the larger value is kept instead of a sum.
    if (other.planesSeen > planesSeen) planesSeen = other.planesSeen;
}

}  // namespace tools
