#include "pdf_filter.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "pdf_objects.h"
#include "rendered_pages.h"

namespace bandoutapp {

namespace {

// The job whose document a thread's poppler is reading, and the errors poppler reported since the
// page began.
struct PopplerLog {
    pappl_job_t *job;
    unsigned errors = 0;
};

// poppler's messages go to the log of the job whose thread caused them rather than to standard
// error. poppler keeps one message function for the whole process, set once; the job it reports
// for is the one its thread is rendering, as printers render their jobs side by side.
thread_local PopplerLog *tRendering = nullptr;

void LogPoppler(const std::string &message, void *) {
    if (!tRendering) return;
    ++tRendering->errors;
    papplLogJob(tRendering->job, PAPPL_LOGLEVEL_DEBUG, "poppler: %s", message.c_str());
}

// This thread's messages go to `log` while it renders that job's document.
struct RenderingJob {
    explicit RenderingJob(PopplerLog &log) { tRendering = &log; }
    ~RenderingJob() { tRendering = nullptr; }
    RenderingJob(const RenderingJob &) = delete;
    RenderingJob &operator=(const RenderingJob &) = delete;
};

// Whether the rendered page holds anything but white paper.
bool AnyInk(const poppler::image &image) {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(image.const_data());
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t *row = bytes + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.bytes_per_row());
        for (int x = 0; x < image.width(); ++x) {
            std::uint32_t argb;
            std::memcpy(&argb, row + 4 * static_cast<std::size_t>(x), 4);
            if ((argb & 0xFFFFFFu) != 0xFFFFFFu) return true;
        }
    }
    return false;
}

// One rendered page and where it lies on the paper's raster.
struct PlacedPage {
    poppler::image image;
    int left = 0, top = 0;
};

// Returns false unless the image is valid and has four bytes for each pixel, which PaperRow relies
// on when it steps through a row.
bool RenderPage(const poppler::page &page, const cups_page_header2_t &header, PlacedPage &placed) {
    const double dpi = header.HWResolution[0];
    const poppler::rectf box = page.page_rect(poppler::crop_box);
    // PDF lengths are in points, 72 to the inch: 612 points at 300 dpi are 2550 pixels.
    double width = box.width() * dpi / 72, height = box.height() * dpi / 72;
    const bool paperPortrait = header.cupsHeight >= header.cupsWidth;
    // Turns the page when it and the paper differ in orientation. A page within a pixel of square
    // stays as it is, since turning it would gain nothing.
    const bool turn = (height >= width) != paperPortrait && std::abs(height - width) > 1;
    if (turn) std::swap(width, height);
    // Shrink a page larger than the paper to fit; a smaller one keeps its size, centred.
    const double scale = std::min({1.0, header.cupsWidth / width, header.cupsHeight / height});
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    placed.image = renderer.render_page(&page, dpi * scale, dpi * scale, -1, -1, -1, -1,
                                        turn ? poppler::rotate_90 : poppler::rotate_0);
    if (!placed.image.is_valid() || placed.image.format() != poppler::image::format_argb32 ||
        placed.image.bytes_per_row() < 4 * placed.image.width())
        return false;
    // Rounding in the renderer can make the image slightly larger than the paper, and the offset
    // then goes negative; PaperRow clips for that.
    placed.left = (static_cast<int>(header.cupsWidth) - placed.image.width()) / 2;
    placed.top = (static_cast<int>(header.cupsHeight) - placed.image.height()) / 2;
    return true;
}

// Raster row y of the paper: white, with the rendered page's row where it lies.
void PaperRow(const PlacedPage &placed, const cups_page_header2_t &header, unsigned y, std::span<std::uint8_t> rgb) {
    std::fill(rgb.begin(), rgb.end(), std::uint8_t{255});
    const int row = static_cast<int>(y) - placed.top;
    if (row < 0 || row >= placed.image.height()) return;
    const auto *pixels = reinterpret_cast<const std::uint8_t *>(placed.image.const_data()) +
                         static_cast<std::size_t>(row) * static_cast<std::size_t>(placed.image.bytes_per_row());
    const int width = static_cast<int>(header.cupsWidth);
    for (int x = std::max(0, -placed.left); x < placed.image.width() && placed.left + x < width; ++x) {
        std::uint32_t argb;  // 0xAARRGGBB in the machine's byte order, opaque on white paper
        std::memcpy(&argb, pixels + 4 * static_cast<std::size_t>(x), 4);
        std::uint8_t *to = &rgb[3 * static_cast<std::size_t>(placed.left + x)];
        to[0] = static_cast<std::uint8_t>(argb >> 16), to[1] = static_cast<std::uint8_t>(argb >> 8), to[2] = static_cast<std::uint8_t>(argb);
    }
}

bool PrintDocument(pappl_job_t *job, pappl_device_t *device, const char *filename) {
    PopplerLog log{job};
    const RenderingJob rendering(log);
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(filename));
    if (!document) {
        FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the PDF document cannot be read: it is damaged or not a PDF");
        return false;
    }
    if (document->is_locked()) {
        FailJob(job, PAPPL_JREASON_DOCUMENT_PASSWORD_ERROR, "the PDF document is protected by a password");
        return false;
    }
    const int pages = document->pages();
    if (pages <= 0) {
        FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the PDF document has no pages");
        return false;
    }
    papplJobSetImpressions(job, pages);  // impressions of one copy, as PAPPL counts them
    std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t *)> options(
        papplJobCreatePrintOptions(job, static_cast<unsigned>(pages), true), papplJobDeletePrintOptions);
    if (!options) {
        FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "out of memory");
        return false;
    }
    const cups_page_header2_t &header = options->header;
    const unsigned last = std::min(options->last_page, static_cast<unsigned>(pages));
    // Copies are printed whole, one after the other.
    const unsigned perCopy = last >= options->first_page ? last - options->first_page + 1 : 0;
    const unsigned sheets = perCopy * static_cast<unsigned>(std::max(options->copies, 1));
    PlacedPage placed;
    SheetSource source;
    source.prepare = [&](unsigned sheet) {
        const unsigned page = options->first_page + (sheet - 1) % perCopy;
        log.errors = 0;
        std::unique_ptr<poppler::page> pdfPage(document->create_page(static_cast<int>(page) - 1));
        const bool rendered = pdfPage && RenderPage(*pdfPage, header, placed);
        // A page poppler drew nothing of while it reported errors is one it could not read (objects
        // nested past its limits, a broken content stream), not a blank page.
        if (rendered && (log.errors == 0 || AnyInk(placed.image))) return true;
        FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                "page " + std::to_string(page) + " of the PDF document cannot be rendered" +
                    (rendered ? ": poppler found " + std::to_string(log.errors) + " errors in it and drew nothing" : ""));
        return false;
    };
    source.row = [&](unsigned y, std::span<std::uint8_t> rgb) { PaperRow(placed, header, y, rgb); };
    return PrintSheets(job, device, *options, sheets, source);
}

bool PdfFilter(pappl_job_t *job, pappl_device_t *device, void *) {
    // A job cancelled before it started has no file left.
    const char *filename = papplJobGetFilename(job);
    if (!filename || papplJobIsCanceled(job)) return false;
    // poppler and the standard library can throw, and an exception must not travel back into
    // PAPPL, which is C code.
    try {
        return PrintDocument(job, device, filename);
    } catch (const std::exception &e) {
        FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, std::string("the PDF document cannot be printed: ") + e.what());
        return false;
    }
}

// poppler sets up its shared colour profiles the first time any page is drawn, unguarded: two
// printers' first PDF jobs drawing at once would both make them, one freeing what the other holds.
// One page drawn here, before the server's threads start, makes them once.
void WarmUpRenderer() {
    const std::string content = "0.5 g 0 0 36 36 re f";
    const std::string pdf = pdf_objects::PdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    });
    std::vector<char> bytes(pdf.begin(), pdf.end());
    std::unique_ptr<poppler::document> document(poppler::document::load_from_data(&bytes));
    if (!document) return;
    std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) return;
    poppler::page_renderer renderer;
    (void)renderer.render_page(page.get(), 72, 72);
}

}  // namespace

void RegisterPdfFilter(pappl_system_t *system) {
    poppler::set_debug_error_function(LogPoppler, nullptr);
    WarmUpRenderer();
    papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", PdfFilter, nullptr);
}

}  // namespace bandoutapp

