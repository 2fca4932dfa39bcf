// The ink adjustments of the application's jobs: one IPP attribute per ink (cyan-adjustment, ...),
// offered as the driver's vendor attributes with a printer default an administrator sets, checked
// where a job or a default comes in, and turned into each job's calibrated tone curves through the
// host's calibration of the installed tables.
#pragma once

#include <pappl/pappl.h>

#include <array>
#include <string>

#include "ink_slots.h"
#include "job_calibration.h"

namespace bandoutapp {

// In slot order (C, M, Y, K): "cyan-adjustment", ...
const std::array<std::string, host::kInkSlots> &AdjustmentAttributes();

// Adds the four attributes to the driver data (as vendor attributes) and their -supported and
// -default values to the printer's driver attributes.
void AddAdjustmentAttributes(pappl_pr_driver_data_t &data, ipp_t *attrs);

// Why the application's checks of a job's adjustments and of a printer's defaults do not take the
// framework's place (it then refuses to start); empty when they do.
std::string AdjustmentChecksProblem();

// Where every job's tables come from, and the folder under which each printer keeps its own copies
// (a folder per printer id); set once before any job prints.
void SetCalibrationFolders(const std::string &tablesDirectory, const std::string &calibrationRoot);

// The job's adjustments: its own values, the printer's defaults for those it does not name. False
// with a message when a value is none of -3, 0 and 3 (a job that came in past the check).
bool JobAdjustments(pappl_job_t *job, const pappl_pr_options_t &options, host::Adjustments &adjustments, std::string &error);

// The job's calibration from the installed tables into its printer's folder. A job that cannot be
// calibrated prints with the identity curves and says why in its message and the log.
host::JobCalibration CalibrateJob(pappl_job_t *job, const host::Adjustments &adjustments);

// Reports a warning the calibration added since `before` was its warning.
void ReportCalibrationWarning(pappl_job_t *job, const host::JobCalibration &calibration, const std::string &before);

}  // namespace bandoutapp
