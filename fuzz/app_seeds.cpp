// Seeds of the printer application's targets: the built-in test page, shrunk, and a small ramp as
// PNG and JPEG documents as libpng and libjpeg write them (grey and RGB, a PNG with its resolution,
// JPEGs progressive, with restart markers, in CMYK, with their density in inches and in
// centimetres), and Print-Job requests as libcups writes them:
// the job attributes alone (every media type keyword and one the printer lacks, the tray and the
// roll, each quality, each colour mode, resolutions it prints and one it does not) and followed by
// PWG and Apple raster documents of small pages (the ramp, the test page) in sRGB and grey at 300
// and 600 dpi.
#include <cups/ipp.h>
#include <cups/raster.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "header_mapping.h"
#include "ink_separation.h"
#include "mode_tables.h"
#include "seed_writers.h"
#include "test_page.h"

namespace fuzzing {

namespace {

// An 8-bit picture, channels bytes a pixel.
struct Picture {
    int width = 0, height = 0, channels = 0;
    SeedBytes pixels;
};

// A ramp in every channel, grey or RGB (or CMYK for the JPEG the printer refuses).
Picture Ramp(int channels) {
    Picture picture{12, 8, channels, {}};
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < channels; ++c) picture.pixels.push_back(static_cast<std::uint8_t>((x * 21 + y * 31 + c * 67) & 0xFF));
    return picture;
}

// The built-in test page at 300 dpi shrunk to a fiftieth (50 x 70 pixels), its inks turned back
// into RGB (each colour's ink with black taken from it) or grey.
Picture TestPage(int channels) {
    const tools::PageSource page = tools::MakeTestPage(300, 0.02);
    const render::InkSeparation separation(render::InkLimitPercent(0));
    Picture picture{page.width, page.height, channels, {}};
    std::vector<std::uint8_t> kcmy(static_cast<std::size_t>(page.width) * render::kInks);
    for (int y = 0; y < page.height; ++y) {
        page.row(y, separation, kcmy);
        for (int x = 0; x < page.width; ++x) {
            const std::uint8_t *ink = &kcmy[static_cast<std::size_t>(x) * render::kInks];
            const auto left = [&](int colour) { return static_cast<std::uint8_t>(255 - std::min(255, ink[0] + ink[colour])); };
            if (channels == 1) picture.pixels.push_back(static_cast<std::uint8_t>((left(1) + left(2) + left(3)) / 3));
            else picture.pixels.insert(picture.pixels.end(), {left(1), left(2), left(3)});
        }
    }
    return picture;
}

std::uint32_t Crc(const std::uint8_t *bytes, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

void BigEndian(SeedBytes &bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

SeedBytes Png(const Picture &picture, std::uint32_t pixelsPerMetre) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = picture.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    const SeedBytes &pixels = picture.pixels;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) std::exit(1);
    SeedBytes png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr)) std::exit(1);
    png.resize(size);
    if (pixelsPerMetre == 0) return png;
    // A pHYs chunk after the signature and IHDR (8 + 25 bytes): pixels per metre both ways, unit 1.
    SeedBytes chunk;
    BigEndian(chunk, 9);
    chunk.insert(chunk.end(), {'p', 'H', 'Y', 's'});
    BigEndian(chunk, pixelsPerMetre);
    BigEndian(chunk, pixelsPerMetre);
    chunk.push_back(1);
    BigEndian(chunk, Crc(chunk.data() + 4, chunk.size() - 4));
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

struct JpegForm {
    J_COLOR_SPACE space;
    bool progressive;
    int restartRows;
    int densityUnit, density;  // unit 1 dots per inch, 2 per centimetre
};

SeedBytes Jpeg(const Picture &picture, const JpegForm &form) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = picture.channels;
    info.in_color_space = form.space;
    jpeg_set_defaults(&info);
    if (form.progressive) jpeg_simple_progression(&info);
    info.restart_in_rows = form.restartRows;
    info.density_unit = static_cast<UINT8>(form.densityUnit);
    info.X_density = info.Y_density = static_cast<UINT16>(form.density);
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.channels);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.pixels.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    SeedBytes jpeg(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return jpeg;
}

// The job attributes of a request; an empty media type or source is left out.
struct JobAttributes {
    std::string mediaType = "media-0", source = "main", size = "iso_a4_210x297mm";
    int quality = IPP_QUALITY_NORMAL;
    std::string colourMode = "color";
    int resolution = 0;  // none given
};

ssize_t Append(void *context, ipp_uchar_t *bytes, size_t length) {
    static_cast<SeedBytes *>(context)->insert(static_cast<SeedBytes *>(context)->end(), bytes, bytes + length);
    return static_cast<ssize_t>(length);
}

SeedBytes Request(const JobAttributes &job) {
    ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/ipp/print");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "user");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
    ipp_t *col = ippNew();
    if (!job.size.empty()) ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, job.size.c_str());
    if (!job.source.empty()) ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, job.source.c_str());
    if (!job.mediaType.empty()) ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-type", nullptr, job.mediaType.c_str());
    ippAddCollection(request, IPP_TAG_JOB, "media-col", col);
    ippDelete(col);
    ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_ENUM, "print-quality", job.quality);
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-color-mode", nullptr, job.colourMode.c_str());
    if (job.resolution)
        ippAddResolution(request, IPP_TAG_JOB, "printer-resolution", IPP_RES_PER_INCH, job.resolution, job.resolution);
    SeedBytes bytes;
    ippSetState(request, IPP_STATE_IDLE);
    if (ippWriteIO(&bytes, Append, 1, nullptr, request) != IPP_STATE_DATA) std::exit(1);
    ippDelete(request);
    return bytes;
}

ssize_t AppendRaster(void *context, unsigned char *bytes, size_t length) {
    static_cast<SeedBytes *>(context)->insert(static_cast<SeedBytes *>(context)->end(), bytes, bytes + length);
    return static_cast<ssize_t>(length);
}

// A raster document of small pages, each a ramp (or the test page), in sRGB or grey.
SeedBytes Raster(cups_mode_t writerMode, const std::vector<bool> &rgbPages, int resolution, bool testPage = false) {
    SeedBytes bytes;
    cups_raster_t *raster = cupsRasterOpenIO(AppendRaster, &bytes, writerMode);
    if (!raster) std::exit(1);
    for (const bool rgb : rgbPages) {
        cups_page_header2_t header;
        if (!cupsRasterInitPWGHeader(&header, pwgMediaForPWG("iso_a4_210x297mm"), rgb ? "srgb_8" : "sgray_8", resolution, resolution,
                                     "one-sided", "normal"))
            std::exit(1);
        const Picture picture = testPage ? TestPage(rgb ? 3 : 1) : Picture{40, 20, rgb ? 3 : 1, {}};
        header.cupsWidth = static_cast<unsigned>(picture.width);
        header.cupsHeight = static_cast<unsigned>(picture.height);
        header.cupsBytesPerLine = header.cupsWidth * (rgb ? 3 : 1);
        header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(rgbPages.size());
        if (!cupsRasterWriteHeader2(raster, &header)) std::exit(1);
        std::vector<std::uint8_t> row(header.cupsBytesPerLine);
        for (unsigned y = 0; y < header.cupsHeight; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = testPage ? picture.pixels[y * row.size() + i] : static_cast<std::uint8_t>(i * 13 + y * 29);
            if (cupsRasterWritePixels(raster, row.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) std::exit(1);
        }
    }
    cupsRasterClose(raster);
    return bytes;
}

SeedBytes Joined(SeedBytes head, const SeedBytes &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

void WriteAppImageSeeds(const std::filesystem::path &directory) {
    int n = 0;
    const auto seed = [&](const std::string &what, const SeedBytes &bytes) {
        WriteSeed(directory / (std::to_string(++n) + "-" + what), bytes);
    };
    seed("png-grey", Png(Ramp(1), 0));
    seed("png-rgb", Png(Ramp(3), 0));
    seed("png-test-page-300dpi", Png(TestPage(3), 11811));
    seed("png-test-page-grey", Png(TestPage(1), 0));
    seed("jpeg-grey", Jpeg(Ramp(1), {JCS_GRAYSCALE, false, 0, 0, 0}));
    seed("jpeg-rgb-300dpi", Jpeg(Ramp(3), {JCS_RGB, false, 0, 1, 300}));
    seed("jpeg-rgb-progressive-dpcm", Jpeg(Ramp(3), {JCS_RGB, true, 0, 2, 118}));
    seed("jpeg-rgb-restarts", Jpeg(Ramp(3), {JCS_RGB, false, 1, 1, 600}));
    seed("jpeg-cmyk", Jpeg(Ramp(4), {JCS_CMYK, false, 0, 0, 0}));
    seed("jpeg-test-page", Jpeg(TestPage(3), {JCS_RGB, false, 0, 1, 300}));
    seed("jpeg-test-page-grey-progressive", Jpeg(TestPage(1), {JCS_GRAYSCALE, true, 0, 0, 0}));
}

void WriteAppRequestSeeds(const std::filesystem::path &jobOptions, const std::filesystem::path &raster) {
    std::vector<JobAttributes> jobs;
    for (const std::int16_t media : modes::kMediaCodes) jobs.push_back({.mediaType = "media-" + std::to_string(media)});
    jobs.push_back({.mediaType = "photographic-glossy"});
    jobs.push_back({.mediaType = "", .source = "", .size = ""});
    jobs.push_back({.source = "main-roll"});
    jobs.push_back({.source = "roll-1", .quality = IPP_QUALITY_HIGH});
    jobs.push_back({.quality = IPP_QUALITY_DRAFT});
    jobs.push_back({.quality = IPP_QUALITY_HIGH, .colourMode = "monochrome"});
    jobs.push_back({.colourMode = "auto"});
    jobs.push_back({.colourMode = "auto-monochrome", .resolution = 300});
    jobs.push_back({.size = "na_letter_8.5x11in", .resolution = 600});
    jobs.push_back({.size = "iso_a5_148x210mm", .resolution = 150});
    int n = 0;
    for (const JobAttributes &job : jobs) WriteSeed(jobOptions / ("request-" + std::to_string(++n)), Request(job));
    // Print-Job requests with their raster documents, PWG and Apple, colour and grey pages.
    const auto seed = [&](const std::string &what, const JobAttributes &job, const SeedBytes &document) {
        WriteSeed(raster / (std::to_string(++n) + "-" + what), Joined(Request(job), document));
    };
    for (const auto &[writer, name] : {std::pair{CUPS_RASTER_WRITE_PWG, "pwg"}, std::pair{CUPS_RASTER_WRITE_APPLE, "urf"}}) {
        seed(std::string(name) + "-rgb-300", {}, Raster(writer, {true}, 300));
        seed(std::string(name) + "-grey-600", {.quality = IPP_QUALITY_HIGH}, Raster(writer, {false}, 600));
        seed(std::string(name) + "-rgb-monochrome-roll", {.source = "main-roll", .colourMode = "monochrome"},
             Raster(writer, {true, true}, 600));
        seed(std::string(name) + "-two-pages-media", {.mediaType = "media-" + std::to_string(modes::kMediaCodes.back())},
             Raster(writer, {true, false}, 300));
        seed(std::string(name) + "-test-page", {}, Raster(writer, {true}, 300, true));
        seed(std::string(name) + "-test-page-grey", {.quality = IPP_QUALITY_DRAFT}, Raster(writer, {false}, 300, true));
    }
}

}  // namespace fuzzing
