// tonecal inspect: a table database laid out for reading, and its curves (or the built-in ones)
// drawn as a chart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tools {

struct InspectOptions {
    std::string database;             // empty with builtIn
    std::string plot;                 // SVG file to write; empty: no chart
    std::optional<std::int32_t> section;  // the tone table to plot
    bool builtIn = false;             // plot the module's built-in curves instead of a database's
};

int RunInspect(const InspectOptions &options);

}  // namespace tools
