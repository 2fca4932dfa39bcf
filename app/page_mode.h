// What a page of a job prints in: the job's options (print-quality, media-col's media-type and
// media-source, print-color-mode) and the page's raster header turned into the mode of the page,
// or refused with the reason a client reads. Kept apart from the driver's callbacks so that the
// fuzz targets map every header and option a client may send without a running printer.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <string>

#include "raster_page.h"

namespace bandoutapp {

// The IPP media-type keyword of a media code of the mode table, and back (-1 when it names none).
std::string MediaTypeKeyword(std::int16_t media);
int MediaOfType(const char *keyword);

// The quality code of the mode table for an IPP print-quality (normal for any other value).
std::int16_t QualityOf(ipp_quality_t quality);

// The page's mode from the job's options and raster header; false with a message when the printer
// cannot print it. greyFromRgb: an RGB raster printed in monochrome, each row turned grey first.
bool ModeOfPage(const pappl_pr_options_t &options, host::PageMode &mode, bool &greyFromRgb, std::string &error);

}  // namespace bandoutapp
