// One calibration call from end to end: find the copy through the index file, check that a
// recorded copy is current, or copy the source database, calibrate the copy and record it.
#pragma once

#include "context.h"
#include "status.h"

// Reads and parses the index file and sets the outcome and the copy name: kOk, kOutOfMemory, or
// kFileFailed when a new copy needs a name and none is free.
[[nodiscard]] Status FindCopy(CalibrationContext &context);

// For Found: keeps Found when the copy exists and carries the source's identification string,
// else sets Rebuild. Always kOk.
[[nodiscard]] Status CheckCopy(CalibrationContext &context);

// Copies the source database whole to the copy name in targetDir: kOk or kFileFailed.
[[nodiscard]] Status CopyDatabase(CalibrationContext &context);

// Adds the copy to the index file, or writes the index anew when a record was dropped.
[[nodiscard]] Status RecordCopy(CalibrationContext &context);
