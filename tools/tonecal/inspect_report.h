// The report of `tonecal inspect`: a table database laid out for reading, and the curves of one of
// its tone tables as the chart draws them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "curve_plot.h"
#include "database_reader.h"

namespace tools {

// The header, the directories, every print-mode section and every tone table with its curves.
void PrintDatabase(std::FILE *out, const std::string &path, const DatabaseInfo &info);

// The curves of tone table id (without one: the first that has curves and is read), with the
// chart's title and subtitle; false with a message when there is no such table.
[[nodiscard]] bool PlotTable(const std::string &path, const DatabaseInfo &info, std::optional<std::int32_t> id,
                             std::vector<PlotCurve> &curves, std::string &title, std::string &subtitle, std::string &error);

}  // namespace tools
