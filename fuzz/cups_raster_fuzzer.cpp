// A CUPS raster stream, as the filter reads it from its input, through the filter's header mapping
// and the host loop that drives the output library (cups/header_mapping.h, host/). The
// loop here is the filter's own, without its signal handling: read a header, map it, start the
// page, read and print its rows, end the page, and at the end shut the session down. Every header
// the mapping takes must be one the library takes, every line and page end must be taken too, and
// the stream written must read back command by command and page by page.
#include <cups/raster.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "expect.h"
#include "header_mapping.h"
#include "job_output.h"
#include "line_budget.h"
#include "memory_input.h"
#include "page_buffers.h"
#include "stream_check.h"

namespace {

using host::PageMode;

// Reads and prints the rows of one page as the filter does; false when the raster ended before the
// page did, or the budget before the page (a planar page is read whole before its first row prints,
// so it prints only when all of it fits).
bool PrintRows(cups_raster_t *raster, const PageMode &mode, host::PageBuffers &buffers, host::JobOutput &printer,
               fuzzing::LineBudget &budget) {
    std::string error;
    const auto read = [&](std::uint8_t *row, unsigned bytes) {
        return budget.Take(mode.width) && cupsRasterReadPixels(raster, row, bytes) == bytes;
    };
    const auto sink = [&](RasterLine &line) {
        Expect(printer.OutputLine(line, error));
        return true;
    };
    const host::PageEnd end = host::PutPage(mode, buffers, mode.height, read, sink);
    Expect(end != host::PageEnd::kSinkFailed);
    return end == host::PageEnd::kComplete;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzing::MemoryInput input{std::span(data, size)};
    cups_raster_t *raster = cupsRasterOpenIO(fuzzing::ReadMemoryInput, &input, CUPS_RASTER_READ);
    if (!raster) return 0;
    std::vector<std::uint8_t> printed;
    {
        host::JobOutput printer([&](std::span<const std::uint8_t> piece) {
            printed.insert(printed.end(), piece.begin(), piece.end());
            return true;
        });
        host::PageBuffers buffers;
        cups_page_header2_t header;
        std::string error;
        fuzzing::LineBudget budget;
        while (cupsRasterReadHeader2(raster, &header)) {
            PageMode mode;
            if (!cupsfilter::MapHeader(header, mode, error)) {
                Expect(!error.empty());
                break;
            }
            Expect(printer.StartPage(mode.Job(), mode.Span(), error));
            buffers.Prepare(mode);
            const bool complete = PrintRows(raster, mode, buffers, printer, budget);
            Expect(printer.EndPage(mode.FeedLength(), error));
            if (!complete) break;
        }
        Expect(printer.ShutDown(error));
    }
    cupsRasterClose(raster);
    fuzzing::ExpectReadable(printed);
    return 0;
}
