// Marks the jobs a dead application left processing in its state file as aborted, before PAPPL
// loads them: PAPPL offers no call that ends a loaded job it is not printing, but it takes a
// job's state, reasons and completion time from the file as they stand.
#include "job_recovery.h"

#include <cups/cups.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bandoutapp {

namespace {

namespace fs = std::filesystem;

// The options of a state file line after its directive, as PAPPL writes them (name="value").
struct LineOptions {
    explicit LineOptions(const std::string &text) { count = static_cast<int>(cupsParseOptions(text.c_str(), 0, &options)); }
    ~LineOptions() { cupsFreeOptions(count, options); }
    LineOptions(const LineOptions &) = delete;
    LineOptions &operator=(const LineOptions &) = delete;
    std::string Get(const char *name) const {
        const char *value = cupsGetOption(name, count, options);
        return value ? value : "";
    }
    int count = 0;
    cups_option_t *options = nullptr;
};

// The folder of a file: device URI (file:///folder, file://localhost/folder, file:/folder).
fs::path DeviceFolder(const std::string &uri) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                        resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        std::string(scheme) != "file")
        return {};
    return resource;
}

}  // namespace

std::vector<InterruptedJob> MarkInterruptedJobs(const std::string &stateFile) {
    std::vector<InterruptedJob> jobs;
    std::ifstream in(stateFile, std::ios::binary);
    if (!in) return jobs;
    std::ostringstream out;
    std::string printerName, deviceUri;
    const std::string now = std::to_string(static_cast<long long>(std::time(nullptr)));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("<Printer ", 0) == 0 && line.size() > 10) {
            const LineOptions printer(line.substr(9, line.size() - 10));
            printerName = printer.Get("name");
            deviceUri = printer.Get("uri");
        } else if (line.rfind("Job ", 0) == 0) {
            const LineOptions job(line.substr(4));
            if (std::atoi(job.Get("state").c_str()) == IPP_JSTATE_PROCESSING) {
                jobs.push_back({std::atoi(job.Get("id").c_str()), printerName, deviceUri, job.Get("filename")});
                // A later option of the same name takes the place of the earlier one.
                const unsigned reasons = static_cast<unsigned>(std::strtoul(job.Get("state_reasons").c_str(), nullptr, 10)) |
                                         PAPPL_JREASON_ABORTED_BY_SYSTEM;
                line += " state=\"" + std::to_string(IPP_JSTATE_ABORTED) + "\" state_reasons=\"" + std::to_string(reasons) +
                        "\" completed=\"" + now + "\"";
            }
        }
        out << line << '\n';
    }
    if (jobs.empty()) return jobs;
    // Written whole under another name first: a failure here leaves the state as it was.
    const std::string temporary = stateFile + ".recovering";
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << out.str();
    std::error_code error;
    fs::rename(temporary, stateFile, error);
    if (error) {
        fs::remove(temporary, error);
        return {};
    }
    return jobs;
}

void FinishInterruptedJobs(pappl_system_t *system, const std::vector<InterruptedJob> &jobs) {
    for (const InterruptedJob &interrupted : jobs) {
        std::error_code ignored;
        struct Search {
            const std::string *name;
            pappl_printer_t *found;
        } search{&interrupted.printerName, nullptr};
        papplSystemIteratePrinters(
            system,
            [](pappl_printer_t *candidate, void *data) {
                auto &s = *static_cast<Search *>(data);
                if (*s.name == papplPrinterGetName(candidate)) s.found = candidate;
            },
            &search);
        if (pappl_job_t *job = search.found ? papplPrinterFindJob(search.found, interrupted.id) : nullptr) {
            papplJobSetMessage(job, "%s", kInterruptedMessage);
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Aborted: %s.", kInterruptedMessage);
        }
        if (!interrupted.document.empty()) fs::remove(interrupted.document, ignored);
        // The stream was never finished: whatever the file: device left of it under a temporary
        // name (job-<id>.prn followed by a suffix) goes.
        const fs::path folder = DeviceFolder(interrupted.deviceUri);
        if (folder.empty()) continue;
        const std::string prefix = "job-" + std::to_string(interrupted.id) + ".prn.";
        for (const fs::directory_entry &entry : fs::directory_iterator(folder, ignored))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) fs::remove(entry.path(), ignored);
    }
}

void StartQueuedJobsWhenRunning(pappl_system_t *system) {
    // A timer due now runs in the first turn of the system's main loop, once.
    papplSystemAddTimerCallback(
        system, std::time(nullptr), 0,
        [](pappl_system_t *running, void *) {
            papplSystemIteratePrinters(running, [](pappl_printer_t *printer, void *) { papplPrinterResume(printer); }, nullptr);
            return false;
        },
        nullptr);
}

}  // namespace bandoutapp
