// Jobs the application was printing when it died (killed, or the machine lost power): PAPPL
// brings them back from the state file as processing, with no thread to finish them, for ever.
// Before the state is loaded they are marked aborted in it; after, they get their message and
// their half-written streams and documents are removed.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace bandoutapp {

inline constexpr const char *kInterruptedMessage = "the application stopped during the job";

struct InterruptedJob {
    int id = 0;
    std::string printerName, deviceUri, document;
};

// Rewrites the state file so that every job saved as processing loads as aborted-by-system; the
// jobs it changed. A missing or unreadable state file is left alone.
std::vector<InterruptedJob> MarkInterruptedJobs(const std::string &stateFile);

// After the state is loaded: each job's message, and its document and the file: device's
// temporary stream (job-<id>.prn.part and the like) removed.
void FinishInterruptedJobs(pappl_system_t *system, const std::vector<InterruptedJob> &jobs);

// PAPPL looks for a job to print only when one arrives or a printer is resumed, so the jobs still
// queued when the application last stopped would wait for the next one: every printer is resumed
// once the system runs, which starts them.
void StartQueuedJobsWhenRunning(pappl_system_t *system);

}  // namespace bandoutapp
