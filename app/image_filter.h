// PNG and JPEG documents, read by the application's own readers (image_readers.h), placed on the
// paper as the job's print-scaling and orientation-requested ask, and printed through the driver's
// raster callbacks, one sheet a copy.
#pragma once

#include <pappl/pappl.h>

namespace bandoutapp {

// Registers the filters, before the system runs. PAPPL registers readers of its own for PNG and
// JPEG to its raster when the system is created, and keeps the first filter of a pair of types;
// but a job looks for a filter to the driver's own format first, so these are registered to that
// format and take every PNG and JPEG job.
void RegisterImageFilters(pappl_system_t *system);

}  // namespace bandoutapp
