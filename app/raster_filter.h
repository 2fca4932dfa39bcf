// PWG and Apple raster documents, printed from the job's spooled file (the job guard spools them
// like the other formats): each page's rows handed to the driver's raster callbacks as the
// framework hands them over when it prints a raster as it streams in.
#pragma once

#include <pappl/pappl.h>

namespace bandoutapp {

// Registers the filter for image/pwg-raster and image/urf, before the system runs.
void RegisterRasterFilters(pappl_system_t *system);

}  // namespace bandoutapp
