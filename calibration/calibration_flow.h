// One calibration call from end to end: find the copy through the index file, check that a
// recorded copy is current, or copy the source database, calibrate the copy and record it.
#pragma once

#include "context.h"
#include "status.h"

// Reads and parses the index file and makes the copy name: the outcome, or the failures
// kOutOfMemory and kFileFailed (a new copy needs a name and none is free).
[[nodiscard]] Result<Outcome> FindCopy(CalibrationContext &context);

// For a Found copy: Found when it exists and carries the source's identification string, else
// Rebuild.
[[nodiscard]] Outcome CheckCopy(const CalibrationContext &context);

// Copies the source database whole to the copy name in targetDir: kOk or kFileFailed.
[[nodiscard]] Status CopyDatabase(CalibrationContext &context);

// Adds the copy to the index file for a NewIndex or NewRecord outcome, or writes the index anew
// when a record was dropped.
[[nodiscard]] Status RecordCopy(CalibrationContext &context, Outcome outcome);
