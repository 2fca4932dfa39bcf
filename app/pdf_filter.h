// PDF documents: each page rendered with poppler at the job's resolution and colour, placed on the
// page (centred, shrunk to fit when larger, turned when its orientation differs from the paper's)
// and handed to the driver's raster callbacks line by line.
#pragma once

#include <pappl/pappl.h>

namespace bandoutapp {

// Registers the filter from application/pdf to the printer's raster, before the system runs.
void RegisterPdfFilter(pappl_system_t *system);

}  // namespace bandoutapp
