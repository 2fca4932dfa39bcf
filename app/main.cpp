// bandout-app: the printer application. PAPPL's main loop gives it the standard sub-commands
// (server, add, submit, status, shutdown, ...) and the web interface; the system it serves is made
// here: listening on localhost, its state kept in a state file, PDF taken through poppler, PNG and
// JPEG through the application's own readers, and a printer on a file: device added when the state
// holds none, so that `bandout-app server` alone gives a printer to print to.
#include <pappl/pappl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver.h"
#include "file_device.h"
#include "image_filter.h"
#include "job_guard.h"
#include "pdf_filter.h"
#include "raster_filter.h"

namespace {

namespace fs = std::filesystem;
using namespace bandoutapp;

constexpr const char *kAppName = "bandout-app";
constexpr const char *kVersion = "0.1.0";

pappl_pr_driver_t gDrivers[] = {{kDriverName, kDriverDescription, kDeviceId, nullptr}};

std::string Option(int count, cups_option_t *options, const char *name, const std::string &fallback) {
    const char *value = cupsGetOption(name, count, options);
    return value && *value ? value : fallback;
}

// Where state and prints go by default: the system's folders for root, the user's otherwise.
fs::path StateFile() {
    if (getuid() == 0) return fs::path("/var/lib") / kAppName / (std::string(kAppName) + ".state");
    const char *config = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    const fs::path base = config && *config ? fs::path(config) : fs::path(home ? home : "/tmp") / ".config";
    return base / (std::string(kAppName) + ".state");
}

fs::path OutputFolder() {
    if (getuid() == 0) return fs::path("/var/spool") / kAppName;
    const char *home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / "bandout-prints";
}

pappl_loglevel_t LogLevel(const std::string &name) {
    if (name == "debug") return PAPPL_LOGLEVEL_DEBUG;
    if (name == "warn") return PAPPL_LOGLEVEL_WARN;
    if (name == "error") return PAPPL_LOGLEVEL_ERROR;
    return PAPPL_LOGLEVEL_INFO;
}

// A USB printer of the family is given the driver when it is found.
const char *AutoAdd(const char *, const char *, const char *deviceId, void *) {
    return deviceId && std::strstr(deviceId, "CMD:BANDOUT") ? kDriverName : nullptr;
}

bool SaveState(pappl_system_t *system, void *file) { return papplSystemSaveState(system, static_cast<const char *>(file)); }

// Options of `bandout-app server -o NAME=VALUE`: server-port, listen-hostname (localhost),
// log-file (- for standard error), log-level, spool-directory, state-file and output-directory
// (the folder of the printer added when there is none).
pappl_system_t *MakeSystem(int count, cups_option_t *options, void *) {
    const int port = std::atoi(Option(count, options, "server-port", "8631").c_str());
    const std::string spool = Option(count, options, "spool-directory", "");
    const std::string logFile = Option(count, options, "log-file", "-");
    pappl_system_t *system = papplSystemCreate(
        static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                                      PAPPL_SOPTIONS_NO_TLS),
        kAppName, port, "_print,_universal", spool.empty() ? nullptr : spool.c_str(), logFile.c_str(),
        LogLevel(Option(count, options, "log-level", "info")), nullptr, false);
    if (!system) return nullptr;
    if (const std::string problem = JobGuardProblem(); !problem.empty()) {
        papplLog(system, PAPPL_LOGLEVEL_FATAL, "Not starting: %s.", problem.c_str());
        papplSystemDelete(system);
        return nullptr;
    }
    papplSystemAddListeners(system, Option(count, options, "listen-hostname", "localhost").c_str());
    papplSystemSetPrinterDrivers(system, 1, gDrivers, AutoAdd, [](pappl_printer_t *printer, void *) { SetInkSupplies(printer); },
                                 DriverCallback, nullptr);
    RegisterPdfFilter(system);
    RegisterImageFilters(system);
    RegisterRasterFilters(system);
    papplSystemSetFooterHTML(system, "Bandout printer application");
    pappl_version_t version{};
    std::strncpy(version.name, kAppName, sizeof version.name - 1);
    std::strncpy(version.sversion, kVersion, sizeof version.sversion - 1);
    version.version[1] = 1;
    papplSystemSetVersions(system, 1, &version);

    static std::string stateFile;
    stateFile = Option(count, options, "state-file", StateFile().string());
    std::error_code ignored;
    fs::create_directories(fs::path(stateFile).parent_path(), ignored);
    const bool loaded = papplSystemLoadState(system, stateFile.c_str());
    papplSystemSetSaveCallback(system, SaveState, stateFile.data());
    if (!loaded || !papplSystemFindPrinter(system, nullptr, papplSystemGetDefaultPrinterID(system), nullptr)) {
        bool any = false;
        papplSystemIteratePrinters(system, [](pappl_printer_t *, void *found) { *static_cast<bool *>(found) = true; }, &any);
        if (!any) {
            const std::string uri = "file://" + Option(count, options, "output-directory", OutputFolder().string());
            if (pappl_printer_t *printer = papplPrinterCreate(system, 0, "bandout", kDriverName, kDeviceId, uri.c_str()))
                papplSystemSetDefaultPrinterID(system, papplPrinterGetID(printer));
        }
    }
    // The supplies are set once the iteration is over: it holds the system's lock, and setting them
    // takes the printer's, which other threads take in the opposite order.
    std::vector<pappl_printer_t *> printers;
    papplSystemIteratePrinters(
        system, [](pappl_printer_t *printer, void *all) { static_cast<std::vector<pappl_printer_t *> *>(all)->push_back(printer); },
        &printers);
    for (pappl_printer_t *printer : printers) SetInkSupplies(printer);
    return system;
}

}  // namespace

int main(int argc, char *argv[]) {
    RegisterFileDevice();
    return papplMainloop(argc, argv, kVersion, nullptr, 1, gDrivers, AutoAdd, DriverCallback, nullptr, nullptr,
                         MakeSystem, nullptr, nullptr);
}
