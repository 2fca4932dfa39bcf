// The page modes of the application (app/page_mode.h): the job's options and the page's raster
// header as the mode table knows them, so that a page the printer cannot print fails its job with
// the reason before any of it is printed.
#include "page_mode.h"

#include <cstring>

#include "job_mode.h"
#include "mode_tables.h"
#include "raster_rule.h"

namespace bandoutapp {

using host::PageMode;
using host::RasterInput;

std::string MediaTypeKeyword(std::int16_t media) { return "media-" + std::to_string(media); }

int MediaOfType(const char *keyword) {
    for (std::int16_t media : modes::kMediaCodes)
        if (MediaTypeKeyword(media) == keyword) return media;
    return -1;
}

std::int16_t QualityOf(ipp_quality_t quality) {
    const char *name = quality == IPP_QUALITY_DRAFT ? "Draft" : quality == IPP_QUALITY_HIGH ? "High" : "Normal";
    for (const auto &named : host::kNamedQualities)
        if (std::strcmp(named.name, name) == 0) return named.quality;
    return host::kDefaultQuality;
}

// The resolution and the layout of the rows are the one raster rule of every host, which reads a
// client's colour space as the number it is; what is the application's own follows it.
bool ModeOfPage(const pappl_pr_options_t &options, PageMode &mode, bool &greyFromRgb, std::string &error) {
    const auto &header = options.header;
    mode = PageMode{};
    if (!host::AcceptResolution(header, mode, error) || !host::AcceptLayout(header, mode, error)) return false;
    // PAPPL hands the driver its rows one at a time, as the raster types the printer offers: ink
    // levels, which come planar or banded, are not among them.
    if (mode.input == RasterInput::kInkLevels) {
        error = "the printer takes 8-bit sRGB or grey raster, not colour space " + std::to_string(header.cupsColorSpace) +
                " at " + std::to_string(header.cupsBitsPerPixel) + " bits a pixel";
        return false;
    }
    greyFromRgb = mode.input == RasterInput::kRgb && options.print_color_mode == PAPPL_COLOR_MODE_MONOCHROME;
    if (greyFromRgb) {
        mode.input = RasterInput::kGrey;
        mode.bytesPerLine = mode.bytesPerColourLine = static_cast<unsigned>(mode.width);
    }
    mode.quality = QualityOf(options.print_quality);
    const int media = MediaOfType(options.media.type);
    mode.media = static_cast<std::int16_t>(media < 0 ? host::kDefaultMedia : media);
    mode.extraLevels = 1;
    mode.continuous = std::strstr(options.media.source, "roll") != nullptr ? 1 : 0;
    host::SetFormats(mode);
    return true;
}

}  // namespace bandoutapp
