/*
 * Compares job modes and fills the output library's packed job record from one; fields not set
 * here stay zero.
 */
#include "job_mode.h"

#include <cstddef>
#include <cstring>

namespace host {

// The version is left out: it only selects the record's layout, so jobs that differ in nothing
// else count as one mode.
bool SameMode(const JobMode &a, const JobMode &b) {
    return a.quality == b.quality && a.media == b.media && a.extraLevels == b.extraLevels && a.resolution == b.resolution &&
           a.continuous == b.continuous;
}

JobParameters ParametersFor(const JobMode &mode, void *module) {
    JobParameters params{};
    params.version = mode.version;
    params.quality = mode.quality;
    params.media = mode.media;
    params.resolution = mode.resolution;
    params.continuous = mode.continuous ? 1 : 0;
    params.extraLevels = mode.extraLevels;
    // The module handle lies unaligned in the packed record on 64-bit systems.
    std::memcpy(reinterpret_cast<std::uint8_t *>(&params) + offsetof(JobParameters, module), &module, sizeof module);
    return params;
}

}  // namespace host
