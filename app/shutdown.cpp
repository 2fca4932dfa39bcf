// The application's stop: a thread of its own takes SIGTERM and SIGINT with sigtimedwait (PAPPL's
// handler never sees them) and watches for Shutdown-All-Printers, then pauses every printer so no
// queued job starts, lets the job in progress end at its next band, saves the state and exits.
#include "shutdown.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bandoutapp {

namespace {

std::atomic<bool> gStopRequested{false};
std::mutex gSaveMutex;
bool gFinalSaveDone = false;
std::mutex gExitPathsMutex;
std::vector<std::string> gExitPaths;

// How long the job in progress has to end its page: the process is gone within two seconds of
// the request, a job that does not end in time (a raster upload stalled on its client) is left
// processing in the state and aborted at the next start.
constexpr auto kStopGrace = std::chrono::milliseconds(1500);
constexpr long kWatchNanoseconds = 100'000'000;  // how often PAPPL's shutdown request is looked at

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

bool AnyPrinterProcessing(pappl_system_t *system) {
    bool processing = false;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t *printer, void *data) {
            if (papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING) *static_cast<bool *>(data) = true;
        },
        &processing);
    return processing;
}

void Watch(pappl_system_t *system, std::string stateFile) {
    const sigset_t signals = StopSignals();
    const timespec step{0, kWatchNanoseconds};
    int signal = 0;
    // PAPPL counts a system that is not running yet as shut down.
    bool ran = false;
    while (!(ran && papplSystemIsShutdown(system)) && (signal = sigtimedwait(&signals, nullptr, &step)) < 0)
        ran = ran || papplSystemIsRunning(system);
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping (%s): the job in progress ends at its next band, queued jobs wait for the next start.",
             signal > 0 ? strsignal(signal) : "shutdown requested");
    // A paused printer starts no other job once the one in progress has ended; the pause itself
    // is not part of the saved state.
    papplSystemIteratePrinters(system, [](pappl_printer_t *printer, void *) { papplPrinterPause(printer); }, nullptr);
    gStopRequested = true;
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    while (AnyPrinterProcessing(system) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard lock(gSaveMutex);
        if (!papplSystemSaveState(system, stateFile.c_str()))
            papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state to '%s'.", stateFile.c_str());
        gFinalSaveDone = true;
    }
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopped.");
    RemoveExitPaths();
    // PAPPL's own shutdown would wait for the queued jobs; they are in the saved state instead.
    _exit(0);
}

}  // namespace

bool StopRequested() { return gStopRequested.load(std::memory_order_relaxed); }

void StartShutdownWatcher(pappl_system_t *system, const char *stateFile) {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(Watch, system, std::string(stateFile)).detach();
}

void RemoveAtExit(const std::string &path) {
    std::lock_guard lock(gExitPathsMutex);
    gExitPaths.push_back(path);
}

void RemoveExitPaths() {
    std::lock_guard lock(gExitPathsMutex);
    for (const std::string &path : gExitPaths) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    gExitPaths.clear();
}

std::mutex &StateSaveLock() { return gSaveMutex; }

bool SaveSystemState(pappl_system_t *system, const char *stateFile) {
    std::lock_guard lock(gSaveMutex);
    return gFinalSaveDone || papplSystemSaveState(system, stateFile);
}

}  // namespace bandoutapp
