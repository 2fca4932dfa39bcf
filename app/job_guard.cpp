// The job guard: the executable's own _papplJobProcess and _papplJobCopyDocumentData, which
// libpappl calls in place of its own (framework_internals.h), so that a printer prints one job at a
// time while the printers of the application print in parallel.
//
// What it works around, in PAPPL 1.3.1. _papplPrinterCheckJobs (job.c) tests
// printer->processing_job (line 744) before it takes the printer's lock, then starts a thread on
// the first pending job (line 780); processing_job is set, and the job leaves the pending state,
// only once that thread has run start_job (job-process.c, line 1070). Two checks close together (two
// submissions, or a submission and the end of a job) therefore start two threads: for the same
// job, which is then printed twice into one device and finished twice (streams interleaved, double
// frees, deadlocks), or, when the second check passed its unlocked test while the first thread was
// inside start_job, for the next job, which then prints at the same time on the same device. And
// _papplJobCopyDocumentData (job-ipp.c, lines 111-138) prints PWG and Apple raster in the client's
// thread as they arrive, guarded only by the same processing_job (refusing the client with
// server-error-busy while another job prints), after setting the job pending whatever its
// job-hold-until asked.
//
// The framework also keeps a printer's active jobs newest first (compare_active_jobs, printer.c)
// and starts the first pending one it meets: jobs queued behind one that waits (for a printer
// that cannot be reached, say) would print last first. A job's thread therefore prints the
// printer's oldest pending job, which is its own job unless an earlier one still waits.
//
// So here a job's thread first takes its printer's turn: a thread that finds the printer printing
// another job, or the same one, leaves it alone, as does one whose job is no longer pending; the
// thread whose job ends gives the turn back and, when a thread was turned away meanwhile, asks the
// framework to look for the next job. Raster documents are spooled to a file and submitted like the
// other formats, then printed by the application's raster filter (raster_filter.cpp).
#include "job_guard.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "framework_internals.h"
#include "printer_status.h"
#include "shutdown.h"

namespace bandoutapp {

namespace {

using JobProcess = void *(*)(pappl_job_t *);
using CopyDocumentData = void (*)(pappl_client_t *, pappl_job_t *);
using SubmitFile = void (*)(pappl_job_t *, const char *);

// The framework's own definitions, behind the executable's.
struct Framework {
    JobProcess process = nullptr;
    CopyDocumentData copyDocumentData = nullptr;
    SubmitFile submitFile = nullptr;
};

const Framework &Originals() {
    static const Framework framework = [] {
        Framework f;
        f.process = reinterpret_cast<JobProcess>(dlsym(RTLD_NEXT, "_papplJobProcess"));
        f.copyDocumentData = reinterpret_cast<CopyDocumentData>(dlsym(RTLD_NEXT, "_papplJobCopyDocumentData"));
        f.submitFile = reinterpret_cast<SubmitFile>(dlsym(RTLD_NEXT, "_papplJobSubmitFile"));
        return f;
    }();
    return framework;
}

// The job a printer is printing, and whether a thread found it busy meanwhile.
struct Turn {
    pappl_job_t *job = nullptr;
    bool turnedAway = false;
};

std::mutex gMutex;
std::map<pappl_printer_t *, Turn> gTurns;
// Raster jobs submitted whose Print-Job answer is still being written from the job's attributes:
// their thread waits until it is, so that the answer does not read the job while it changes.
std::set<pappl_job_t *> gAnswering;
std::condition_variable gAnswered;

constexpr const char *kRasterFormats[] = {"image/pwg-raster", "image/urf"};

bool IsRaster(const char *format) {
    for (const char *raster : kRasterFormats)
        if (format && std::strcmp(format, raster) == 0) return true;
    return false;
}

// Takes the printer's turn for the job; false (with the reason) when the thread must leave it.
bool TakeTurn(pappl_printer_t *printer, pappl_job_t *job, int &printing) {
    std::unique_lock lock(gMutex);
    gAnswered.wait(lock, [job] { return gAnswering.count(job) == 0; });
    const auto [turn, added] = gTurns.try_emplace(printer);
    if (turn->second.job) {
        turn->second.turnedAway = true;
        printing = papplJobGetID(turn->second.job);
        return false;
    }
    printing = 0;
    if (papplJobGetState(job) != IPP_JSTATE_PENDING) {
        if (added) gTurns.erase(turn);
        return false;
    }
    turn->second.job = job;
    return true;
}

// Gives the turn back; true when a thread was turned away while it was held.
bool GiveTurn(pappl_printer_t *printer) {
    std::lock_guard lock(gMutex);
    const auto turn = gTurns.find(printer);
    const bool turnedAway = turn != gTurns.end() && turn->second.turnedAway;
    if (turn != gTurns.end()) gTurns.erase(turn);
    return turnedAway;
}

// The printer's pending job that came first (the lowest number), or null when none is pending.
pappl_job_t *OldestPendingJob(pappl_printer_t *printer) {
    pappl_job_t *oldest = nullptr;
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t *job, void *data) {
            auto *found = static_cast<pappl_job_t **>(data);
            if (papplJobGetState(job) == IPP_JSTATE_PENDING && (!*found || papplJobGetID(job) < papplJobGetID(*found))) *found = job;
        },
        &oldest, 1, 0);
    return oldest;
}

// Ends a raster job whose document could not be spooled, with the client told why.
void RefuseDocument(pappl_client_t *client, pappl_job_t *job, const char *what, int error) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s: %s", what, std::strerror(error));
    _papplClientFlushDocumentData(client);
    papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL, "%s: %s", what, std::strerror(error));
    papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
    papplJobCancel(job);
}

// The answer to Print-Job or Send-Document of a job that has its document.
void Answer(pappl_client_t *client, pappl_job_t *job) {
    papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
    cups_array_t *requested = cupsArrayNew(
        [](void *a, void *b, void *) { return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)); }, nullptr);
    for (const char *name : {"job-id", "job-state", "job-state-message", "job-state-reasons", "job-uri"})
        cupsArrayAdd(requested, const_cast<char *>(name));
    _papplJobCopyAttributesNoLock(job, client, requested);
    cupsArrayDelete(requested);
}

// The document to a file in the spool directory, submitted as the framework submits the other
// formats (which keeps the job held when job-hold-until asks for it), and the answer the framework
// gives them.
void SpoolRaster(pappl_client_t *client, pappl_job_t *job) {
    char filename[1024];
    const int fd = papplJobOpenFile(job, filename, sizeof filename, nullptr, nullptr, "w");
    if (fd < 0) {
        RefuseDocument(client, job, "Unable to create print file", errno);
        return;
    }
    http_t *http = papplClientGetHTTP(client);
    char buffer[65536];
    ssize_t bytes;
    std::size_t total = 0;
    int error = 0;
    while ((bytes = httpRead2(http, buffer, sizeof buffer)) > 0) {
        if (write(fd, buffer, static_cast<std::size_t>(bytes)) != bytes) {
            error = errno ? errno : EIO;
            break;
        }
        total += static_cast<std::size_t>(bytes);
    }
    if (bytes < 0 && error == 0) error = EIO;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        unlink(filename);
        RefuseDocument(client, job, bytes < 0 ? "Unable to read print file" : "Unable to write print file", error);
        return;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Received %lu bytes of document data.", static_cast<unsigned long>(total));
    // A job cancelled while its document came in has already ended: the file is not printed.
    if (papplJobGetState(job) != IPP_JSTATE_HELD) {
        unlink(filename);
        Answer(client, job);
        return;
    }
    {
        std::lock_guard lock(gMutex);
        gAnswering.insert(job);
    }
    _papplJobSubmitFile(job, filename);
    Answer(client, job);
    {
        std::lock_guard lock(gMutex);
        gAnswering.erase(job);
    }
    gAnswered.notify_all();
}

}  // namespace

std::string JobGuardProblem() {
    const Framework &framework = Originals();
    if (!framework.process || !framework.copyDocumentData || !framework.submitFile)
        return "this version of PAPPL has no _papplJobProcess, _papplJobCopyDocumentData or _papplJobSubmitFile to stand in for";
    if (dlsym(RTLD_DEFAULT, "_papplJobProcess") != reinterpret_cast<void *>(&_papplJobProcess) ||
        dlsym(RTLD_DEFAULT, "_papplJobCopyDocumentData") != reinterpret_cast<void *>(&_papplJobCopyDocumentData) ||
        dlsym(RTLD_DEFAULT, "_papplJobSubmitFile") != reinterpret_cast<void *>(&_papplJobSubmitFile))
        return "the executable does not export its _papplJobProcess, _papplJobCopyDocumentData and _papplJobSubmitFile "
               "(app/interposed.list)";
    if (!JobStateReasonsReady()) return "the executable's _papplJobCopyStateNoLock does not stand in for the framework's";
    return {};
}

}  // namespace bandoutapp

using namespace bandoutapp;

extern "C" __attribute__((visibility("default"))) void *_papplJobProcess(pappl_job_t *job) {
    pappl_printer_t *printer = papplJobGetPrinter(job);
    if (pappl_job_t *oldest = OldestPendingJob(printer); oldest && oldest != job) {
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Job %d came first: it prints before this one.", papplJobGetID(oldest));
        job = oldest;
    }
    int printing = 0;
    if (!TakeTurn(printer, job, printing)) {
        if (printing == papplJobGetID(job))
            papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Already being printed by another thread.");
        else if (printing)
            papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Waiting for job %d to end.", printing);
        else
            papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "No longer pending, not printed again.");
        return nullptr;
    }
    // The printer may be deleted as the job ends: it is found again by its number.
    pappl_system_t *system = papplPrinterGetSystem(printer);
    const int printerId = papplPrinterGetID(printer);
    {
        // What the device says while it opens and prints the job is the printer's state.
        PrinterThread thread(printer);
        Originals().process(job);
    }
    if (GiveTurn(printer) && papplSystemFindPrinter(system, nullptr, printerId, nullptr) == printer)
        _papplPrinterCheckJobs(printer);
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) void _papplJobCopyDocumentData(pappl_client_t *client, pappl_job_t *job) {
    if (IsRaster(papplJobGetFormat(job))) SpoolRaster(client, job);
    else Originals().copyDocumentData(client, job);
}

// The framework sets the submitted job's file name and state with no lock that a save of the state,
// which reads them, also takes: the submission and the save take turns.
extern "C" __attribute__((visibility("default"))) void _papplJobSubmitFile(pappl_job_t *job, const char *filename) {
    std::lock_guard lock(StateSaveLock());
    Originals().submitFile(job, filename);
}
