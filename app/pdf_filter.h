// PDF documents: each page rendered with poppler at the job's resolution and colour, placed on the
// page (centred, shrunk to fit when larger, turned when its orientation differs from the paper's)
// and handed to the driver's raster callbacks line by line.
#pragma once

#include <pappl/pappl.h>

namespace bandoutapp {

// A pappl_mime_filter_cb_t from application/pdf to the printer's raster.
bool PdfFilter(pappl_job_t *job, pappl_device_t *device, void *context);

}  // namespace bandoutapp
