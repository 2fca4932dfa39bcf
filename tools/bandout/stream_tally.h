// Counts what a stream is made of, command by command: bands sent, raster skips, plane selections,
// and the blocks and bytes of each plane. Render prints it for the stream it wrote, decode for the
// stream it read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "stream_reader.h"

namespace tools {

struct StreamTally {
    long long headers = 0;
    long long bandsSent = 0;
    long long skipCommands = 0;
    long long skippedBands = 0;
    long long selections = 0;
    std::array<long long, 7> blocks{};       // per plane, empty blocks included
    std::array<long long, 7> emptyBlocks{};  // per plane: blocks without data
    std::array<long long, 7> blockBytes{};   // per plane, the 5-byte frames included
    long long bytes = 0;                     // every command, frames included
    int planesSeen = 0;                      // the widest plane selection met: 1, 4 or 7

    // Adds the commands; selectedPlanes carries the plane selection from one call to the next, as a
    // printer keeps it (0 before any).
    void Add(std::span<const stream::Command> commands, int &selectedPlanes);
    void Add(const StreamTally &other);
};

}  // namespace tools
