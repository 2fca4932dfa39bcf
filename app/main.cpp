// bandout-app: the printer application. PAPPL's main loop gives it the standard sub-commands
// (server, add, submit, status, shutdown, ...) and the web interface; the system it serves is made
// here: listening on localhost, its state kept in a state file, PDF taken through poppler, PNG and
// JPEG through the application's own readers, and a printer on a file: device added when the state
// holds none, so that `bandout-app server` alone gives a printer to print to. Administration takes
// an administrator's password; started by root it goes on as an unprivileged user.
#include <pappl/pappl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "authorization.h"
#include "driver.h"
#include "file_device.h"
#include "framework_internals.h"
#include "image_filter.h"
#include "job_guard.h"
#include "job_recovery.h"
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

bool SaveState(pappl_system_t *system, void *file) { return SaveSystemState(system, static_cast<const char *>(file)); }

bool IsLoopback(const std::string &host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]" || host.rfind("localhost:", 0) == 0;
}

// A sub-command's socket is bound by PAPPL after the system is made, which the service user could
// not do in /run: the application binds root's socket here, for root alone, before it changes
// user. PAPPL then binds the socket of the user the process now is, open to all as libcups makes
// every local socket, and PAPPL lets every client of a local socket administer: a timer closes
// it to others at the main loop's first turn.
bool RestrictSocketOnce(pappl_system_t *, void *path) {
    RestrictLocalSocket(*static_cast<std::string *>(path));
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

// Options of `bandout-app server -o NAME=VALUE`: server-port, listen-hostname (localhost),
// log-file (- for standard error), log-level, spool-directory, state-file, output-directory (the
// folder every file: device writes inside, and that of the printer added when there is none),
// auth-service (the PAM service checking administrators' passwords), admin-group, user (the user
// root becomes; root to stay root) and tls (only, the default: TLS for other machines, plain HTTP
// for this one; yes: plain HTTP for all; no: none).
pappl_system_t *MakeSystem(int count, cups_option_t *options, void *) {
    const int port = std::atoi(Option(count, options, "server-port", "8631").c_str());
    const std::string listen = Option(count, options, "listen-hostname", "localhost");
    const std::string tls = Option(count, options, "tls", "only");
    std::string spool = Option(count, options, "spool-directory", "");
    const std::string logFile = Option(count, options, "log-file", "-");
    if (tls != "yes" && tls != "no" && tls != "only") return Fail(nullptr, "tls must be yes, no or only, not " + tls);
    // Plain HTTP carries the administrators' passwords in the clear: it stays on this machine, and
    // PAPPL's "yes" would take it from any machine. (With "yes" PAPPL also tells a client
    // on this machine of one printer URI but of two security schemes, which IPP's own checks refuse.)
    if (tls != "only" && !IsLoopback(listen))
        return Fail(nullptr, "listening on " + listen + " takes TLS alone for other machines (-o tls=only)");

    std::string error;
    ServiceUser user;
    if (!FindServiceUser(Option(count, options, "user", "lp"), user, error)) return Fail(nullptr, error);
    static std::string stateFile;
    stateFile = Option(count, options, "state-file", StateFile().string());
    const std::string stateFolder = fs::path(stateFile).parent_path().string();
    const std::string output = Option(count, options, "output-directory", OutputFolder().string());
    if (spool.empty() && getuid() == 0) spool = (fs::path(stateFolder) / "spool").string();
    // The service user's certificate goes in the one folder always its own (libcups keeps it in
    // $HOME/.cups/ssl).
    user.home = spool;
    if (!PrepareFolder(output, 0750, user, error) || (!spool.empty() && !PrepareFolder(spool, 0700, user, error)))
        return Fail(nullptr, error);
    // The state file's folder is the application's own only where it is the default one.
    std::error_code ignored;
    fs::create_directories(stateFolder, ignored);
    // Jobs a killed application left processing are marked in the state file before it is loaded,
    // while the file may still be root's.
    const auto interrupted = MarkInterruptedJobs(stateFile);
    if ((stateFile == StateFile().string() && !PrepareFolder(stateFolder, 0750, user, error)) || !PrepareFile(stateFile, user, error))
        return Fail(nullptr, error);
    SetFileDeviceRoot(output);

    auto systemOptions = static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG);
    if (tls == "no") systemOptions = static_cast<pappl_soptions_t>(systemOptions | PAPPL_SOPTIONS_NO_TLS);
    pappl_system_t *system = papplSystemCreate(systemOptions, kAppName, port, "_print,_universal", spool.empty() ? nullptr : spool.c_str(),
                                               logFile.c_str(), LogLevel(Option(count, options, "log-level", "info")), nullptr,
                                               tls == "only");
    if (!system) return nullptr;
    for (const std::string &problem : {JobGuardProblem(), PrinterStatusProblem(), SuppliesPageProblem()})
        if (!problem.empty()) {
            papplLog(system, PAPPL_LOGLEVEL_FATAL, "Not starting: %s.", problem.c_str());
            papplSystemDelete(system);
            return nullptr;
        }
    if (logFile != "-" && logFile != "syslog" && !PrepareFile(logFile, user, error)) return Fail(system, error);
    static AccessPolicy policy;
    policy = {Option(count, options, "auth-service", "login"), Option(count, options, "admin-group", "lpadmin")};
    SetAccessPolicy(system, policy);
    if (!papplSystemAddListeners(system, listen.c_str())) return Fail(system, "cannot listen on " + listen);
    if (user.drop) {
        static std::string rootSocket;
        rootSocket = LocalSocketPath(kAppName);
        papplSystemAddListeners(system, rootSocket.c_str());
        RestrictLocalSocket(rootSocket);
        if (!DropPrivileges(user, error)) return Fail(system, error);
        papplLog(system, PAPPL_LOGLEVEL_INFO, "Running as %s.", user.name.c_str());
        // PAPPL named root's certificate store when it made the system; the service user's is its own.
        const std::string store = user.home + "/.cups/ssl";
        fs::create_directories(store, ignored);
        char host[256] = "";
        papplSystemGetHostName(system, host, sizeof host);
        cupsSetServerCredentials(store.c_str(), host, 1);
    }
    static std::string socketPath;
    socketPath = LocalSocketPath(kAppName);
    papplSystemAddTimerCallback(system, 0, 0, RestrictSocketOnce, &socketPath);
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
    papplSystemSetSaveCallback(system, SaveState, stateFile.data());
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

}  // namespace

int main(int argc, char *argv[]) {
    umask(kUmask);
    // A printer that goes away in mid-job makes a write to its connection fail, not end the process.
    signal(SIGPIPE, SIG_IGN);
    // The application's file: and socket: devices first; the framework then adds its own schemes
    // (usb:, dnssd:, snmp:, and its file: and socket:, which give way to those already there).
    RegisterFileDevice();
    RegisterSocketDevice();
    _papplDeviceAddFileScheme();
    _papplDeviceAddNetworkSchemes();
    _papplDeviceAddUSBScheme();
    return papplMainloop(argc, argv, kVersion, nullptr, 1, gDrivers, AutoAdd, DriverCallback, nullptr, nullptr,
                         MakeSystem, nullptr, nullptr);
}
