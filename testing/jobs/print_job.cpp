/*
 * Renders the test page into a job held in memory, and plays such a job through the output module
 * while collecting the stream it hands back. MakeTestPageJob separates and halftones the rows a
 * group at a time and keeps the packed plane bytes. Print initialises the session once and each
 * page once, produces the page's lines, then ends the page; Take appends each returned list before
 * the next call is made. The first failure ends the run, and the stream gathered so far stays in
 * the result.
 */
#include "print_job.h"

#include <cstring>
#include <span>

#include "halftoned_lines.h"
#include "job_mode.h"
#include "open_handle.h"
#include "page_geometry.h"
#include "test_page.h"

namespace jobs {
namespace {

// Appends the pieces of a handed-back list to the stream and acknowledges it. The list variable is
// read only here, after the call that fills it has returned.
bool Take(OutputHandle &handle, std::uint16_t status, CommandList *const &list, PrintResult &result) {
    if (OutputFailed(status)) {
        if (!result.failedStatus) result.failedStatus = status;
        return false;
    }
    return host::SendAndComplete(&handle, *list, [&](const std::uint8_t *bytes, std::size_t length) {
        result.stream.insert(result.stream.end(), bytes, bytes + length);
        return true;
    });
}

}  // namespace

PrintJob MakeTestPageJob(std::int16_t quality, std::int16_t media, std::int16_t resolution, bool continuous,
                         double scale, int pageCount, int shift) {
    PrintJob job;
    job.mode = {.quality = quality, .media = media, .resolution = resolution, .continuous = continuous};
    const tools::PageSource page = tools::MakeTestPage(resolution, scale);
    job.width = static_cast<std::int16_t>(page.width);
    const render::JobFormats formats = render::FormatsForJob(quality, media, job.mode.extraLevels);

    for (int p = 0; p < pageCount; ++p) {
        JobPage &out = job.pages.emplace_back();
        // Built anew for each page, so no pending lines or diffusion error carry over from the
        // page before.
        host::HalftonedLines planes(page.width, formats, shift);
        const render::InkSeparation separation(render::InkLimitPercent(media));
        host::LineGroup group;
        // A kept line holds the whole of each plane's packed bytes, as the group has them.
        const host::LineSink keep = [&](RasterLine &line) {
            JobLine &kept = out.lines.emplace_back();
            kept.lineNumber = line.lineNumber;
            for (int j = 0; j < kHostPlanes; ++j) {
                const auto bytes = planes.Planes().Bytes(line.lineNumber - group.first, j);
                kept.planes[static_cast<std::size_t>(j)].assign(bytes.begin(), bytes.end());
            }
            return true;
        };
        for (int y = 0; y < page.height; ++y) {
            page.row(y, separation, planes.NextCoverage());
            // The last row closes a short group: 20 rows are halftoned after y = 7, 15 and 19, as
            // 8, 8 and 4 lines.
            if (!planes.GroupFull() && y + 1 < page.height) continue;
            group = planes.Halftone();
            (void)planes.Put(group, keep);
        }
        out.feedLength = static_cast<std::int32_t>(host::RoundedUpToBands(page.height + shift, resolution, continuous));
    }
    return job;
}

RasterLine LineOf(const JobLine &jobLine, std::int16_t width, std::array<std::vector<std::uint8_t>, kHostPlanes> &scratch) {
    RasterLine line{};
    line.lineNumber = jobLine.lineNumber;
    for (std::size_t j = 0; j < kHostPlanes; ++j) {
        if (jobLine.planes[j].empty()) continue;
        // Copied before data() is taken, since the assignment may reallocate the buffer. The next
        // call overwrites it, so only one line can be in use per scratch.
        scratch[j] = jobLine.planes[j];
        line.planeLines[j] = PlaneLine{scratch[j].data(), width, 0, 0, 0};
    }
    return line;
}

PrintResult Print(const PrintJob &job, void *module) {
    PrintResult result;
    // Declared before session, so it is destroyed after it.
    JobParameters params = host::ParametersFor(job.mode, module);
    host::OpenHandle session;
    OutputHandle &handle = *session.Handle();
    CommandList *list = nullptr;
    if (!session.Opened()) {
        result.failedStatus = session.OpenStatus();
        return result;
    }
    const auto run = [&]() -> bool {
        if (const std::uint16_t status = OutputInit(&handle, &params); OutputFailed(status)) {
            result.failedStatus = status;
            return false;
        }
        std::array<std::vector<std::uint8_t>, kHostPlanes> scratch;
        for (const JobPage &page : job.pages) {
            if (const std::uint16_t status = OutputInitPart(&handle, &params); OutputFailed(status)) {
                result.failedStatus = status;
                return false;
            }
            for (const JobLine &jobLine : page.lines) {
                RasterLine line = LineOf(jobLine, job.width, scratch);
                // Take gets list by reference: the order in which arguments are evaluated is
                // unspecified, and a copy could be made before OutputProduce sets it.
                if (!Take(handle, OutputProduce(&handle, &line, &list), list, result)) return false;
            }
            const std::uint16_t status =
                job.mode.continuous ? OutputFormFeed(&handle, &list, page.feedLength) : OutputFlush(&handle, &list);
            if (!Take(handle, status, list, result)) return false;
        }
        // Without continuous mode each page was already flushed; a continuous job has only had
        // form feeds and needs this one flush at its end.
        return !job.mode.continuous || Take(handle, OutputFlush(&handle, &list), list, result);
    };
    (void)run();
    return result;
}

}  // namespace jobs
