// What the printer's PPD writes into a CUPS raster page header and how the filter reads it back into
// the job's mode: the choices the PPD offers are derived here from the mode table, and a page header
// becomes the job parameters, the raster layout and where the raster lies on the paper.
//
// Conventions between the PPD and the filter (the PPD's option code sets these header fields):
//   HWResolution      the resolution, equal in both directions: 300 or 600
//   MediaType         "Media<code>" for a media code of the mode table; when empty, cupsMediaType
//                     holds the code (Ghostscript's raster device takes it from setpagedevice)
//   cupsCompression   the quality code
//   cupsInteger[0]    1: continuous (roll) paper feed
//   cupsInteger[1]    1: quality 15 without extra levels (every plane 1 bit)
//   cupsColorSpace    what the PPD asks for: RGB (colour) or W (grey), 8 bits, chunky; which
//                     colour spaces and layouts print is the rule every host keeps
//                     (host/raster_rule.h), which takes ink-level KCMY and CMYK too
//   cupsImagingBBox   where the raster lies on the paper; pixel 0 of a stream line is the paper's
//                     left edge and line 0 its top edge
#pragma once

#include <cups/raster.h>

#include <array>
#include <cstdint>
#include <string>

#include "job_mode.h"
#include "mode_tables.h"
#include "raster_page.h"

namespace cupsfilter {

inline constexpr unsigned kContinuousField = 0;  // cupsInteger index
inline constexpr unsigned kNoExtraLevelsField = 1;

// One print-quality choice of the PPD: every quality code of the table with its extra levels, and
// the quality code whose 2-bit planes fall back to 1 bit once more without them.
struct QualityChoice {
    std::int16_t quality;
    std::int16_t extraLevels;
};

constexpr auto MakeQualityChoices() {
    std::array<QualityChoice, modes::kQualityCodes.size() + 1> choices{};
    std::size_t n = 0;
    for (std::int16_t quality : modes::kQualityCodes) {
        choices[n++] = {quality, 1};
        if (quality == modes::kExtraLevelsQuality) choices[n++] = {quality, 0};
    }
    return choices;
}

inline constexpr auto kQualityChoices = MakeQualityChoices();
static_assert(kQualityChoices.back().quality != 0 || kQualityChoices.back().extraLevels != 0,
              "every slot of the quality choices is filled");

// PPD keywords: "Q5", "Q15" and "Q15Bilevel"; "Media7".
std::string QualityKeyword(const QualityChoice &choice);
std::string MediaKeyword(std::int16_t media);

using host::PageMode;

// Reads a page header; false with a one-line message when the printer cannot print it.
[[nodiscard]] bool MapHeader(const cups_page_header2_t &header, PageMode &mode, std::string &error);

}  // namespace cupsfilter
