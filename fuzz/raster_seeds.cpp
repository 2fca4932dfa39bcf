// Seeds of the CUPS raster target: small pages written with libcups's own raster writer, in every
// layout the filter's header mapping takes (RGB and grey at 8 bits; KCMY and CMYK at 1, 2 and 4
// bits, banded and planar), in each quality with and without extra levels, at 300 and 600 dpi, on
// sheets and on a roll, placed by an imaging box or at the corner, with the media named or coded,
// and in each of the writer's stream versions (plain, compressed, PWG).
#include <cups/raster.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "header_mapping.h"
#include "mode_tables.h"
#include "seed_writers.h"

namespace fuzzing {

namespace {

constexpr unsigned kWidth = 40, kRows = 20;

struct Layout {
    cups_cspace_t space;
    cups_order_t order;
    unsigned bits;
};

ssize_t Append(void *context, unsigned char *bytes, size_t length) {
    static_cast<SeedBytes *>(context)->insert(static_cast<SeedBytes *>(context)->end(), bytes, bytes + length);
    return static_cast<ssize_t>(length);
}

cups_page_header2_t Header(const Layout &layout, unsigned resolution, std::int16_t quality, bool extraLevels, bool roll) {
    cups_page_header2_t header{};
    header.HWResolution[0] = header.HWResolution[1] = resolution;
    header.cupsCompression = static_cast<unsigned>(quality);
    header.cupsInteger[cupsfilter::kNoExtraLevelsField] = extraLevels ? 0 : 1;
    header.cupsInteger[cupsfilter::kContinuousField] = roll ? 1 : 0;
    header.cupsColorSpace = layout.space;
    header.cupsColorOrder = layout.order;
    header.cupsBitsPerColor = layout.bits;
    const bool inks = layout.space == CUPS_CSPACE_KCMY || layout.space == CUPS_CSPACE_CMYK;
    header.cupsNumColors = inks ? 4 : layout.space == CUPS_CSPACE_RGB ? 3 : 1;
    header.cupsBitsPerPixel = inks ? layout.bits : 8 * header.cupsNumColors;
    const unsigned colourLine = (kWidth * layout.bits + 7) / 8;
    header.cupsBytesPerLine = !inks ? kWidth * header.cupsNumColors
                                    : layout.order == CUPS_ORDER_BANDED ? colourLine * 4 : colourLine;
    header.cupsWidth = kWidth;
    header.cupsHeight = kRows;
    header.NumCopies = 1;
    std::strcpy(header.MediaType, "Media0");
    return header;
}

// A pattern that inks every colour at every level somewhere: a ramp across, shifted down the page.
void WritePage(cups_raster_t *raster, cups_page_header2_t header) {
    if (!cupsRasterWriteHeader2(raster, &header)) std::exit(1);
    const unsigned lines = header.cupsColorOrder == CUPS_ORDER_PLANAR ? header.cupsHeight * 4 : header.cupsHeight;
    std::vector<std::uint8_t> row(header.cupsBytesPerLine);
    for (unsigned y = 0; y < lines; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>((i * 37 + y * 11) * (y % 3 ? 1 : 0));
        if (cupsRasterWritePixels(raster, row.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) std::exit(1);
    }
}

// A stream of the pages that change makes, in one writer mode.
SeedBytes Stream(cups_mode_t writerMode, const std::vector<cups_page_header2_t> &pages) {
    SeedBytes bytes;
    cups_raster_t *raster = cupsRasterOpenIO(Append, &bytes, writerMode);
    if (!raster) std::exit(1);
    for (const cups_page_header2_t &page : pages) WritePage(raster, page);
    cupsRasterClose(raster);
    return bytes;
}

}  // namespace

void WriteRasterSeeds(const std::filesystem::path &directory) {
    const Layout rgb{CUPS_CSPACE_RGB, CUPS_ORDER_CHUNKED, 8}, grey{CUPS_CSPACE_W, CUPS_ORDER_CHUNKED, 8};
    int n = 0;
    const auto seed = [&](const std::string &what, cups_mode_t writerMode, const std::vector<cups_page_header2_t> &pages) {
        WriteSeed(directory / (std::to_string(++n) + "-" + what), Stream(writerMode, pages));
    };
    // Every quality choice of the PPD in colour, each at one resolution, on sheets.
    for (const cupsfilter::QualityChoice &choice : cupsfilter::kQualityChoices)
        seed("rgb-q" + std::to_string(choice.quality) + (choice.extraLevels ? "" : "-bilevel"), CUPS_RASTER_WRITE_COMPRESSED,
             {Header(rgb, choice.quality % 2 ? 300 : 600, choice.quality, choice.extraLevels != 0, false)});
    seed("grey", CUPS_RASTER_WRITE, {Header(grey, 300, 5, true, false)});
    // Ink levels in both colour orders the filter takes, at each depth, uncompressed and compressed.
    for (const cups_cspace_t space : {CUPS_CSPACE_KCMY, CUPS_CSPACE_CMYK})
        for (const cups_order_t order : {CUPS_ORDER_BANDED, CUPS_ORDER_PLANAR})
            for (const unsigned bits : {1u, 2u, 4u})
                seed(std::string(space == CUPS_CSPACE_KCMY ? "kcmy" : "cmyk") + (order == CUPS_ORDER_BANDED ? "-banded-" : "-planar-") +
                         std::to_string(bits),
                     bits == 2 ? CUPS_RASTER_WRITE : CUPS_RASTER_WRITE_COMPRESSED,
                     {Header({space, order, bits}, 300, 0, true, false)});
    // Two pages on a roll, the second in another mode (which ends the first job); two sheets.
    seed("roll", CUPS_RASTER_WRITE_COMPRESSED,
         {Header(rgb, 300, 10, true, true), Header(rgb, 300, 10, true, true), Header(grey, 600, 15, false, true)});
    seed("two-sheets", CUPS_RASTER_WRITE_PWG, {Header(grey, 600, 5, true, false), Header(rgb, 600, 0, true, false)});
    // Placed by an imaging box on an A4 page; the media given as a code instead of a name.
    cups_page_header2_t placed = Header(rgb, 300, 5, true, false);
    placed.cupsPageSize[0] = 595;
    placed.cupsPageSize[1] = 842;
    placed.cupsImagingBBox[0] = 18;
    placed.cupsImagingBBox[1] = 36;
    placed.cupsImagingBBox[2] = 577;
    placed.cupsImagingBBox[3] = 824;
    placed.MediaType[0] = '\0';
    placed.cupsMediaType = static_cast<unsigned>(modes::kMediaCodes.back());
    seed("placed-coded-media", CUPS_RASTER_WRITE_COMPRESSED, {placed});
}

}  // namespace fuzzing
