// `bandout modes`: the plane formats of every quality and media code of the built-in mode table.
#pragma once

#include <cstdint>

namespace tools {

struct ModesOptions {
    std::int16_t resolution = 600;
    bool continuous = false;
    std::int16_t extraLevels = 1;
};

// Prints the table to standard output; returns the process exit status.
int RunModes(const ModesOptions &options);

}  // namespace tools
