// The check of a printer stream that a fuzz target printed through the host pipeline: it reads back
// command by command, and every page's bands and skips decode (formats/stream/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "expect.h"
#include "page_reader.h"
#include "stream_reader.h"

namespace fuzzing {

inline void ExpectReadable(std::span<const std::uint8_t> printed) {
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

}  // namespace fuzzing
