// A client's job attributes, as an IPP message read by libcups, through the printer application's
// page modes (app/page_mode.h): the print options PAPPL makes from media-col (media-type,
// media-source, the size), print-color-mode, print-quality and printer-resolution, with the
// raster header PAPPL makes for a page it rasterises (a PDF, PNG or JPEG document), for a colour
// and a grey document. The page mode is refused exactly when the printer cannot print the header
// (its resolution or size), with a message; a page mode it gives names the job's media type when
// the type is one of the printer's keywords and the default media otherwise, prints on the roll
// exactly when the source is a roll, in the raster's colour, in one of the printer's qualities;
// and the output library takes it: rows of the document's bytes print and the stream reads back.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "expect.h"
#include "page_mode.h"
#include "app_job.h"

namespace {

using host::PageMode;

bool Printable(const cups_page_header2_t &header) {
    const unsigned resolution = header.HWResolution[0];
    return resolution == header.HWResolution[1] && (resolution == 300 || resolution == 600) && header.cupsWidth > 0 &&
           header.cupsWidth <= static_cast<unsigned>(host::kMaxLineWidth) && header.cupsHeight > 0;
}

bool OneOfTheQualities(std::int16_t quality) {
    for (const auto &named : host::kNamedQualities)
        if (named.quality == quality) return true;
    return false;
}

void ExpectModeOfOptions(const pappl_pr_options_t &options, const PageMode &mode, bool greyFromRgb) {
    const int named = bandoutapp::MediaOfType(options.media.type);
    Expect(mode.media == (named < 0 ? host::kDefaultMedia : named));
    Expect(named < 0 || bandoutapp::MediaTypeKeyword(mode.media) == options.media.type);
    Expect(mode.continuous == (std::strstr(options.media.source, "roll") != nullptr ? 1 : 0));
    Expect(OneOfTheQualities(mode.quality));
    const bool rgb = options.header.cupsColorSpace == CUPS_CSPACE_SRGB;
    Expect(rgb == (options.print_color_mode == PAPPL_COLOR_MODE_COLOR) && !greyFromRgb);
    Expect(mode.input == (rgb ? host::RasterInput::kRgb : host::RasterInput::kGrey));
    Expect(mode.bytesPerLine == options.header.cupsBytesPerLine);
    Expect(mode.resolution == static_cast<int>(options.header.HWResolution[0]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::size_t used = 0;
    const fuzzing::Request request = fuzzing::ReadRequest(std::span(data, size), used);
    if (!request) return 0;
    // The document's bytes, after the request, are the rows; mid-grey without any.
    const std::span<const std::uint8_t> document(data + used, size - used);
    for (const bool colourDocument : {true, false}) {
        pappl_pr_options_t options;
        if (!fuzzing::PrintOptionsOf(request.get(), colourDocument, options)) continue;
        PageMode mode;
        bool greyFromRgb = false;
        std::string error;
        const bool taken = bandoutapp::ModeOfPage(options, mode, greyFromRgb, error);
        Expect(taken == Printable(options.header));
        if (!taken) {
            Expect(!error.empty());
            continue;
        }
        ExpectModeOfOptions(options, mode, greyFromRgb);
        fuzzing::PrintedJob job;
        job.StartPage(mode);
        std::vector<std::uint8_t> row(mode.bytesPerLine, 0x80);
        for (int y = 0; y < mode.height && job.TakeRow(); ++y) {
            for (std::size_t i = 0; i < row.size() && !document.empty(); ++i)
                row[i] = document[(static_cast<std::size_t>(y) * row.size() + i) % document.size()];
            job.PutRow(row, y);
        }
        job.EndPage();
        job.Finish();
    }
    return 0;
}
