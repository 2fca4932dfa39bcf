/*
 * Prints a spooled raster file by walking it header by header and passing its rows to the driver's
 * callbacks. The registered filter opens the file and lends it to the page loop, which brackets
 * the work with the job callbacks and each page with the page callbacks. Options are rebuilt for
 * every page, while the result is gathered in one flag that any failure clears. Cancellation is
 * polled between pages and rows, and ends the loop without counting as a failure there.
 */
#include "raster_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"

namespace bandoutapp {

namespace {

using Options = std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t *)>;

// More than 8 bits per pixel asks for colour options: 24-bit RGB does, 8-bit grey and 1-bit black
// do not. The result is null when PAPPL cannot allocate them.
Options PageOptions(pappl_job_t *job, const cups_page_header2_t &header) {
    return Options(papplJobCreatePrintOptions(job, static_cast<unsigned>(papplJobGetImpressions(job)), header.cupsBitsPerPixel > 8),
                   papplJobDeletePrintOptions);
}

// A header whose rows cannot be read as it describes them.
bool Damaged(const cups_page_header2_t &header) {
    // The row length must be the pixel bits rounded up to whole bytes: 2481 pixels at 1 bit need
    // (2481 + 7) / 8 = 311 bytes.
    return header.cupsWidth == 0 || header.cupsHeight == 0 || header.cupsColorOrder != CUPS_ORDER_CHUNKED ||
           header.cupsBytesPerLine != (header.cupsWidth * header.cupsBitsPerPixel + 7) / 8;
}

// Every page of the raster through the driver. Each page is printed with the job's options and the
// page's own header, which the driver checks against what the printer takes; the rows go over as
// they are read, and a page whose rows end early is ended where they end (the driver fails the job
// with the document's fault).
bool PrintRaster(pappl_job_t *job, pappl_device_t *device, cups_raster_t *raster) {
    cups_page_header2_t header;
    // The first header is read before the job callbacks run, so an unreadable document fails
    // without touching the driver.
    if (!raster || !cupsRasterReadHeader2(raster, &header)) {
        FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the raster document has no page that can be read");
        return false;
    }
    // Zero means the document does not state its page count; the pages are then counted and the
    // total set after the loop.
    const unsigned totalPages = header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount];
    if (totalPages > 0) papplJobSetImpressions(job, static_cast<int>(totalPages));
    pappl_printer_t *printer = papplJobGetPrinter(job);
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(printer, &driver);
    Options options = PageOptions(job, header);
    if (!options) {
        FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "out of memory");
        return false;
    }
    // The end callback runs even after a failed start, as in PrintSheets.
    if (!(driver.rstartjob_cb)(job, options.get(), device)) {
        (void)(driver.rendjob_cb)(job, options.get(), device);
        return false;
    }
    bool ok = true;
    unsigned page = 0;
    std::vector<unsigned char> row;
    do {
        if (papplJobIsCanceled(job)) break;
        ++page;
        papplSystemAddEvent(papplPrinterGetSystem(printer), printer, job, PAPPL_EVENT_JOB_PROGRESS, nullptr);
        if (Damaged(header)) {
            FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "page " + std::to_string(page) + " of the raster document has a damaged header");
            ok = false;
            break;
        }
        Options pageOptions = PageOptions(job, header);
        if (!pageOptions) {
            FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "out of memory");
            ok = false;
            break;
        }
        options = std::move(pageOptions);
        // The callbacks find the page's header in the options, so it must be in place before the
        // page starts.
        options->header = header;
        if (!(driver.rstartpage_cb)(job, options.get(), device, page)) {
            ok = false;
            break;
        }
        row.resize(header.cupsBytesPerLine);
        unsigned y = 0;
        for (; y < header.cupsHeight && !papplJobIsCanceled(job); ++y) {
            // A short read leaves y at the number of rows delivered, which the check after the
            // page relies on.
            if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) break;
            if (!(driver.rwriteline_cb)(job, options.get(), device, y, row.data())) {
                ok = false;
                break;
            }
        }
        // The page callback stands first so that it runs even when a row failed. If reading stops
        // at row 1200 of 3508, y differs from the height and the page fails, unless the job was
        // cancelled.
        ok = (driver.rendpage_cb)(job, options.get(), device, page) && ok && (y == header.cupsHeight || papplJobIsCanceled(job));
        if (!ok || papplJobIsCanceled(job)) break;
        // PAPPL adds this number to the completed count, so each page passes 1, not its page
        // number.
        papplJobSetImpressionsCompleted(job, 1);
    } while (cupsRasterReadHeader2(raster, &header));
    // Called before ok is looked at, so every way out of the loop still ends the job in the
    // driver.
    ok = (driver.rendjob_cb)(job, options.get(), device) && ok;
    if (ok && totalPages == 0) papplJobSetImpressions(job, static_cast<int>(page));
    return ok;
}

bool RasterFilter(pappl_job_t *job, pappl_device_t *device, void *) {
    // A job cancelled before it started has no file left.
    const char *filename = papplJobGetFilename(job);
    if (!filename || papplJobIsCanceled(job)) return false;
    const int fd = open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, std::string("cannot open the job's file: ") + std::strerror(errno));
        return false;
    }
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    // A null raster is passed on as it is; PrintRaster reports it as a document error.
    const bool ok = PrintRaster(job, device, raster);
    if (raster) cupsRasterClose(raster);
    // cupsRasterClose leaves the descriptor open, so it is closed here.
    close(fd);
    return ok;
}

}  // namespace

void RegisterRasterFilters(pappl_system_t *system) {
    // One filter serves both formats, since the CUPS raster reader tells them apart by the file's
    // opening bytes.
    for (const char *format : {"image/pwg-raster", "image/urf"})
        papplSystemAddMIMEFilter(system, format, kStreamFormat, RasterFilter, nullptr);
}

}  // namespace bandoutapp
