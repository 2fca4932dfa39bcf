// rastertobandout: the CUPS filter of the printer. It reads CUPS raster pages (from standard input
// or the file argument), turns every row into a raster line of the planes the page's mode prints,
// drives the output library through its exports and writes the command pieces to standard output.
// One plain loop: set up, start page, output line, end page, shut down.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// A filter reads its queue's PPD through libcups' PPD functions, which the library marks as
// deprecated for clients, though filters have no other way to the queue's defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

#include "bandout.h"
#include "calibration_options.h"
#include "header_mapping.h"
#include "job_calibration.h"
#include "job_output.h"
#include "page_buffers.h"

namespace {

using host::JobOutput;
using host::PageBuffers;
using host::PageMode;

volatile std::sig_atomic_t gCancelled = 0;

void OnTerminate(int) { gCancelled = 1; }

// Raster input for libcups. The library's own reader retries a read that a signal interrupts, so
// a filter waiting on a stalled pipe would not notice cancellation; this one waits in short polls
// and gives up as soon as the job is cancelled. The library asks for a row at a time. A row of at
// least kDirectReadBytes is read straight into the library's buffer: through a pipe, the kernel's
// copy into a small buffer still in the cache and no second copy out of the read-ahead buffer cost
// a photograph page about a ninth less than the read-ahead did, one call a row included. Smaller
// requests (headers, narrow rows) are served from the input read ahead in large pieces, which
// spares a call for every row.
//
// A raster in a regular file (the file argument, or a file as standard input) is mapped instead and
// its rows copied straight from the mapping: reading it would cost the kernel a copy of every byte
// into the read-ahead buffer, about a fifth of a photograph page's time. Whatever lies past the
// mapping (a file that grew after it was mapped) is read as from a pipe. The pages behind the read
// position are given back every kReleaseBytes: the mapped pages would otherwise stay resident, and
// the filter's memory grow with the job to the size of the raster.
constexpr std::size_t kDirectReadBytes = 4096;
constexpr std::size_t kReleaseBytes = 8 * 1024 * 1024;

struct RasterSource {
    int fd;
    std::vector<unsigned char> ahead = std::vector<unsigned char>(256 * 1024);
    std::size_t begin = 0, end = 0;  // what is read and not yet taken
    bool readWithoutWaiting = true;  // until the input refuses it
    const unsigned char *mapped = nullptr;
    std::size_t mappedSize = 0, mappedTaken = 0;
    std::size_t mappedReleased = 0;  // the part given back, whole pages from the mapping's start
};

void MapInput(RasterSource &source) {
    struct stat file{};
    if (fstat(source.fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size <= 0) return;
    const off_t start = lseek(source.fd, 0, SEEK_CUR);
    if (start != 0 || static_cast<std::uintmax_t>(file.st_size) > SIZE_MAX) return;
    const auto size = static_cast<std::size_t>(file.st_size);
    void *mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, source.fd, 0);
    if (mapping == MAP_FAILED) return;
    // The rows are taken once, front to back.
    (void)madvise(mapping, size, MADV_SEQUENTIAL);
    // The read path goes on after the mapping's end.
    if (lseek(source.fd, static_cast<off_t>(size), SEEK_SET) != static_cast<off_t>(size)) {
        munmap(mapping, size);
        return;
    }
    source.mapped = static_cast<const unsigned char *>(mapping);
    source.mappedSize = size;
}

// Drops the whole pages behind the read position from the filter's memory; the file's pages stay
// in the page cache, so a read back would cost only a fault.
void ReleaseTaken(RasterSource &source) {
    static const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t end = source.mappedTaken / pageSize * pageSize;
    if (end <= source.mappedReleased) return;
    (void)madvise(const_cast<unsigned char *>(source.mapped) + source.mappedReleased, end - source.mappedReleased, MADV_DONTNEED);
    source.mappedReleased = end;
}

void UnmapInput(RasterSource &source) {
    if (source.mapped) munmap(const_cast<unsigned char *>(source.mapped), source.mappedSize);
    source.mapped = nullptr;
}

// Reads what the input holds, into buffer, waiting in short polls while it holds nothing; -1 when
// the job is cancelled or the read fails. A read that does not wait is tried first, so that a pipe
// that has data costs one call, not a poll and a read.
ssize_t ReadWaiting(RasterSource &source, unsigned char *buffer, std::size_t length) {
    constexpr int kPollMilliseconds = 100;
    while (!gCancelled) {
        if (source.readWithoutWaiting) {
            iovec into{buffer, length};
            const ssize_t count = preadv2(source.fd, &into, 1, -1, RWF_NOWAIT);
            if (count >= 0) return count;
            // Input that refuses such a read (a kernel that cannot do it on pipes) is polled first from
            // now on; the read after the poll reports any real failure.
            if (errno != EAGAIN && errno != EINTR) source.readWithoutWaiting = false;
        }
        pollfd wait{source.fd, POLLIN, 0};
        const int ready = poll(&wait, 1, kPollMilliseconds);
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) continue;
        const ssize_t count = read(source.fd, buffer, length);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return count;
    }
    return -1;
}

ssize_t ReadInput(void *context, unsigned char *buffer, size_t length) {
    RasterSource &source = *static_cast<RasterSource *>(context);
    if (gCancelled) return -1;
    if (source.mappedTaken < source.mappedSize) {
        const std::size_t taken = std::min(length, source.mappedSize - source.mappedTaken);
        std::memcpy(buffer, source.mapped + source.mappedTaken, taken);
        source.mappedTaken += taken;
        if (source.mappedTaken - source.mappedReleased >= kReleaseBytes) ReleaseTaken(source);
        return static_cast<ssize_t>(taken);
    }
    if (source.begin == source.end && length >= kDirectReadBytes) return ReadWaiting(source, buffer, length);
    if (source.begin == source.end) {
        const ssize_t count = ReadWaiting(source, source.ahead.data(), source.ahead.size());
        if (count <= 0) return count;
        source.begin = 0;
        source.end = static_cast<std::size_t>(count);
    }
    const std::size_t taken = std::min(length, source.end - source.begin);
    std::memcpy(buffer, source.ahead.data() + source.begin, taken);
    source.begin += taken;
    return static_cast<ssize_t>(taken);
}

bool WriteAll(const std::uint8_t *bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// When a job is cancelled, the backend may go away before the filter gets its SIGTERM, so a write
// fails first. A failed write waits a moment for the signal, which tells a cancelled job (ended
// quietly) from a printer that is really gone (an error).
bool CancelledAfterFailedWrite() {
    constexpr int kWaitMilliseconds = 1000, kStepMilliseconds = 10;
    for (int waited = 0; !gCancelled && waited < kWaitMilliseconds; waited += kStepMilliseconds) poll(nullptr, 0, kStepMilliseconds);
    return gCancelled;
}

// Reads and prints the rows of one page. False when the raster ended early, the job was
// cancelled or the library failed; error is empty in the first two cases. The rows read are
// printed whichever way the page ends.
bool PrintRows(cups_raster_t *raster, const PageMode &mode, PageBuffers &buffers, JobOutput &printer, std::string &error) {
    const auto read = [raster](std::uint8_t *row, unsigned bytes) {
        return !gCancelled && cupsRasterReadPixels(raster, row, bytes) == bytes;
    };
    const auto sink = [&](RasterLine &line) { return printer.OutputLine(line, error); };
    return host::PutPage(mode, buffers, mode.height, read, sink, [] { return gCancelled != 0; }) == host::PageEnd::kComplete;
}

// The job's calibration: its adjustments from the job's options over the queue's PPD defaults,
// the tables the PPD names, and the queue's own directory under CUPS's cache (which the scheduler
// gives a filter in CUPS_CACHEDIR), owned by the user the filter runs as.
host::JobCalibration CalibrateJob(const char *jobOptions) {
    constexpr const char *kDefaultCache = "/var/cache/cups";
    ppd_file_t *ppd = ppdOpenFile(std::getenv("PPD"));
    if (!ppd) {
        host::JobCalibration job;
        job.warning = "the PPD cannot be read: printing without calibration";
        return job;
    }
    ppdMarkDefaults(ppd);
    cups_option_t *options = nullptr;
    const int count = cupsParseOptions(jobOptions, 0, &options);
    cupsMarkOptions(ppd, count, options);
    host::Adjustments adjustments{};
    for (std::size_t slot = 0; slot < adjustments.size(); ++slot) {
        const ppd_choice_t *marked = ppdFindMarkedChoice(ppd, cupsfilter::kAdjustmentOptions[slot].keyword);
        for (const auto &choice : cupsfilter::kAdjustmentChoices)
            if (marked && std::strcmp(marked->choice, choice.keyword) == 0) adjustments[slot] = choice.value;
    }
    const ppd_attr_t *tables = ppdFindAttr(ppd, cupsfilter::kTablesAttribute, nullptr);
    const ppd_attr_t *cache = ppdFindAttr(ppd, cupsfilter::kCacheAttribute, nullptr);
    const char *cacheDir = cache && cache->value ? cache->value : std::getenv("CUPS_CACHEDIR");
    // A queue's name holds no slash, but it is kept to the characters of a file name all the same.
    std::string queue = std::getenv("PRINTER") ? std::getenv("PRINTER") : "";
    for (char &c : queue)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
    if (queue.empty() || queue.find_first_not_of('.') == std::string::npos) queue = "default";
    host::CalibrationPlaces places;
    places.tablesDirectory = tables && tables->value ? tables->value : "";
    // Without it the tables would be looked for wherever the filter happens to run.
    if (places.tablesDirectory.empty()) {
        cupsFreeOptions(count, options);
        ppdClose(ppd);
        host::JobCalibration job;
        job.warning = "the PPD names no table database: printing without calibration";
        return job;
    }
    places.targetDirectory = std::string(cacheDir && *cacheDir ? cacheDir : kDefaultCache) + "/bandout/" + queue;
    cupsFreeOptions(count, options);
    ppdClose(ppd);
    return host::CalibrateJob(adjustments, places);
}

#pragma GCC diagnostic pop

int RunJob(cups_raster_t *raster, const char *jobOptions) {
    JobOutput printer([](std::span<const std::uint8_t> piece) {
        if (WriteAll(piece.data(), piece.size())) return true;
        const int writeError = errno;
        (void)CancelledAfterFailedWrite();
        errno = writeError;
        return false;
    });
    PageBuffers buffers;
    host::JobCalibration calibration = CalibrateJob(jobOptions);
    if (!calibration.warning.empty()) std::fprintf(stderr, "WARNING: %s\n", calibration.warning.c_str());
    else if (calibration.calibrated) std::fprintf(stderr, "INFO: Calibrated with %s\n", calibration.database.c_str());
    cups_page_header2_t header;
    std::string error;
    int page = 0;
    const auto cancelled = [&] {
        std::fprintf(stderr, "INFO: Job cancelled after %d page%s\n", page, page == 1 ? "" : "s");
        return 0;
    };
    // A job cancelled meanwhile ends quietly, whatever failed on the way (the printer's end of the
    // pipe is gone with it).
    const auto fail = [&](const std::string &message) {
        std::string ignored;
        (void)printer.ShutDown(ignored);
        if (gCancelled) return cancelled();
        std::fprintf(stderr, "ERROR: %s\n", message.c_str());
        return 1;
    };
    while (!gCancelled && cupsRasterReadHeader2(raster, &header)) {
        ++page;
        PageMode mode;
        if (!cupsfilter::MapHeader(header, mode, error)) return fail("page " + std::to_string(page) + ": " + error);
        if (!printer.StartPage(mode.Job(), mode.Span(), error)) return fail("page " + std::to_string(page) + ": " + error);
        std::fprintf(stderr, "INFO: Printing page %d (%d x %d pixels at %d dpi, quality %d, media %d)\n", page, mode.width,
                     mode.height, mode.resolution, mode.quality, mode.media);
        // Each page prints with the curves of its own mode; a mode the tables cannot calibrate adds
        // its warning once.
        const bool warned = !calibration.warning.empty();
        buffers.Prepare(mode, host::CurvesForMode(calibration, mode.resolution, mode.quality, mode.media));
        if (!warned && !calibration.warning.empty()) std::fprintf(stderr, "WARNING: %s\n", calibration.warning.c_str());
        const bool complete = PrintRows(raster, mode, buffers, printer, error);
        if (!complete && !error.empty()) return fail("page " + std::to_string(page) + ": " + error);
        // A cancelled or cut-off page still ends with whole bands, so the printer ejects it.
        if (!printer.EndPage(mode.FeedLength(), error)) return fail("page " + std::to_string(page) + ": " + error);
        if (!complete && !gCancelled) return fail("page " + std::to_string(page) + ": the raster data ends before the page does");
        if (complete) std::fprintf(stderr, "PAGE: %d %u\n", page, header.NumCopies);
    }
    if (!printer.ShutDown(error)) return fail(error);
    if (gCancelled) return cancelled();
    if (page == 0) {
        std::fprintf(stderr, "ERROR: the job holds no raster pages\n");
        return 1;
    }
    std::fprintf(stderr, "INFO: Ready to print\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argc ? argv[0] : "rastertobandout");
        return 1;
    }
    int fd = STDIN_FILENO;
    if (argc == 7 && (fd = open(argv[6], O_RDONLY)) < 0) {
        std::fprintf(stderr, "ERROR: cannot open the raster file %s: %s\n", argv[6], std::strerror(errno));
        return 1;
    }
    // No SA_RESTART: a signal wakes a waiting read so that cancellation is noticed at once.
    struct sigaction action{};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    RasterSource source{fd};
    MapInput(source);
    cups_raster_t *raster = cupsRasterOpenIO(ReadInput, &source, CUPS_RASTER_READ);
    if (!raster) {
        std::fprintf(stderr, "ERROR: cannot read CUPS raster from the input\n");
        UnmapInput(source);
        return 1;
    }
    const int status = RunJob(raster, argv[5]);
    cupsRasterClose(raster);
    UnmapInput(source);
    if (fd != STDIN_FILENO) close(fd);
    return status;
}
