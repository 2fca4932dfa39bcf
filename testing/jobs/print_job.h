// A whole print job as a host gives it to the output module: the job parameters and, page by page,
// the raster lines of every plane, held in memory so that one job can be printed again and again
// (one session after another, or many at once) and its streams compared.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bandout.h"
#include "job_mode.h"

namespace jobs {

inline constexpr int kHostPlanes = 4;  // K, Y, M, C; a seven-plane session splits off the rest

struct JobLine {
    std::int32_t lineNumber = 0;
    std::array<std::vector<std::uint8_t>, kHostPlanes> planes;  // empty: the plane has no line
};

struct JobPage {
    std::vector<JobLine> lines;
    std::int32_t feedLength = 0;  // continuous mode: the form feed that ends the page
};

struct PrintJob {
    host::JobMode mode;      // its job record is host::ParametersFor(mode, module)
    std::int16_t width = 0;  // pixels of every line
    std::vector<JobPage> pages;
};

// The built-in test page, shrunk by scale, rendered pageCount times for the job's plane formats.
// Lines without ink are left out, as a host does; shift moves the page down by that many lines, so
// that jobs made with different shifts differ in their skips.
PrintJob MakeTestPageJob(std::int16_t quality, std::int16_t media, std::int16_t resolution, bool continuous,
                         double scale, int pageCount, int shift = 0);

// The raster line of a job line. The module rewrites a host's lines in place, so the planes are
// copies, held in scratch until the line has been produced.
RasterLine LineOf(const JobLine &line, std::int16_t width, std::array<std::vector<std::uint8_t>, kHostPlanes> &scratch);

struct PrintResult {
    std::uint16_t failedStatus = 0;   // the first status that was not the expected one; 0 none
    std::vector<std::uint8_t> stream; // every piece handed back, in order
};

// Prints the job through the exports from OutputOpen to OutputClose, as a host does.
PrintResult Print(const PrintJob &job, void *module);

}  // namespace jobs
