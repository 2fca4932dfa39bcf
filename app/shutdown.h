// Stopping the application: SIGTERM, SIGINT and Shutdown-All-Printers stop the job in progress at
// its next band, with its page ended and its stream closed, save the state with the pending jobs
// in it and end the process, instead of PAPPL's wait for every queued job (up to a minute).
#pragma once

#include <pappl/pappl.h>

#include <mutex>
#include <string>

namespace bandoutapp {

// What a job stopped this way is told, with the reason aborted-by-system.
inline constexpr const char *kStoppedMessage = "the application was stopped during the job";

// Whether the application has been asked to stop; job loops and raster callbacks look at it.
bool StopRequested();

// Blocks SIGTERM and SIGINT in this thread and every thread started after it, and starts the
// thread that waits for them (or for PAPPL's shutdown request) and then stops the application.
// Called once, by the main thread, before the system runs.
void StartShutdownWatcher(pappl_system_t *system, const char *stateFile);

// A file or folder the application made for the run alone (its temporary spool folder, the
// server's control socket), removed when it stops or when main returns.
void RemoveAtExit(const std::string &path);
void RemoveExitPaths();

// Saves the system's state; the periodic save and the final one never write the file at once,
// and no periodic save follows the final one.
bool SaveSystemState(pappl_system_t *system, const char *stateFile);

// The lock every save of the state holds. The framework writes a job's fields without the job's
// lock as its document is submitted (its file name, its state), which a save reads: a submission
// holds this lock too (job_guard.cpp).
std::mutex &StateSaveLock();

}  // namespace bandoutapp
