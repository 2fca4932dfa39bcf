// The page modes of the application (app/page_mode.h): the job's options and the page's raster
// header as the mode table knows them, so that a page the printer cannot print fails its job with
// the reason before any of it is printed.
#include "page_mode.h"

#include <cstring>

#include "mode_tables.h"

namespace bandoutapp {

using cupsfilter::PageMode;
using cupsfilter::RasterInput;

std::string MediaTypeKeyword(std::int16_t media) { return "media-" + std::to_string(media); }

int MediaOfType(const char *keyword) {
    for (std::int16_t media : modes::kMediaCodes)
        if (MediaTypeKeyword(media) == keyword) return media;
    return -1;
}

std::int16_t QualityOf(ipp_quality_t quality) {
    const char *name = quality == IPP_QUALITY_DRAFT ? "Draft" : quality == IPP_QUALITY_HIGH ? "High" : "Normal";
    for (const auto &named : cupsfilter::kNamedQualities)
        if (std::strcmp(named.name, name) == 0) return named.quality;
    return cupsfilter::kDefaultQuality;
}

bool ModeOfPage(const pappl_pr_options_t &options, PageMode &mode, bool &greyFromRgb, std::string &error) {
    const auto &header = options.header;
    const unsigned resolution = header.HWResolution[0];
    if (resolution != header.HWResolution[1] || (resolution != 300 && resolution != 600)) {
        error = "the printer prints at 300 or 600 dpi, not " + std::to_string(header.HWResolution[0]) + "x" +
                std::to_string(header.HWResolution[1]) + " dpi";
        return false;
    }
    // A client's raster may hold any 32-bit colour space: it is compared as the number it is.
    const std::uint32_t space = cupsfilter::NumberIn(header.cupsColorSpace);
    const bool rgb = space == CUPS_CSPACE_SRGB || space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_ADOBERGB;
    const bool grey = space == CUPS_CSPACE_SW || space == CUPS_CSPACE_W;
    if (header.cupsBitsPerColor != 8 || (!rgb && !grey) || header.cupsBitsPerPixel != (rgb ? 24u : 8u)) {
        error = "the printer takes 8-bit sRGB or grey raster, not colour space " + std::to_string(space) +
                " at " + std::to_string(header.cupsBitsPerPixel) + " bits a pixel";
        return false;
    }
    if (header.cupsWidth == 0 || header.cupsHeight == 0 || header.cupsWidth > cupsfilter::kMaxWidth) {
        error = "a page of " + std::to_string(header.cupsWidth) + " x " + std::to_string(header.cupsHeight) + " pixels cannot be printed";
        return false;
    }
    greyFromRgb = rgb && options.print_color_mode == PAPPL_COLOR_MODE_MONOCHROME;
    mode = PageMode{};
    mode.quality = QualityOf(options.print_quality);
    const int media = MediaOfType(options.media.type);
    mode.media = static_cast<std::int16_t>(media < 0 ? cupsfilter::kDefaultMedia : media);
    mode.extraLevels = 1;
    mode.resolution = static_cast<std::int16_t>(resolution);
    mode.continuous = std::strstr(options.media.source, "roll") != nullptr ? 1 : 0;
    mode.input = rgb && !greyFromRgb ? RasterInput::kRgb : RasterInput::kGrey;
    mode.width = static_cast<int>(header.cupsWidth);
    mode.height = static_cast<int>(header.cupsHeight);
    mode.rasterBits = 8;
    mode.bytesPerLine = header.cupsWidth * (mode.input == RasterInput::kRgb ? 3 : 1);
    mode.formats = render::FormatsForJob(mode.quality, mode.media, mode.extraLevels);
    return true;
}

}  // namespace bandoutapp
