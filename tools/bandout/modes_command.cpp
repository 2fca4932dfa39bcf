// For each quality and media code a real session is initialised through the exports, so the table
// shows what the library accepts, beside the plane formats a host must render for that mode.
#include "modes_command.h"

#include <cstdio>
#include <string>

#include "bandout.h"
#include "job_mode.h"
#include "open_handle.h"
#include "library_module.h"
#include "mode_tables.h"

namespace tools {
namespace {

// "1", "2", "2t" (ternary packed) or "4s" (split into a dark and a light plane).
std::string PlaneFormat(const modes::PlaneMode &mode) {
    std::string text = std::to_string(mode.bitsPerPixel);
    if (mode.ternaryPack) text += 't';
    if (mode.lightSplit) text += 's';
    return text;
}


}  // namespace

int RunModes(const ModesOptions &options) {
    void *module = host::OutputLibraryModule();
    if (!module) {
        std::fprintf(stderr, "bandout: cannot find the module handle of the output library\n");
        return 1;
    }
    const int linesPerBand = modes::LinesPerBand(options.resolution, options.continuous ? 1 : 0);
    std::printf("resolution %d, %s mode, extra levels %d: %d lines per band\n", options.resolution,
                options.continuous ? "continuous" : "normal", options.extraLevels, linesPerBand);
    std::printf("plane formats: bits per pixel; t = ternary packed (5 pixels a byte), "
                "s = split into a dark and a light 2-bit plane\n\n");
    std::printf("quality media  init    planes  K   Y   M   C\n");

    host::OpenHandle session;
    if (!session.Opened()) {
        std::fprintf(stderr, "bandout: cannot open an output session\n");
        return 1;
    }
    int failures = 0;
    for (std::int16_t quality : modes::kQualityCodes) {
        for (std::int16_t media : modes::kMediaCodes) {
            const JobParameters params =
                host::ParametersFor({quality, media, options.resolution, options.continuous, options.extraLevels}, module);
            const std::uint16_t status = OutputInit(session.Handle(), &params);
            if (status != kOutputOk) ++failures;
            modes::PlaneMode planes[modes::kColourPlanes];
            for (int p = 0; p < modes::kColourPlanes; ++p)
                planes[p] = modes::LookUpPlaneMode(modes::kModeTable.data(), quality, media, options.extraLevels, p);
            const int planeCount = planes[1].lightSplit ? 7 : 4;
            std::printf("%-7d %-6d  0x%04X  %-6d", quality, media, status, planeCount);
            for (const auto &plane : planes) std::printf("  %-2s", PlaneFormat(plane).c_str());
            std::printf("\n");
        }
    }
    session.Close();
    if (failures) {
        std::fprintf(stderr, "bandout: %d modes failed to initialise\n", failures);
        return 1;
    }
    return 0;
}

}  // namespace tools
