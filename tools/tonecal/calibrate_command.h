// tonecal calibrate: one call of the library's export with the arguments given on the command
// line, reported as the status by name, the outcome and the name handed back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct CalibrateOptions {
    std::int16_t deviceNumber = 0;
    std::int16_t deviceClass = 1;
    std::vector<std::int32_t> keys = {0, 0, 0};
    std::vector<std::int16_t> adjustments;
    std::string sourceName;
    std::string sourceDirectory = ".";
    std::string targetDirectory;
    std::string indexPrefix;
};

// The exit status: 0 when the library returned success.
int RunCalibrate(const CalibrateOptions &options);

// The name of a status of the export, such as "NotAllowed"; "unknown" for any other value.
const char *CalibrationStatusName(std::int16_t status);

}  // namespace tools
