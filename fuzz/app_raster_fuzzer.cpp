// A client's Print-Job request with a PWG or Apple raster document, as the printer application
// reads it: the IPP message (libcups' ippReadIO), then the raster stream through libcups' reader
// (RaS2 and UNIRAST) page by page, each header checked and put into the job's print options as
// PAPPL 1.3.1 does (_papplJobProcessRaster), mapped by the page modes (app/page_mode.h) and its
// rows printed through the host pipeline as the driver's callbacks print them. A header is refused
// with a message or gives a mode whose rows are the bytes PAPPL hands the driver; the output
// library takes every page, row and end, and the stream reads back.
#include <cups/raster.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "expect.h"
#include "memory_input.h"
#include "page_mode.h"
#include "raster_rule.h"
#include "app_job.h"

namespace {

// PAPPL's own refusal of a page before the driver sees it: a header it cannot read rows of.
bool PapplTakes(const cups_page_header2_t &header) {
    return header.cupsWidth != 0 && header.cupsHeight != 0 && (header.cupsBitsPerColor == 1 || header.cupsBitsPerColor == 8) &&
           host::NumberIn(header.cupsColorOrder) == CUPS_ORDER_CHUNKED &&
           header.cupsBytesPerLine == (header.cupsWidth * header.cupsBitsPerPixel + 7) / 8;
}

// One page: false when the job ends with it (refused, cut short, or the budget spent).
bool PrintPage(cups_raster_t *raster, ipp_t *request, const cups_page_header2_t &header, fuzzing::PrintedJob &job) {
    pappl_pr_options_t options;
    if (!fuzzing::PrintOptionsOf(request, header.cupsBitsPerPixel > 8, options) || !PapplTakes(header)) return false;
    // A header of 8 bits a pixel or more is the page's own; below that PAPPL keeps the one it made
    // from the job's options, and the raster's rows, read at their own length, fill its rows.
    if (options.header.cupsBitsPerPixel >= 8 && header.cupsBitsPerPixel >= 8) options.header = header;
    host::PageMode mode;
    bool greyFromRgb = false;
    std::string error;
    if (!bandoutapp::ModeOfPage(options, mode, greyFromRgb, error)) {
        Expect(!error.empty());
        return false;
    }
    // The driver's rows are the option header's; a monochrome page of an RGB raster turns each row
    // grey first (three bytes a pixel to one).
    Expect(options.header.cupsBytesPerLine == mode.bytesPerLine * (greyFromRgb ? 3 : 1));
    job.StartPage(mode);
    // PAPPL reads rows at the raster's length into a buffer as long as the longer of the two.
    std::vector<std::uint8_t> pixels(std::max(header.cupsBytesPerLine, options.header.cupsBytesPerLine), 0xFF);
    unsigned y = 0;
    for (; y < header.cupsHeight && y < options.header.cupsHeight && job.TakeRow(); ++y) {
        if (cupsRasterReadPixels(raster, pixels.data(), header.cupsBytesPerLine) == 0) break;
        // The grey of an RGB row is the driver's (GreyOfRgb); the library sees a row of the page's
        // width either way, and the first third of the RGB row serves as well.
        job.PutRow(std::span(pixels).first(mode.bytesPerLine), static_cast<int>(y));
    }
    job.EndPage();
    return y == static_cast<unsigned>(mode.height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::size_t used = 0;
    const fuzzing::Request request = fuzzing::ReadRequest(std::span(data, size), used);
    if (!request) return 0;
    fuzzing::MemoryInput input{std::span(data, size).subspan(used)};
    cups_raster_t *raster = cupsRasterOpenIO(fuzzing::ReadMemoryInput, &input, CUPS_RASTER_READ);
    if (!raster) return 0;
    cups_page_header2_t header;
    if (cupsRasterReadHeader2(raster, &header)) {
        fuzzing::PrintedJob job;
        while (PrintPage(raster, request.get(), header, job) && cupsRasterReadHeader2(raster, &header)) {
        }
        job.Finish();
    }
    cupsRasterClose(raster);
    return 0;
}
