// Rebuilds the planes of one page from its commands: raster skips and bands advance the band
// position, the plane selection says which planes the blocks of a band carry, and each block's
// lines land at their line numbers. Lines that no block carries are blank.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "stream_reader.h"

namespace stream {

inline constexpr int kMaxStreamPlanes = 7;

struct PageImage {
    int linesPerBand = 0;  // from ESC ( J; 0 until one is read
    int planeCount = 0;    // 4 or 7 once an all-plane selection was read, else 0
    long long bands = 0;   // band position after the last command: bands sent and skipped
    int bandsSent = 0;
    int skipCommands = 0;
    int selections = 0;
    // Decoded lines of each plane by line number, without the zero bytes after the last inked one.
    std::vector<std::vector<std::uint8_t>> lines[kMaxStreamPlanes];

    // The bytes of a plane's line (empty for a blank or missing line).
    const std::vector<std::uint8_t> &Line(int plane, int lineNumber) const;
};

// What a printer keeps from one page to the next: the band height and the plane selection (in a
// continuous job the selection of one page stays current on the next).
struct StreamContext {
    int linesPerBand = 0;
    int selectedPlanes = 0;  // blocks per band: 1, 4 or 7; 0 before any selection
};

// Reads the commands of one page, starting from and updating the context. A page header may stand
// anywhere (a form feed sends one before the page's last band); blocks before an ESC ( J or an
// ESC ( L, blocks of the wrong line count and bands beyond the page's reach are refused with the
// offending command's offset.
[[nodiscard]] bool ReadPage(std::span<const Command> commands, std::span<const std::uint8_t> input, PageImage &page,
                            ReadError &error, StreamContext &context);

// The same for a page read on its own.
[[nodiscard]] inline bool ReadPage(std::span<const Command> commands, std::span<const std::uint8_t> input,
                                   PageImage &page, ReadError &error) {
    StreamContext context;
    return ReadPage(commands, input, page, error, context);
}

}  // namespace stream
