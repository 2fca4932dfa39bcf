// Documents the application renders itself (PDF, PNG, JPEG) reach the driver as the streamed
// raster formats do: the job started, every sheet a page of raster rows, the job ended. This loop
// is shared by their filters; the filter says how a sheet is made ready and what its rows hold.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <functional>
#include <span>

namespace bandoutapp {

struct SheetSource {
    // Makes sheet 1, 2, ... ready; false when it cannot be printed, with the job's reason and
    // message set, which ends the job.
    std::function<bool(unsigned sheet)> prepare;
    // RGB row y of the sheet on the paper, header.cupsWidth pixels.
    std::function<void(unsigned y, std::span<std::uint8_t> rgb)> row;
};

// Prints the sheets through the driver's raster callbacks, turning the rows grey for a grey
// raster and counting each finished sheet as an impression; stops early when the job is
// cancelled or the application is stopping. False when the job failed, or did not print every
// sheet for any reason but its cancellation.
bool PrintSheets(pappl_job_t *job, pappl_device_t *device, pappl_pr_options_t &options, unsigned sheets,
                 const SheetSource &source);

}  // namespace bandoutapp
