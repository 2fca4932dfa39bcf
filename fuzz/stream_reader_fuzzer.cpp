// Reads arbitrary bytes as a printer stream, the way the decode tool does: the commands, then the
// pages they make (a page header starts a page), then every raster block's lines. The reader must
// refuse what it cannot read with an offset inside the input, and never read beyond it.
#include <cstdint>
#include <span>
#include <vector>

#include "expect.h"
#include "page_reader.h"
#include "stream_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // A copy of exactly the input's size, so that a read past its end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::span<const std::uint8_t> input(bytes);
    std::vector<stream::Command> commands;
    stream::ReadError error;
    if (!stream::ReadCommands(input, commands, error)) {
        Expect(error.offset <= size);
        return 0;
    }
    for (const stream::Command &command : commands) {
        Expect(command.offset + stream::kFrameSize <= size);
        if (command.letter != stream::kRasterBlockLetter) continue;
        std::vector<std::vector<std::uint8_t>> lines;
        const std::size_t dataOffset = command.offset + stream::kFrameSize;
        if (!stream::DecodeRasterLines(command.parameter, dataOffset, lines, error))
            Expect(error.offset >= dataOffset && error.offset <= size);
    }
    stream::StreamContext context;
    std::size_t pageStart = 0;
    for (std::size_t i = 1; i <= commands.size(); ++i) {
        if (i < commands.size() && commands[i].letter != stream::kStartLetter) continue;
        stream::PageImage page;
        const std::span<const stream::Command> pageCommands(commands.data() + pageStart, i - pageStart);
        if (!stream::ReadPage(pageCommands, input, page, error, context)) {
            Expect(error.offset <= size);
            return 0;
        }
        pageStart = i;
    }
    return 0;
}
