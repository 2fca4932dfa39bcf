// Page reconstruction from a checked command sequence.
#include "page_reader.h"

namespace stream {
namespace {

// The furthest line a page may reach; a stream that skips further is not a page a host could
// render (line numbers are signed 32-bit) and would only make the reader allocate without bound.
constexpr long long kMaxPageLines = 1 << 20;

int PlaneCountOf(const std::string &planes) { return static_cast<int>(planes.size()); }

}  // namespace

// Only lineNumber is range-checked; plane indexes the array directly and must lie in 0 to
// kMaxStreamPlanes - 1. A plane's vector reaches only as far as its last band with ink, so a line
// past its end is blank, not an error.
const std::vector<std::uint8_t> &PageImage::Line(int plane, int lineNumber) const {
    static const std::vector<std::uint8_t> kBlank;
    const auto &planeLines = lines[plane];
    if (lineNumber < 0 || static_cast<std::size_t>(lineNumber) >= planeLines.size()) return kBlank;
    return planeLines[static_cast<std::size_t>(lineNumber)];
}

// The commands must have been read from this same input, because block offsets are found by
// pointer difference. On failure page and context keep what was read up to the bad command.
bool ReadPage(std::span<const Command> commands, std::span<const std::uint8_t> input, PageImage &page,
              ReadError &error, StreamContext &context) {
    page = PageImage{};
    page.linesPerBand = context.linesPerBand;
    // A reference, so a selection read here reaches the context at once and holds for the next
    // page.
    int &selected = context.selectedPlanes;  // planes whose blocks each band carries
    if (selected > 1) page.planeCount = selected;
    int blockInBand = 0;     // blocks of the current band read so far
    for (const Command &command : commands) {
        // Between the first and last block of a band only another block may follow; a new height
        // or selection there would change the band half read.
        if (blockInBand != 0 && command.letter != kRasterBlockLetter)
            return Fail(error, command.offset, "band ends after " + std::to_string(blockInBand) + " of " +
                                                   std::to_string(selected) + " plane blocks");
        switch (command.letter) {
            case kStartLetter:
                break;
            case kBandHeightLetter:
                page.linesPerBand = context.linesPerBand = command.linesPerBand;
                break;
            case kPlaneSelectionLetter:
                selected = PlaneCountOf(command.planes);
                if (selected > 1) page.planeCount = selected;
                ++page.selections;
                break;
            case kRasterSkipLetter:
                // Skips count bands, not lines: at 8 lines per band a skip of 3 moves the next
                // block down 24 lines.
                page.bands += command.skipCount;
                ++page.skipCommands;
                break;
            case kRasterBlockLetter: {
                if (page.linesPerBand == 0) return Fail(error, command.offset, "raster block before the band height");
                if (selected == 0) return Fail(error, command.offset, "raster block before a plane selection");
                std::vector<std::vector<std::uint8_t>> lines;
                // The parameter is a view into input, so the pointer difference is its place there
                // and decoding errors carry offsets from the start of the input.
                const auto dataOffset = static_cast<std::size_t>(command.parameter.data() - input.data());
                if (!DecodeRasterLines(command.parameter, dataOffset, lines, error)) return false;
                // A plane without ink in a band sent with all planes goes out as an empty block.
                if (!lines.empty() && lines.size() != static_cast<std::size_t>(page.linesPerBand))
                    return Fail(error, command.offset, "raster block holds " + std::to_string(lines.size()) +
                                                           " lines, the band height is " +
                                                           std::to_string(page.linesPerBand));
                const long long firstLine = static_cast<long long>(page.bands) * page.linesPerBand;
                // Tested before the resize, since a few skip commands can move the position very
                // far at no cost in input.
                if (firstLine + page.linesPerBand > kMaxPageLines)
                    return Fail(error, command.offset, "raster block beyond line " + std::to_string(kMaxPageLines));
                // Blocks come in the order of the selection, KYMCymc, so the block's number in the
                // band is the plane's index.
                auto &planeLines = page.lines[blockInBand];
                if (!lines.empty()) {
                    if (planeLines.size() < static_cast<std::size_t>(firstLine + page.linesPerBand))
                        planeLines.resize(static_cast<std::size_t>(firstLine + page.linesPerBand));
                    for (std::size_t i = 0; i < lines.size(); ++i)
                        planeLines[static_cast<std::size_t>(firstLine) + i] = std::move(lines[i]);
                }
                // The band position moves only after the last plane's block, so all the blocks of
                // a band land on the same lines.
                if (++blockInBand == selected) {
                    blockInBand = 0;
                    ++page.bands;
                    ++page.bandsSent;
                }
                break;
            }
            default:
                return Fail(error, command.offset, std::string("unknown command letter ") + command.letter);
        }
    }
    if (blockInBand != 0)
        return Fail(error, input.size(), "stream ends inside a band: " + std::to_string(blockInBand) + " of " +
                                             std::to_string(selected) + " plane blocks");
    return true;
}

}  // namespace stream
