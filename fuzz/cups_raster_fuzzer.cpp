// A CUPS raster stream, as the filter reads it from its input, through the filter's header mapping
// and the host loop that drives the output library (cups/header_mapping.h, cups/host_loop.h). The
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
#include "host_loop.h"
#include "page_reader.h"
#include "stream_reader.h"

namespace {

using cupsfilter::PageMode;

// The header mapping reads the colour space and order as the enumerations libcups declares them,
// and a stream may hold any 32-bit value there: a value outside an enumeration's range is
// undefined behaviour in C++ (fuzz/findings/cups_raster/colour-space-out-of-enum-range). Until the
// mapping reads the raw values, such a header is counted as refused here, before the mapping sees
// it, so that the fuzzer gets past it.
bool EnumerationsInRange(const cups_page_header2_t &header) {
    std::uint32_t space = 0, order = 0;
    std::memcpy(&space, &header.cupsColorSpace, sizeof space);
    std::memcpy(&order, &header.cupsColorOrder, sizeof order);
    return space < 64 && order < 4;  // the ranges of CUPS_CSPACE_DEVICEF (62) and CUPS_ORDER_PLANAR (2)
}

// A planar page is read whole before its first row prints, into a buffer the host loop allocates
// from the header alone: a few bytes that claim a tall page make it ask for gigabytes
// (fuzz/findings/cups_raster/planar-page-allocated-whole). Until the loop allocates only what the
// raster holds, a page whose buffer would pass this size ends the job here.
constexpr std::uint64_t kLargestPlanarPage = std::uint64_t{256} << 20;

bool PlanarPageFits(const PageMode &mode) {
    return mode.order != cupsfilter::ColourOrder::kPlanar ||
           std::uint64_t{mode.bytesPerLine} * static_cast<std::uint64_t>(mode.height) * modes::kColourPlanes <= kLargestPlanarPage;
}

// On a roll, the page's end is rounded up to whole bands in 32-bit arithmetic, which overflows for
// a page that ends within a band of 2^31 lines (fuzz/findings/cups_raster/form-feed-length-overflows).
// Until the loop rounds in 64 bits, such a page ends the job here.
bool FormFeedFits(const PageMode &mode) {
    return !mode.continuous || static_cast<std::int64_t>(mode.top) + mode.height + modes::LinesPerBand(mode.resolution, 1) <=
                                   std::numeric_limits<std::int32_t>::max();
}

// A whole page of 32767-pixel rows would take the fuzzer minutes; a page is cut off (as when its
// raster ends early) once this many pixels of it were printed, but never before two bands.
constexpr long long kPixelsAPage = 1 << 18;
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

// Reads and prints the rows of one page, as the filter's PrintRows does; false when the raster ended
// before the page did.
bool PrintRows(cups_raster_t *raster, const PageMode &mode, cupsfilter::PageBuffers &buffers,
               cupsfilter::OutputSession &printer) {
    const bool planar = mode.order == cupsfilter::ColourOrder::kPlanar;
    const unsigned lineBytes = mode.bytesPerLine;
    if (planar) {
        const std::size_t lines = static_cast<std::size_t>(mode.height) * modes::kColourPlanes;
        for (std::size_t i = 0; i < lines; ++i)
            if (cupsRasterReadPixels(raster, buffers.raster.data() + i * lineBytes, lineBytes) != lineBytes) return false;
    }
    const long long rows = std::min<long long>(mode.height, std::max(kRowsAtLeast, kPixelsAPage / mode.width));
    for (int y = 0; y < rows; ++y) {
        if (!planar && cupsRasterReadPixels(raster, buffers.raster.data(), lineBytes) != lineBytes) return false;
        RasterLine line{};
        line.lineNumber = mode.top + y;
        std::string error;
        if (buffers.MakeLine(mode, y, line)) Expect(printer.OutputLine(line, error));
    }
    return rows == mode.height;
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
        cupsfilter::OutputSession printer([&](std::span<const std::uint8_t> piece) {
            printed.insert(printed.end(), piece.begin(), piece.end());
            return true;
        });
        cupsfilter::PageBuffers buffers;
        cups_page_header2_t header;
        std::string error;
        while (cupsRasterReadHeader2(raster, &header)) {
            PageMode mode;
            if (!EnumerationsInRange(header)) break;
            if (!cupsfilter::MapHeader(header, mode, error)) {
                Expect(!error.empty());
                break;
            }
            if (!FormFeedFits(mode)) break;
            Expect(printer.StartPage(mode, error));
            if (!PlanarPageFits(mode)) break;
            buffers.Prepare(mode);
            const bool complete = PrintRows(raster, mode, buffers, printer);
            Expect(printer.EndPage(error));
            if (!complete) break;
        }
        Expect(printer.ShutDown(error));
    }
    cupsRasterClose(raster);
    ExpectReadable(printed);
    return 0;
}
