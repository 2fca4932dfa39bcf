// bandout-app: the printer application. PAPPL's main loop gives it the standard sub-commands
// (server, add, submit, status, shutdown, ...) and the web interface; the system it serves is made
// here: listening on localhost, its state kept in a state file, PDF taken through poppler, PNG and
// JPEG through the application's own readers, and a printer on a file: device added when the state
// holds none, so that `bandout-app server` alone gives a printer to print to. Administration takes
// an administrator's password; started by root it goes on as an unprivileged user. The options are
// checked before any sub-command runs, and each server has a control socket of its own.
#include <pappl/pappl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "authorization.h"
#include "command_line.h"
#include "control_socket.h"
#include "default_paths.h"
#include "driver.h"
#include "file_device.h"
#include "framework_internals.h"
#include "image_filter.h"
#include "ink_adjustments.h"
#include "job_guard.h"
#include "job_recovery.h"
#include "options.h"
#include "pdf_filter.h"
#include "printer_status.h"
#include "privileges.h"
#include "raster_filter.h"
#include "shutdown.h"
#include "socket_device.h"
#include "supplies_page.h"

namespace {

namespace fs = std::filesystem;
using namespace bandoutapp;

constexpr const char *kVersion = "0.1.0";

pappl_pr_driver_t gDrivers[] = {{kDriverName, kDriverDescription, kDeviceId, nullptr}};

// A USB printer of the family is given the driver when it is found.
const char *AutoAdd(const char *, const char *, const char *deviceId, void *) {
    return deviceId && std::strstr(deviceId, "CMD:BANDOUT") ? kDriverName : nullptr;
}

bool SaveState(pappl_system_t *system, void *file) { return SaveSystemState(system, static_cast<const char *>(file)); }

// PAPPL binds the control socket after the system is made, open to all as libcups makes every
// local socket, and PAPPL lets every client of a local socket administer: a timer closes it to
// others at the main loop's first turn (root's is also inside a folder of the service user's).
bool RestrictSocketOnce(pappl_system_t *, void *) {
    RestrictLocalSocket(ControlSocket());
    return false;
}

pappl_system_t *Fail(pappl_system_t *system, const std::string &error) {
    std::fprintf(stderr, "%s: %s\n", kAppName, error.c_str());
    if (system) {
        papplLog(system, PAPPL_LOGLEVEL_FATAL, "%s", error.c_str());
        papplSystemDelete(system);
    }
    return nullptr;
}

// The folders and files the server writes, made before it gives up root and handed to the
// service user. The folders of the default paths are the application's own (their modes and
// owner set); a folder named by an option is only made when missing.
bool PrepareFiles(const AppPaths &paths, const std::string &spool, const ServiceUser &user, std::string &error) {
    if (!PrepareFolder(paths.outputFolder, 0750, user, error) || !PrepareFolder(spool, 0700, user, error)) return false;
    std::error_code ignored;
    const std::string stateFolder = fs::path(paths.stateFile).parent_path().string();
    fs::create_directories(stateFolder, ignored);
    if (paths.defaultState && !PrepareFolder(stateFolder, 0750, user, error)) return false;
    // The printers' folders inside are made by their first jobs, as the service user.
    if (!PrepareFolder(paths.calibrationFolder, 0700, user, error)) return false;
    if (paths.logFile != "-" && paths.logFile != "syslog") {
        const std::string logFolder = fs::path(paths.logFile).parent_path().string();
        if (logFolder == kRootLogFolder && !PrepareFolder(logFolder, 0750, user, error)) return false;
        fs::create_directories(logFolder, ignored);
        if (!PrepareFile(paths.logFile, user, error)) return false;
    }
    const std::string socketFolder = fs::path(paths.controlSocket).parent_path().string();
    if ((socketFolder == kRootSocketFolder || !fs::exists(socketFolder)) && !PrepareFolder(socketFolder, 0750, user, error)) return false;
    return true;
}

// The server's system, from options already checked (options.cpp lists them).
pappl_system_t *MakeSystem(int count, cups_option_t *options, void *) {
    static AppPaths paths;
    paths = ResolvePaths(count, options);
    const int port = std::stoi(OptionValue(count, options, "server-port"));
    const std::string listen = OptionValue(count, options, "listen-hostname");
    const std::string tls = OptionValue(count, options, "tls");
    const std::string &output = paths.outputFolder, &stateFile = paths.stateFile;

    std::string error;
    ServiceUser user;
    if (!FindServiceUser(OptionValue(count, options, "user"), user, error)) return Fail(nullptr, error);
    std::string spool = paths.spoolFolder;
    if (paths.temporarySpool) {
        spool = MakeTemporaryFolder(std::string(papplGetTempDir()) + "/" + kAppName + "-", error);
        if (spool.empty()) return Fail(nullptr, error);
        RemoveAtExit(spool);
    }
    // The service user's certificate goes in the one folder always its own (libcups keeps it in
    // $HOME/.cups/ssl).
    user.home = spool;
    if (!PrepareFiles(paths, spool, user, error)) return Fail(nullptr, error);
    // Jobs a killed application left processing are marked in the state file before it is loaded,
    // while the file may still be root's.
    const auto interrupted = MarkInterruptedJobs(stateFile);
    if (!PrepareFile(stateFile, user, error)) return Fail(nullptr, error);
    SetFileDeviceRoot(output);
    const std::string tables = OptionValue(count, options, "tables-directory");
    SetCalibrationFolders(tables, paths.calibrationFolder);

    auto systemOptions = static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG);
    if (tls == "no") systemOptions = static_cast<pappl_soptions_t>(systemOptions | PAPPL_SOPTIONS_NO_TLS);
    pappl_system_t *system = papplSystemCreate(systemOptions, kAppName, port, "_print,_universal", spool.c_str(), paths.logFile.c_str(),
                                               LogLevel(OptionValue(count, options, "log-level")), nullptr, tls == "only");
    if (!system) return nullptr;
    for (const std::string &problem : {JobGuardProblem(), PrinterStatusProblem(), SuppliesPageProblem(), AdjustmentChecksProblem()})
        if (!problem.empty()) {
            papplLog(system, PAPPL_LOGLEVEL_FATAL, "Not starting: %s.", problem.c_str());
            papplSystemDelete(system);
            return nullptr;
        }
    if (paths.temporarySpool) papplLog(system, PAPPL_LOGLEVEL_INFO, "Spooling in %s, removed at exit.", spool.c_str());
    // Missing tables are not a reason not to start: each job then prints uncalibrated and says so.
    if (std::error_code ignored; !fs::is_directory(tables, ignored))
        papplLog(system, PAPPL_LOGLEVEL_WARN, "The tables folder %s is missing: jobs print without calibration.", tables.c_str());
    static AccessPolicy policy;
    policy = {OptionValue(count, options, "auth-service"), OptionValue(count, options, "admin-group")};
    SetAccessPolicy(system, policy);
    if (!papplSystemAddListeners(system, listen.c_str())) return Fail(system, "cannot listen on " + listen);
    if (user.drop) {
        if (!DropPrivileges(user, error)) return Fail(system, error);
        papplLog(system, PAPPL_LOGLEVEL_INFO, "Running as %s.", user.name.c_str());
        // PAPPL named root's certificate store when it made the system; the service user's is its own.
        const std::string store = user.home + "/.cups/ssl";
        std::error_code ignored;
        fs::create_directories(store, ignored);
        char host[256] = "";
        papplSystemGetHostName(system, host, sizeof host);
        cupsSetServerCredentials(store.c_str(), host, 1);
    }
    // PAPPL binds the control socket next, as the user the process now is, and would go on without
    // it when it cannot.
    const std::string socketFolder = fs::path(ControlSocket()).parent_path().string();
    if (access(socketFolder.c_str(), W_OK | X_OK) != 0)
        return Fail(system, "cannot make the control socket " + ControlSocket() + ": " + std::strerror(errno) +
                                " (its folder is not the " + (user.drop ? user.name : std::string("process's")) +
                                " user's to write; name another with -o control-socket)");
    papplSystemAddTimerCallback(system, 0, 0, RestrictSocketOnce, nullptr);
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

    const bool loaded = papplSystemLoadState(system, stateFile.c_str());
    FinishInterruptedJobs(system, interrupted);
    StartQueuedJobsWhenRunning(system);
    papplSystemSetSaveCallback(system, SaveState, paths.stateFile.data());
    StartShutdownWatcher(system, stateFile.c_str());
    if (!loaded || !papplSystemFindPrinter(system, nullptr, papplSystemGetDefaultPrinterID(system), nullptr)) {
        bool any = false;
        papplSystemIteratePrinters(system, [](pappl_printer_t *, void *found) { *static_cast<bool *>(found) = true; }, &any);
        if (!any) {
            const std::string uri = "file://" + output;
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

// PAPPL's own list of sub-commands and options, then the application's -o options.
int Help(char *program) {
    char help[] = "--help";
    char *frameworkArgs[] = {program, help, nullptr};
    papplMainloop(2, frameworkArgs, kVersion, nullptr, 1, gDrivers, AutoAdd, DriverCallback, nullptr, nullptr, MakeSystem, nullptr,
                  nullptr);
    std::fflush(stdout);
    PrintOptions(stdout);
    return 0;
}

// The options are checked and the control socket found before PAPPL's main loop runs any
// sub-command; the server's options are all the application's, the others' are mostly the job's.
// The application's file: and socket: devices first; the framework then adds its own schemes
// (usb:, dnssd:, snmp:, and its file: and socket:, which give way to those already there).
void RegisterDevices() {
    RegisterFileDevice();
    RegisterSocketDevice();
    _papplDeviceAddFileScheme();
    _papplDeviceAddNetworkSchemes();
    _papplDeviceAddUSBScheme();
}

int Run(int argc, char *argv[]) {
    CommandLine line = ReadCommandLine(argc, argv);
    const bool server = line.subcommand == "server";
    const std::string problem = server ? ServerOptionsProblem(line.count, line.options) : ClientOptionsProblem(line.count, line.options);
    SetControlSocket(ResolvePaths(line.count, line.options).controlSocket);
    cupsFreeOptions(line.count, line.options);
    if (line.help) return Help(argv[0]);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", kAppName, problem.c_str());
        return kExitBadOption;
    }
    if (const std::string standIn = ControlSocketProblem(); !standIn.empty()) {
        std::fprintf(stderr, "%s: not starting: %s\n", kAppName, standIn.c_str());
        return 1;
    }
    if (server) {
        if (ServerAnswers(ControlSocket())) {
            std::fprintf(stderr, "%s: a server is already running at %s\n", kAppName, ControlSocket().c_str());
            return 1;
        }
        RemoveAtExit(ControlSocket());
    }
    RegisterDevices();
    const int status = papplMainloop(argc, argv, kVersion, nullptr, 1, gDrivers, AutoAdd, DriverCallback, nullptr, nullptr, MakeSystem,
                                     nullptr, nullptr);
    RemoveExitPaths();
    return status;
}

}  // namespace

int main(int argc, char *argv[]) {
    umask(kUmask);
    // A printer that goes away in mid-job makes a write to its connection fail, not end the process.
    signal(SIGPIPE, SIG_IGN);
    return Run(argc, argv);
}
