#include "rendered_pages.h"

#include <vector>

#include "driver.h"
#include "shutdown.h"

namespace bandoutapp {

bool PrintSheets(pappl_job_t *job, pappl_device_t *device, pappl_pr_options_t &options, unsigned sheets,
                 const SheetSource &source) {
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &driver);
    const cups_page_header2_t &header = options.header;
    const bool grey = header.cupsColorSpace == CUPS_CSPACE_SW || header.cupsColorSpace == CUPS_CSPACE_W;
    if (!(driver.rstartjob_cb)(job, &options, device)) {
        (void)(driver.rendjob_cb)(job, &options, device);
        return false;
    }
    bool ok = true;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(header.cupsWidth) * 3), line(header.cupsBytesPerLine);
    unsigned sheet = 1;
    // A stop of the application ends the sheet in progress at its next row (the driver ends the
    // page there, in whole bands) and prints no more sheets.
    for (; ok && sheet <= sheets && !papplJobIsCanceled(job) && !StopRequested(); ++sheet) {
        if (!source.prepare(sheet) || !(driver.rstartpage_cb)(job, &options, device, sheet)) {
            ok = false;
            break;
        }
        for (unsigned y = 0; y < header.cupsHeight && !papplJobIsCanceled(job) && !StopRequested(); ++y) {
            source.row(y, rgb);
            if (grey) GreyOfRgb(rgb, line);
            if (!(driver.rwriteline_cb)(job, &options, device, y, grey ? line.data() : rgb.data())) {
                ok = false;
                break;
            }
        }
        ok = (driver.rendpage_cb)(job, &options, device, sheet) && ok;
        if (ok && !papplJobIsCanceled(job)) papplJobSetImpressionsCompleted(job, 1);
    }
    // Only a job whose every sheet was printed completes: one that stopped between sheets fails.
    if (ok && sheet <= sheets && !papplJobIsCanceled(job)) {
        FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, kStoppedMessage);
        ok = false;
    }
    return (driver.rendjob_cb)(job, &options, device) && ok;
}

}  // namespace bandoutapp
