// `bandout decode`: reads a printer stream back as a printer would. Every command is checked, the
// stream is cut into pages, each page's planes are rebuilt from its bands and skips, the plane
// formats (ternary packing, light split) are undone, and the inks are composited into a colour
// preview. A report per page says what the stream held.
#pragma once

#include <cstdint>
#include <string>

namespace tools {

struct DecodeOptions {
    std::string input;
    std::string preview;         // PNG; with several pages, one file per page ("name-2.png")
    std::string planesDirectory;  // one PNG per plane as sent
    std::string levelsDirectory;  // the rebuilt halftone levels of K, Y, M, C as level dumps
    // The job's mode, as the printer is told it: how 2-bit planes are to be read.
    std::int16_t quality = 0;
    std::int16_t media = 0;
    std::int16_t extraLevels = 1;
    bool continuous = false;
    int reduce = 1;  // the preview averages blocks of reduce x reduce pixels
    // The page size in pixels, which the stream does not carry; 0: taken from the stream, the width
    // of its longest line and the height of the bands it sends or skips.
    int pageWidth = 0;
    int pageHeight = 0;
};

int RunDecode(const DecodeOptions &options);

}  // namespace tools
