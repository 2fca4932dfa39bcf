// A CUPS raster stream, as the filter reads it from its input, through the filter's header mapping
// and the host loop that drives the output library (cups/header_mapping.h, host/). The
// loop here is the filter's own, without its signal handling: read a header, map it, start the
// page, read and print its rows, end the page, and at the end shut the session down. Every header
// the mapping takes must be one the library takes, every line and page end must be taken too, and
// the stream written must read back command by command and page by page.
#include <cups/raster.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "expect.h"
#include "header_mapping.h"
#include "job_output.h"
#include "page_buffers.h"
#include "page_reader.h"
#include "stream_reader.h"

namespace {

using host::PageMode;

// A whole page of 32767-pixel rows would take the fuzzer minutes; a page is cut off (as when its
// raster ends early) once this many pixels of it were printed, but never before two bands. Every
// pixel is separated, diffused, coded and read back under the sanitizers: a page of 2^18 pixels
// held the target to 40 executions a second.
constexpr long long kPixelsAPage = 1 << 16;
constexpr long long kRowsAtLeast = 32;

struct Input {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

ssize_t ReadInput(void *context, unsigned char *buffer, size_t length) {
    auto &input = *static_cast<Input *>(context);
    const std::size_t count = std::min(length, input.bytes.size() - input.at);
    std::memcpy(buffer, input.bytes.data() + input.at, count);
    input.at += count;
    return static_cast<ssize_t>(count);
}

// Reads and prints the rows of one page as the filter does; false when the raster ended before the
// page did (or the page was cut off).
bool PrintRows(cups_raster_t *raster, const PageMode &mode, host::PageBuffers &buffers, host::JobOutput &printer) {
    std::string error;
    const auto read = [raster](std::uint8_t *row, unsigned bytes) { return cupsRasterReadPixels(raster, row, bytes) == bytes; };
    const auto sink = [&](RasterLine &line) {
        Expect(printer.OutputLine(line, error));
        return true;
    };
    const long long rows = std::min<long long>(mode.height, std::max(kRowsAtLeast, kPixelsAPage / mode.width));
    const host::PageEnd end = host::PutPage(mode, buffers, static_cast<int>(rows), read, sink);
    Expect(end != host::PageEnd::kSinkFailed);
    return end == host::PageEnd::kComplete && rows == mode.height;
}

// The stream reads back: well-formed commands, and pages whose bands and skips decode.
void ExpectReadable(std::span<const std::uint8_t> printed) {
    std::vector<stream::Command> commands;
    stream::ReadError error;
    Expect(stream::ReadCommands(printed, commands, error));
    stream::StreamContext context;
    std::size_t pageStart = 0;
    for (std::size_t i = 1; i <= commands.size(); ++i) {
        if (i < commands.size() && commands[i].letter != stream::kStartLetter) continue;
        stream::PageImage page;
        Expect(stream::ReadPage(std::span(commands).subspan(pageStart, i - pageStart), printed, page, error, context));
        pageStart = i;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input input{std::span(data, size)};
    cups_raster_t *raster = cupsRasterOpenIO(ReadInput, &input, CUPS_RASTER_READ);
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
        while (cupsRasterReadHeader2(raster, &header)) {
            PageMode mode;
            if (!cupsfilter::MapHeader(header, mode, error)) {
                Expect(!error.empty());
                break;
            }
            Expect(printer.StartPage(mode.Job(), mode.Span(), error));
            buffers.Prepare(mode);
            const bool complete = PrintRows(raster, mode, buffers, printer);
            Expect(printer.EndPage(mode.FeedLength(), error));
            if (!complete) break;
        }
        Expect(printer.ShutDown(error));
    }
    cupsRasterClose(raster);
    ExpectReadable(printed);
    return 0;
}
