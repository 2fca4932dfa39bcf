// One fixed print job, driven through a loaded library's exports as a driver host drives them: two
// pages in different modes, with inked, blank and missing lines. Its stream depends on nothing but
// the library, so every build of the library must hand out the same bytes for it.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "bandout.h"
#include "job_mode.h"
#include "mode_tables.h"

namespace testing_support {

// The exports, as a host takes them from the loaded library.
struct OutputExports {
    decltype(&OutputOpen) open = nullptr;
    decltype(&OutputInit) init = nullptr;
    decltype(&OutputInitTwo) initTwo = nullptr;
    decltype(&OutputInitPart) initPart = nullptr;
    decltype(&OutputClose) close = nullptr;
    decltype(&OutputProduce) produce = nullptr;
    decltype(&OutputFlush) flush = nullptr;
    decltype(&OutputFormFeed) formFeed = nullptr;
    decltype(&OutputComplete) complete = nullptr;

    bool Complete() const {
        return open && init && initTwo && initPart && close && produce && flush && formFeed && complete;
    }
};

// Takes every export from a library with the given lookup (dlsym, GetProcAddress).
template <typename Lookup>
OutputExports TakeOutputExports(Lookup lookup) {
    OutputExports exports;
    exports.open = reinterpret_cast<decltype(exports.open)>(lookup("OutputOpen"));
    exports.init = reinterpret_cast<decltype(exports.init)>(lookup("OutputInit"));
    exports.initTwo = reinterpret_cast<decltype(exports.initTwo)>(lookup("OutputInitTwo"));
    exports.initPart = reinterpret_cast<decltype(exports.initPart)>(lookup("OutputInitPart"));
    exports.close = reinterpret_cast<decltype(exports.close)>(lookup("OutputClose"));
    exports.produce = reinterpret_cast<decltype(exports.produce)>(lookup("OutputProduce"));
    exports.flush = reinterpret_cast<decltype(exports.flush)>(lookup("OutputFlush"));
    exports.formFeed = reinterpret_cast<decltype(exports.formFeed)>(lookup("OutputFormFeed"));
    exports.complete = reinterpret_cast<decltype(exports.complete)>(lookup("OutputComplete"));
    return exports;
}

struct FixedJobResult {
    std::uint16_t status = kOutputOk;  // the first status that was not success, else success
    std::vector<std::uint8_t> stream;  // every handed-out piece, in order
};

namespace fixed_job {

struct Page {
    std::int16_t quality, media, resolution;
    int lines;
};

// Seven planes split from 4-bit lines at 600 dpi, then ternary-packed M and C at 300 dpi.
inline constexpr Page kPages[] = {{0, 0, 600, 72}, {10, 0, 300, 40}};
inline constexpr int kWidth = 333;

inline JobParameters Parameters(const Page &page, void *module) {
    return host::ParametersFor({.quality = page.quality, .media = page.media, .resolution = page.resolution}, module);
}

}  // namespace fixed_job

// Prints the job with the library's exports; module is the handle under which the library's tables
// are found. The pixels come from a fixed-seed mt19937, whose sequence is the same everywhere.
inline FixedJobResult PrintFixedJob(const OutputExports &exports, void *module) {
    using namespace fixed_job;
    FixedJobResult result;
    auto note = [&result](std::uint16_t status, std::uint16_t success = kOutputOk) {
        if (status != success && result.status == kOutputOk) result.status = status;
        return status == success;
    };
    OutputHandle handle = nullptr;
    auto send = [&](CommandList *list) {
        for (int k = 0; k < list->count; ++k) {
            const CommandEntry &entry = list->entries[k];
            result.stream.insert(result.stream.end(), entry.bytes, entry.bytes + entry.length);
        }
        note(exports.complete(&handle, 0));
    };

    if (!note(exports.open(&handle), kOutputSessionCreated)) {
        exports.close(&handle);
        return result;
    }
    std::mt19937 random(20261214);
    bool first = true;
    for (const Page &page : kPages) {
        const JobParameters params = Parameters(page, module);
        if (first && !note(exports.init(&handle, &params))) break;
        if (!note(exports.initPart(&handle, &params))) break;
        first = false;
        std::vector<std::uint8_t> pixels[4];
        for (int y = 0; y < page.lines; ++y) {
            // A stretch of missing lines (blank to the module), then lines with one blank plane.
            if (y >= 20 && y < 52) continue;
            RasterLine line{};
            line.lineNumber = y;
            for (int p = 0; p < 4; ++p) {
                const auto mode = modes::LookUpPlaneMode(modes::kModeTable.data(), page.quality, page.media, 1, p);
                pixels[p].assign((kWidth * mode.bitsPerPixel + 7) / 8, 0);
                if ((y + p) % 5 != 0) {
                    for (auto &byte : pixels[p]) byte = random() % 3 == 0 ? static_cast<std::uint8_t>(random()) : 0;
                }
                line.planeLines[p] = {pixels[p].data(), kWidth, static_cast<std::int16_t>(y % 7), 3, 0};
            }
            CommandList *list = nullptr;
            if (!note(exports.produce(&handle, &line, &list))) break;
            send(list);
        }
        CommandList *list = nullptr;
        if (!note(exports.flush(&handle, &list))) break;
        send(list);
    }
    exports.close(&handle);
    return result;
}

}  // namespace testing_support
