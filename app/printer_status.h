// Why a printer stopped: a device that cannot be opened, or that stops taking a job's stream,
// becomes its printer's printer-state-reasons (offline-report, other-error) and
// printer-state-message over IPP, and a notice on its web pages, until the device takes a job again.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace bandoutapp {

inline constexpr const char *kUnreachableReason = "offline-report";  // the device could not be opened
inline constexpr const char *kWriteFailedReason = "other-error";     // the device failed in mid-job

// For as long as it lives, what a device reports on this thread (the thread printing one job)
// is about `printer`.
class PrinterThread {
  public:
    explicit PrinterThread(pappl_printer_t *printer);
    ~PrinterThread();
    PrinterThread(const PrinterThread &) = delete;
    PrinterThread &operator=(const PrinterThread &) = delete;
};

// The printer's device is open and takes the job: what it reported before is over, and what it
// reports from now on is a failure in mid-job.
void DeviceTookJob(pappl_printer_t *printer);

// What the printer's device last reported, empty when nothing is wrong; `reason` is one of the
// keywords above.
std::string DeviceTrouble(pappl_printer_t *printer, std::string *reason = nullptr);

// Empty when the executable's stand-ins for the framework's printer state and device log are in
// place; otherwise what is missing.
std::string PrinterStatusProblem();

}  // namespace bandoutapp
