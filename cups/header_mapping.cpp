#include "header_mapping.h"

#include <algorithm>
#include <cstring>

#include "failure.h"
#include "page_geometry.h"
#include "raster_rule.h"

namespace cupsfilter {
namespace {

using host::Fail;

std::string CodeList(std::span<const std::int16_t> codes) {
    std::string text;
    for (std::size_t i = 0; i < codes.size(); ++i) text += (i ? ", " : "") + std::to_string(codes[i]);
    return text;
}

// The value stays a long, so the 16-bit codes are widened for the comparison; narrowing the value
// instead would let 65537 pass for code 1.
bool IsIn(std::span<const std::int16_t> codes, long value) {
    return std::find(codes.begin(), codes.end(), value) != codes.end();
}

bool ReadMedia(const cups_page_header2_t &header, std::int16_t &media, std::string &error) {
    const std::size_t length = strnlen(header.MediaType, sizeof header.MediaType);
    if (length == 0) {
        if (!IsIn(modes::kMediaCodes, static_cast<long>(header.cupsMediaType)))
            return Fail(error, "media code " + std::to_string(header.cupsMediaType) +
                                   " is not a media of this printer (" + CodeList(modes::kMediaCodes) + ")");
        media = static_cast<std::int16_t>(header.cupsMediaType);
        return true;
    }
    const std::string name(header.MediaType, length);
    for (std::int16_t code : modes::kMediaCodes)
        if (name == MediaKeyword(code)) {
            media = code;
            return true;
        }
    return Fail(error, "media type \"" + name + "\" is not a media of this printer (Media" + CodeList(modes::kMediaCodes) + ")");
}

// The raster's place on the paper: its imaging box's left edge and its distance from the top of
// the page size, in dots.
bool ReadPlacement(const cups_page_header2_t &header, PageMode &mode, std::string &error) {
    const host::Placement placement = host::PlacementOfBox(header.cupsImagingBBox, header.cupsPageSize[1], mode.resolution);
    mode.left = placement.left;
    mode.top = placement.top;
    // On a roll the page ends with a form feed of whole bands, so its end rounded up to a band must
    // be a line number too.
    const std::int64_t end = static_cast<std::int64_t>(mode.top) + mode.height;
    if ((mode.continuous ? host::RoundedUpToBands(end, mode.resolution, true) : end) > INT32_MAX)
        return Fail(error, "the page is " + std::to_string(mode.height) + " lines long below a top margin of " +
                               std::to_string(mode.top) + ", more than a page can be");
    if (mode.LineWidth() > host::kMaxLineWidth)
        return Fail(error, "the page is " + std::to_string(mode.LineWidth()) +
                               " pixels wide with its left margin, more than a line can hold (" +
                               std::to_string(host::kMaxLineWidth) + ")");
    return true;
}

}  // namespace

// Quality 3 gives "Q3" with extra levels and "Q3Bilevel" without them.
std::string QualityKeyword(const QualityChoice &choice) {
    // Built by appending: GCC 12 at -O3 sees a false overlap (-Wrestrict) in a literal + a
    // temporary string, which inserts the literal in front of the temporary.
    std::string keyword = "Q";
    keyword += std::to_string(choice.quality);
    if (!choice.extraLevels) keyword += "Bilevel";
    return keyword;
}

// ReadMedia compares header names with this text, so a change of spelling here also changes which
// names are accepted.
std::string MediaKeyword(std::int16_t media) { return "Media" + std::to_string(media); }

bool MapHeader(const cups_page_header2_t &header, PageMode &mode, std::string &error) {
    mode = PageMode{};
    if (!host::AcceptResolution(header, mode, error)) return false;
    if (!IsIn(modes::kQualityCodes, static_cast<long>(header.cupsCompression)))
        return Fail(error, "quality code " + std::to_string(header.cupsCompression) +
                               " (cupsCompression) is not a quality of this printer (" + CodeList(modes::kQualityCodes) + ")");
    mode.quality = static_cast<std::int16_t>(header.cupsCompression);
    mode.extraLevels = header.cupsInteger[kNoExtraLevelsField] == 1 ? 0 : 1;
    mode.continuous = header.cupsInteger[kContinuousField] == 1 ? 1 : 0;
    if (!ReadMedia(header, mode.media, error)) return false;
    if (!host::AcceptLayout(header, mode, error)) return false;
    if (!ReadPlacement(header, mode, error)) return false;
    host::SetFormats(mode);
    return true;
}

}  // namespace cupsfilter
