// `bandout render`: the host side of a print job. Pages (image files or the built-in test page)
// are separated into inks, halftoned to the levels of each plane's format, packed into raster
// lines and fed through the output library's exports in the order a driver host keeps; every
// handed-back command list is written to the output file before OutputComplete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct RenderOptions {
    std::vector<std::string> images;  // none: the built-in test page
    std::string output;
    std::int16_t quality = 0;
    std::int16_t media = 0;
    std::int16_t extraLevels = 1;
    std::int16_t resolution = 600;
    bool continuous = false;
    long long feedLength = -1;  // continuous mode; -1: the page height rounded up to whole bands
    int copies = 1;
    double testPageScale = 1.0;
    std::string dumpPlanesDirectory;  // the halftone levels handed to the library, for checking decode
    // Calibration: the directory of the table database (none: the job prints uncalibrated), the
    // adjustments "C,M,Y,K" and the directory its copies are kept in.
    std::string tablesDirectory;
    std::string adjustments = "0,0,0,0";
    std::string calibrationDirectory;
};

// Returns the process exit status; messages go to standard error, the summary to standard output.
int RunRender(const RenderOptions &options);

}  // namespace tools
