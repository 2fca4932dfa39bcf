// bandout: the command-line host of the output library.
#include <CLI/CLI.hpp>

#include "modes_command.h"

int main(int argc, char **argv) {
    CLI::App app{"bandout: turn raster pages into printer command streams"};
    app.require_subcommand(1);

    tools::ModesOptions modes;
    CLI::App *modesCommand = app.add_subcommand("modes", "plane formats of every quality and media code");
    modesCommand->add_option("-r,--resolution", modes.resolution, "resolution in dpi (300, 600 or other)")
        ->capture_default_str();
    modesCommand->add_flag("-c,--continuous", modes.continuous, "continuous (roll paper) mode");
    modesCommand->add_option("-x,--extra-levels", modes.extraLevels, "0 prints quality 15 at 1 bit per pixel")
        ->capture_default_str();

    CLI11_PARSE(app, argc, argv);
    if (modesCommand->parsed()) return tools::RunModes(modes);
    return 1;
}
