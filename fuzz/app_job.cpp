// The printer application's job as its fuzz targets play it (app_job.h): PAPPL's reading of the
// request and its lookup of the job template attributes, written after PAPPL 1.3.1's
// papplJobCreatePrintOptions and _papplMediaColImport, and the driver's page loop.
#include "app_job.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "expect.h"
#include "memory_input.h"
#include "page_mode.h"
#include "raster_rule.h"
#include "stream_check.h"

namespace fuzzing {

namespace {

// PAPPL's keyword tables give each keyword a bit in the order listed; an unknown one is 0.
pappl_color_mode_t ColourModeOf(const char *keyword) {
    static const char *const kModes[] = {"auto", "auto-monochrome", "bi-level", "color", "monochrome", "process-monochrome"};
    unsigned bit = 1;
    for (const char *mode : kModes) {
        if (keyword && std::strcmp(mode, keyword) == 0) return static_cast<pappl_color_mode_t>(bit);
        bit *= 2;
    }
    return static_cast<pappl_color_mode_t>(0);
}

void Copy(char *to, std::size_t size, const char *from) { std::snprintf(to, size, "%s", from ? from : ""); }

// The driver's defaults (app/driver.cpp, DriverCallback): A4 from the main tray on the default
// media type, colour, normal quality, 300 and 600 dpi. Both sources, the tray and the roll, hold A4.
constexpr const char *kDefaultSize = "iso_a4_210x297mm";
constexpr const char *kTray = "main";
constexpr int kMargin = 318;

bool DefaultMedia(pappl_media_col_t &media) {
    media = pappl_media_col_t{};
    pwg_media_t *size = pwgMediaForPWG(kDefaultSize);
    if (!size) return false;
    Copy(media.size_name, sizeof media.size_name, kDefaultSize);
    media.size_width = size->width;
    media.size_length = size->length;
    media.left_margin = media.right_margin = media.top_margin = media.bottom_margin = kMargin;
    Copy(media.source, sizeof media.source, kTray);
    Copy(media.type, sizeof media.type, bandoutapp::MediaTypeKeyword(host::kDefaultMedia).c_str());
    return true;
}

// The sizes the driver offers (media-supported): a job asking for another is refused by PAPPL.
bool OfferedSize(const pwg_media_t *size) {
    static const char *const kSizes[] = {"iso_a4_210x297mm", "na_letter_8.5x11in", "na_legal_8.5x14in", "iso_a5_148x210mm"};
    for (const char *name : kSizes)
        if (size && std::strcmp(size->pwg, name) == 0) return true;
    return false;
}

// _papplMediaColImport: the size by name or dimensions, the source and the type as given (PAPPL
// checks the size against the sizes offered, never the source or the type).
bool ImportMediaCol(ipp_t *col, pappl_media_col_t &media) {
    ipp_attribute_t *sizeName = ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO);
    ipp_attribute_t *x = ippFindAttribute(col, "media-size/x-dimension", IPP_TAG_INTEGER);
    ipp_attribute_t *y = ippFindAttribute(col, "media-size/y-dimension", IPP_TAG_INTEGER);
    pwg_media_t *size = sizeName ? pwgMediaForPWG(ippGetString(sizeName, 0, nullptr))
                        : x && y ? pwgMediaForSize(ippGetInteger(x, 0), ippGetInteger(y, 0))
                                 : nullptr;
    if ((sizeName || (x && y)) && !OfferedSize(size)) return false;
    if (size) {
        Copy(media.size_name, sizeof media.size_name, size->pwg);
        media.size_width = size->width;
        media.size_length = size->length;
    }
    if (ipp_attribute_t *source = ippFindAttribute(col, "media-source", IPP_TAG_ZERO))
        Copy(media.source, sizeof media.source, ippGetString(source, 0, nullptr));
    if (ipp_attribute_t *type = ippFindAttribute(col, "media-type", IPP_TAG_ZERO))
        Copy(media.type, sizeof media.type, ippGetString(type, 0, nullptr));
    return true;
}

}  // namespace

Request ReadRequest(std::span<const std::uint8_t> bytes, std::size_t &used) {
    MemoryInput reader{bytes};
    Request request(ippNew(), ippDelete);
    if (ippReadIO(&reader, ReadMemoryInput, 1, nullptr, request.get()) != IPP_STATE_DATA) request.reset();
    used = reader.at;
    return request;
}

bool PrintOptionsOf(ipp_t *attributes, bool colourDocument, pappl_pr_options_t &options) {
    options = pappl_pr_options_t{};
    if (!DefaultMedia(options.media)) return false;
    if (ipp_attribute_t *col = ippFindAttribute(attributes, "media-col", IPP_TAG_BEGIN_COLLECTION)) {
        options.media.source[0] = '\0';
        if (!ImportMediaCol(ippGetCollection(col, 0), options.media)) return false;
    } else if (ipp_attribute_t *media = ippFindAttribute(attributes, "media", IPP_TAG_ZERO)) {
        const char *name = ippGetString(media, 0, nullptr);
        if (pwg_media_t *size = name ? pwgMediaForPWG(name) : nullptr; OfferedSize(size)) {
            Copy(options.media.size_name, sizeof options.media.size_name, name);
            options.media.size_width = size->width;
            options.media.size_length = size->length;
            options.media.source[0] = '\0';
        }
    }
    // A job that names no source takes the first source whose ready media has its size (A4: the
    // tray), or the default's: the tray either way.
    if (!options.media.source[0]) Copy(options.media.source, sizeof options.media.source, kTray);

    // PAPPL refuses the job for a value of the wrong form or a quality it does not know, and
    // ignores a colour mode or a resolution the driver does not offer (the default takes its place).
    ipp_attribute_t *colour = ippFindAttribute(attributes, "print-color-mode", IPP_TAG_ZERO);
    if (colour && (ippGetCount(colour) != 1 || ippGetValueTag(colour) != IPP_TAG_KEYWORD)) return false;
    constexpr unsigned kOfferedModes = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    const pappl_color_mode_t asked = colour ? ColourModeOf(ippGetString(colour, 0, nullptr)) : PAPPL_COLOR_MODE_COLOR;
    options.print_color_mode = asked & kOfferedModes ? asked : PAPPL_COLOR_MODE_COLOR;
    if (options.print_color_mode == PAPPL_COLOR_MODE_AUTO)
        options.print_color_mode = colourDocument ? PAPPL_COLOR_MODE_COLOR : PAPPL_COLOR_MODE_MONOCHROME;
    else if (options.print_color_mode == PAPPL_COLOR_MODE_AUTO_MONOCHROME)
        options.print_color_mode = PAPPL_COLOR_MODE_MONOCHROME;

    ipp_attribute_t *quality = ippFindAttribute(attributes, "print-quality", IPP_TAG_ZERO);
    const int qualityValue = quality ? ippGetInteger(quality, 0) : IPP_QUALITY_NORMAL;
    if (quality && (ippGetCount(quality) != 1 || ippGetValueTag(quality) != IPP_TAG_ENUM)) return false;
    if (qualityValue < IPP_QUALITY_DRAFT || qualityValue > IPP_QUALITY_HIGH) return false;
    options.print_quality = static_cast<ipp_quality_t>(qualityValue);

    ipp_attribute_t *resolution = ippFindAttribute(attributes, "printer-resolution", IPP_TAG_ZERO);
    int across = 0, down = 0;
    if (resolution) {
        // libcups hands back the units the message holds, any value: compared as a number.
        ipp_res_t units;
        across = ippGetResolution(resolution, 0, &down, &units);
        if (ippGetCount(resolution) != 1 || ippGetValueTag(resolution) != IPP_TAG_RESOLUTION ||
            host::NumberIn(units) != IPP_RES_PER_INCH)
            return false;
    }
    if (across == down && (across == 300 || across == 600)) {
        options.printer_resolution[0] = across;
        options.printer_resolution[1] = down;
    } else {
        // Draft takes the first of the driver's resolutions (300), normal the middle and high the
        // last one, which of two are both 600.
        options.printer_resolution[0] = options.printer_resolution[1] = options.print_quality == IPP_QUALITY_DRAFT ? 300 : 600;
    }

    const char *rasterType = options.print_color_mode == PAPPL_COLOR_MODE_COLOR ? "srgb_8" : "sgray_8";
    return cupsRasterInitPWGHeader(&options.header, pwgMediaForPWG(options.media.size_name), rasterType,
                                   options.printer_resolution[0], options.printer_resolution[1], "one-sided", "normal") != 0;
}

PrintedJob::PrintedJob()
    : session_([this](std::span<const std::uint8_t> piece) {
          printed_.insert(printed_.end(), piece.begin(), piece.end());
          return true;
      }) {}

void PrintedJob::StartPage(const host::PageMode &mode) {
    std::string error;
    Expect(session_.StartPage(mode.Job(), mode.Span(), error));
    buffers_.Prepare(mode);
    mode_ = mode;
}

bool PrintedJob::TakeRow() { return budget_.Take(mode_.width); }

void PrintedJob::PutRow(std::span<const std::uint8_t> row, int y) {
    std::string error;
    Expect(buffers_.PutRow(mode_, row, y, [&](RasterLine &line) { return session_.OutputLine(line, error); }));
}

void PrintedJob::EndPage() {
    std::string error;
    Expect(buffers_.FinishPage([&](RasterLine &line) { return session_.OutputLine(line, error); }));
    Expect(session_.EndPage(mode_.FeedLength(), error));
}

void PrintedJob::Finish() {
    std::string error;
    Expect(session_.ShutDown(error));
    ExpectReadable(printed_);
}

}  // namespace fuzzing
