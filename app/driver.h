// The printer driver of the application: what the printer family offers over IPP (resolutions,
// media, media types from the mode table, qualities, colour modes, margins) and the raster
// callbacks that separate, halftone and drive the output library for every page of a job.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <span>
#include <string>

namespace bandoutapp {

inline constexpr const char *kDriverName = "bandout";
inline constexpr const char *kDriverDescription = "Bandout colour inkjet";
inline constexpr const char *kDeviceId = "MFG:Bandout;MDL:Colour Inkjet;CMD:BANDOUT;";
// The format of a finished printer stream, which the printer takes as it is.
inline constexpr const char *kStreamFormat = "application/vnd.bandout-stream";

// The grey of 8-bit RGB pixels (0 black, 255 white), as a monochrome job prints them.
void GreyOfRgb(std::span<const std::uint8_t> rgb, std::span<std::uint8_t> grey);

// Fills in the driver data of a printer: pappl_pr_driver_cb_t.
bool DriverCallback(pappl_system_t *system, const char *driverName, const char *deviceUri, const char *deviceId,
                    pappl_pr_driver_data_t *data, ipp_t **attrs, void *context);

// The four inks as the printer's supplies (pappl_printer_cb_t and pappl_pr_create_cb_t).
void SetInkSupplies(pappl_printer_t *printer, void *context = nullptr);

// Ends a job with a reason and a message a client reads in job-state-reasons and job-state-message.
void FailJob(pappl_job_t *job, pappl_jreason_t reason, const std::string &message);

}  // namespace bandoutapp
