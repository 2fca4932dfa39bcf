// The job a host prints, in the terms of the output library: the settings that choose its mode,
// the job record made from them, and what the printer family offers a client (its resolutions,
// its named qualities, the defaults).
#pragma once

#include <array>
#include <cstdint>

#include "bandout.h"

namespace host {

inline constexpr std::array<int, 2> kResolutions = {300, 600};
inline constexpr int kDefaultResolution = 600;
inline constexpr std::int16_t kDefaultMedia = 0;
inline constexpr std::int16_t kDefaultQuality = 5;

// The print qualities a client names (IPP print-quality, the PPD's cupsPrintQuality): draft prints
// the fewest levels, high the light inks.
struct NamedQuality {
    const char *name;
    std::int16_t quality;
};
inline constexpr std::array<NamedQuality, 3> kNamedQualities = {{{"Draft", 15}, {"Normal", kDefaultQuality}, {"High", 0}}};

// The settings of a job that choose its mode: the plane formats (quality, media, extra levels),
// the band height (resolution, continuous) and continuous paper; and the version of the record's
// layout the host writes them in.
struct JobMode {
    std::int16_t quality = 0;
    std::int16_t media = 0;
    std::int16_t resolution = 600;
    bool continuous = false;
    std::int16_t extraLevels = 1;
    std::int16_t version = kLastParameterVersion;
};

// True when two jobs print in the same mode, so that a continuous job can go on from one to the other.
bool SameMode(const JobMode &a, const JobMode &b);

// The job record of a mode. module is the module that holds the library's built-in tables.
JobParameters ParametersFor(const JobMode &mode, void *module);

}  // namespace host
