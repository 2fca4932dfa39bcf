// bandout: the command-line host of the output library.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "decode_command.h"
#include "modes_command.h"
#include "render_command.h"

namespace {

// Shared by render and decode, so that a job is described with the same flags in both directions.
// The options are bound by reference and written during parsing, so the variables must outlive the
// parser. The defaults shown in the help are the values they hold at this moment.
void AddJobOptions(CLI::App *command, std::int16_t &quality, std::int16_t &media, std::int16_t &extraLevels) {
    command->add_option("-q,--quality", quality, "quality code: 0, 5, 10 or 15 (others read as row 0)")->capture_default_str();
    command->add_option("-m,--media", media, "media code (see `bandout modes`)")->capture_default_str();
    command->add_option("-x,--extra-levels", extraLevels, "0 prints quality 15 at 1 bit per pixel")->capture_default_str();
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"bandout: turn raster pages into printer command streams and back"};
    app.require_subcommand(1);

    tools::ModesOptions modes;
    CLI::App *modesCommand = app.add_subcommand("modes", "plane formats of every quality and media code");
    modesCommand->add_option("-r,--resolution", modes.resolution, "resolution in dpi (300, 600 or other)")
        ->capture_default_str();
    modesCommand->add_flag("-c,--continuous", modes.continuous, "continuous (roll paper) mode");
    modesCommand->add_option("-x,--extra-levels", modes.extraLevels, "0 prints quality 15 at 1 bit per pixel")
        ->capture_default_str();

    tools::RenderOptions render;
    CLI::App *renderCommand = app.add_subcommand("render", "render pages (images, or the built-in test page) into a stream");
    renderCommand->add_option("images", render.images, "PNG or PNM files, one page per image; none: the test page")
        ->check(CLI::ExistingFile);
    renderCommand->add_option("-o,--output", render.output, "the stream file to write")->required();
    AddJobOptions(renderCommand, render.quality, render.media, render.extraLevels);
    renderCommand->add_option("-r,--resolution", render.resolution, "resolution in dpi (300, 600 or other)")
        ->capture_default_str();
    renderCommand->add_flag("-c,--continuous", render.continuous, "continuous (roll paper) mode: pages end with a form feed");
    renderCommand->add_option("--feed-length", render.feedLength,
                              "form-feed length in raster lines (default: the page height rounded up to whole bands)");
    renderCommand->add_option("--copies", render.copies, "print every page this many times")->capture_default_str();
    renderCommand->add_option("--scale", render.testPageScale, "shrink the test page (0 to 1; 1 is A4)")->capture_default_str();
    renderCommand->add_option("--tables", render.tablesDirectory, "calibrate from the table database in this directory");
    renderCommand->add_option("--adjust", render.adjustments, "adjustments C,M,Y,K: -3, 0 or 3 each (-8: none)")
        ->capture_default_str();
    renderCommand->add_option("--calibration-dir", render.calibrationDirectory, "where the calibrated copies are kept");
    renderCommand->add_option("--dump-planes", render.dumpPlanesDirectory, "write the halftone levels given to the library")
        ->group("");

    tools::DecodeOptions decode;
    CLI::App *decodeCommand = app.add_subcommand("decode", "check a stream and rebuild its pages as pictures");
    decodeCommand->add_option("stream", decode.input, "the stream file")->required();
    decodeCommand->add_option("-o,--output", decode.preview, "colour preview PNG (several pages: name-1.png, name-2.png, ...)");
    decodeCommand->add_option("--planes", decode.planesDirectory, "directory for one PNG per plane as sent");
    decodeCommand->add_option("--reduce", decode.reduce, "average the preview over N x N pixels")->capture_default_str();
    decodeCommand->add_option("--width", decode.pageWidth, "page width in pixels (default: the longest line of the stream)");
    decodeCommand->add_option("--height", decode.pageHeight, "page height in pixels (default: the bands the stream sends or skips)");
    AddJobOptions(decodeCommand, decode.quality, decode.media, decode.extraLevels);
    decodeCommand->add_flag("-c,--continuous", decode.continuous, "a continuous job: a later page header ends its page");
    decodeCommand->add_option("--dump-levels", decode.levelsDirectory, "write the rebuilt halftone levels")->group("");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "bandout: %s\n", e.what());
        return 2;
    }
    if (modesCommand->parsed()) return tools::RunModes(modes);
    if (renderCommand->parsed()) return tools::RunRender(render);
    if (decodeCommand->parsed()) return tools::RunDecode(decode);
    return 1;
}
