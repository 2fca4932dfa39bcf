#include "header_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "output_session.h"

namespace cupsfilter {
namespace {

constexpr int kK = 0, kY = 1, kM = 2, kC = 3;  // host planes

// Where each host plane lies among the raster's colours.
constexpr std::array<int, modes::kColourPlanes> kColoursOfKcmy = {0, 3, 2, 1};  // K C M Y
constexpr std::array<int, modes::kColourPlanes> kColoursOfCmyk = {3, 2, 1, 0};  // C M Y K
static_assert(kColoursOfKcmy[kK] == 0 && kColoursOfKcmy[kC] == 1 && kColoursOfKcmy[kM] == 2 && kColoursOfKcmy[kY] == 3);
static_assert(kColoursOfCmyk[kC] == 0 && kColoursOfCmyk[kM] == 1 && kColoursOfCmyk[kY] == 2 && kColoursOfCmyk[kK] == 3);

std::string CodeList(std::span<const std::int16_t> codes) {
    std::string text;
    for (std::size_t i = 0; i < codes.size(); ++i) text += (i ? ", " : "") + std::to_string(codes[i]);
    return text;
}

bool Refuse(std::string &error, std::string message) {
    error = std::move(message);
    return false;
}

bool IsIn(std::span<const std::int16_t> codes, long value) {
    return std::find(codes.begin(), codes.end(), value) != codes.end();
}

bool ReadMedia(const cups_page_header2_t &header, std::int16_t &media, std::string &error) {
    const std::size_t length = strnlen(header.MediaType, sizeof header.MediaType);
    if (length == 0) {
        if (!IsIn(modes::kMediaCodes, static_cast<long>(header.cupsMediaType)))
            return Refuse(error, "media code " + std::to_string(header.cupsMediaType) +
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
    return Refuse(error, "media type \"" + name + "\" is not a media of this printer (Media" +
                             CodeList(modes::kMediaCodes) + ")");
}


std::string Layout(const cups_page_header2_t &header) {
    return std::to_string(header.cupsBytesPerLine) + " bytes per line, " + std::to_string(header.cupsNumColors) +
           " colours, " + std::to_string(header.cupsBitsPerPixel) + " bits per pixel";
}

// The colour space, order and depth, and the bytes of a row they make.
bool ReadLayout(const cups_page_header2_t &header, PageMode &mode, std::string &error) {
    const unsigned bits = header.cupsBitsPerColor;
    const std::uint32_t space = NumberIn(header.cupsColorSpace);
    const std::uint32_t order = NumberIn(header.cupsColorOrder);
    if (header.cupsWidth == 0 || header.cupsHeight == 0)
        return Refuse(error, "the page is empty (" + std::to_string(header.cupsWidth) + " x " +
                                 std::to_string(header.cupsHeight) + " pixels)");
    if (header.cupsWidth > kMaxWidth)
        return Refuse(error, "the page is " + std::to_string(header.cupsWidth) + " pixels wide, more than a line can hold (" +
                                 std::to_string(kMaxWidth) + ")");
    if (header.cupsHeight > static_cast<unsigned>(INT32_MAX))
        return Refuse(error, "the page is " + std::to_string(header.cupsHeight) + " lines long, more than a page can be");
    mode.width = static_cast<int>(header.cupsWidth);
    mode.height = static_cast<int>(header.cupsHeight);

    unsigned colours;
    if (space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB || space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW) {
        const bool grey = space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW;
        mode.input = grey ? RasterInput::kGrey : RasterInput::kRgb;
        colours = grey ? 1 : 3;
        if (bits != 8)
            return Refuse(error, std::to_string(bits) + " bits per colour is not printable: an RGB or grey raster must have 8");
        if (!grey && order != CUPS_ORDER_CHUNKED)
            return Refuse(error, "an RGB raster must be in chunky order (cupsColorOrder 0)");
        mode.rasterBits = 8;
        mode.bytesPerLine = mode.bytesPerColourLine = static_cast<unsigned>(mode.width) * colours;
        if (header.cupsBytesPerLine != mode.bytesPerLine || header.cupsNumColors != colours ||
            header.cupsBitsPerPixel != 8 * colours)
            return Refuse(error, "the header's line layout (" + Layout(header) + ") does not match " + std::to_string(mode.width) +
                                     " pixels of " + std::to_string(colours) + " colour" + (grey ? "" : "s") + " at 8 bits");
        return true;
    }

    if (space == CUPS_CSPACE_KCMY) mode.colourOfPlane = kColoursOfKcmy;
    else if (space == CUPS_CSPACE_CMYK) mode.colourOfPlane = kColoursOfCmyk;
    else
        return Refuse(error, "colour space " + std::to_string(space) +
                                 " is not printable: the raster must be RGB (1), grey (0), KCMY (8) or CMYK (6)");
    if (order == CUPS_ORDER_BANDED) mode.order = ColourOrder::kBanded;
    else if (order == CUPS_ORDER_PLANAR) mode.order = ColourOrder::kPlanar;
    else
        return Refuse(error, "colour order " + std::to_string(order) +
                                 " is not printable in KCMY or CMYK: the raster must be banded (1) or planar (2)");
    if (bits != 1 && bits != 2 && bits != 4)
        return Refuse(error, std::to_string(bits) + " bits per colour is not printable: a KCMY or CMYK raster must have 1, 2 or 4");
    mode.rasterBits = static_cast<int>(bits);
    colours = modes::kColourPlanes;
    mode.bytesPerColourLine = static_cast<unsigned>(render::LineBytes(mode.width, mode.rasterBits));
    mode.bytesPerLine = mode.order == ColourOrder::kBanded ? mode.bytesPerColourLine * colours : mode.bytesPerColourLine;
    if (header.cupsBytesPerLine != mode.bytesPerLine || header.cupsNumColors != colours || header.cupsBitsPerPixel != bits)
        return Refuse(error, "the header's line layout (" + Layout(header) + ") does not match " + std::to_string(mode.width) +
                                 " pixels of 4 colours at " + std::to_string(bits) + " bits");
    return true;
}

// The raster's place on the paper: its imaging box's left edge and its distance from the top of
// the page size, in dots. A header without an imaging box (or with one that does not fit the page)
// puts the raster at the paper's corner.
bool ReadPlacement(const cups_page_header2_t &header, PageMode &mode, std::string &error) {
    const float *box = header.cupsImagingBBox;
    const float pageHeight = header.cupsPageSize[1];
    const bool placed = box[2] > box[0] && box[3] > box[1] && box[0] >= 0 && box[1] >= 0 && pageHeight >= box[3] &&
                        box[0] < 72.0f * 100 && pageHeight < 72.0f * 1000;
    if (placed) {
        mode.left = static_cast<int>(std::lround(box[0] * static_cast<float>(mode.resolution) / 72.0f));
        mode.top = static_cast<int>(std::lround((pageHeight - box[3]) * static_cast<float>(mode.resolution) / 72.0f));
    }
    // On a roll the page ends with a form feed of whole bands, so its end rounded up to a band must
    // be a line number too.
    const long long band = mode.continuous ? modes::LinesPerBand(mode.resolution, mode.continuous) : 1;
    if ((static_cast<long long>(mode.top) + mode.height + band - 1) / band * band > INT32_MAX)
        return Refuse(error, "the page is " + std::to_string(mode.height) + " lines long below a top margin of " +
                                 std::to_string(mode.top) + ", more than a page can be");
    if (mode.LineWidth() > static_cast<int>(kMaxWidth))
        return Refuse(error, "the page is " + std::to_string(mode.LineWidth()) + " pixels wide with its left margin, more than a line can hold (" +
                                 std::to_string(kMaxWidth) + ")");
    return true;
}

}  // namespace

std::string QualityKeyword(const QualityChoice &choice) {
    // Built by appending: GCC 12 at -O3 sees a false overlap (-Wrestrict) in a literal + a
    // temporary string, which inserts the literal in front of the temporary.
    std::string keyword = "Q";
    keyword += std::to_string(choice.quality);
    if (!choice.extraLevels) keyword += "Bilevel";
    return keyword;
}

std::string MediaKeyword(std::int16_t media) { return "Media" + std::to_string(media); }

bool MapHeader(const cups_page_header2_t &header, PageMode &mode, std::string &error) {
    mode = PageMode{};
    const unsigned x = header.HWResolution[0], y = header.HWResolution[1];
    if (x != y || std::find(kResolutions.begin(), kResolutions.end(), static_cast<int>(x)) == kResolutions.end())
        return Refuse(error, "resolution " + std::to_string(x) + "x" + std::to_string(y) +
                                 " dpi is not one this printer prints (300x300 or 600x600)");
    mode.resolution = static_cast<std::int16_t>(x);

    if (!IsIn(modes::kQualityCodes, static_cast<long>(header.cupsCompression)))
        return Refuse(error, "quality code " + std::to_string(header.cupsCompression) +
                                 " (cupsCompression) is not a quality of this printer (" + CodeList(modes::kQualityCodes) + ")");
    mode.quality = static_cast<std::int16_t>(header.cupsCompression);
    mode.extraLevels = header.cupsInteger[kNoExtraLevelsField] == 1 ? 0 : 1;
    mode.continuous = header.cupsInteger[kContinuousField] == 1 ? 1 : 0;
    if (!ReadMedia(header, mode.media, error)) return false;

    if (!ReadLayout(header, mode, error)) return false;
    if (!ReadPlacement(header, mode, error)) return false;

    mode.formats = render::FormatsForJob(mode.quality, mode.media, mode.extraLevels);
    if (mode.input != RasterInput::kInkLevels) return true;
    for (int p = 0; p < modes::kColourPlanes; ++p) {
        auto &levels = mode.levelOf[static_cast<std::size_t>(p)];
        const int maxLevel = mode.formats[static_cast<std::size_t>(p)].maxLevel;
        for (unsigned value = 0; value < (1u << mode.rasterBits); ++value) levels[value] = LevelOfValue(value, mode.rasterBits, maxLevel);
    }
    return true;
}

JobParameters ParametersFor(const PageMode &mode, void *module) {
    return host::ParametersFor({mode.quality, mode.media, mode.resolution, mode.continuous == 1, mode.extraLevels}, module);
}

bool SameMode(const PageMode &a, const PageMode &b) {
    return a.quality == b.quality && a.media == b.media && a.extraLevels == b.extraLevels &&
           a.resolution == b.resolution && a.continuous == b.continuous;
}

void LevelsOfColourLine(const PageMode &mode, int plane, std::span<const std::uint8_t> colourLine,
                        std::span<std::uint8_t> levels) {
    const auto &levelOf = mode.levelOf[static_cast<std::size_t>(plane)];
    const int bits = mode.rasterBits;
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    std::size_t pixel = 0;
    for (std::size_t byte = 0; byte < colourLine.size() && pixel < levels.size(); ++byte) {
        const unsigned value = colourLine[byte];
        for (int i = 0; i < perByte && pixel < levels.size(); ++i, ++pixel)
            levels[pixel] = levelOf[(value >> (8 - bits * (i + 1))) & mask];
    }
    std::fill(levels.begin() + static_cast<std::ptrdiff_t>(pixel), levels.end(), std::uint8_t{0});
}

}  // namespace cupsfilter
