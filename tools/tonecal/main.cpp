// tonecal: the command-line host of the calibration library, and a reader of its files.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "calibrate_command.h"
#include "index_command.h"
#include "inspect_command.h"
#include "sample_command.h"

// Binds command-line options to local variables, parses, and hands the filled options to one
// command. CLI11 keeps references to these variables, so they must stay alive and in place until
// parse has returned. The exit code is 2 for a bad command line, otherwise whatever the command
// returns.
int main(int argc, char **argv) {
    CLI::App app{"tonecal: calibrate table databases through the library, and look into databases and index files"};
    app.require_subcommand(1);

    tools::CalibrateOptions calibrate;
    CLI::App *calibrateCommand = app.add_subcommand("calibrate", "one call of the library: find or make a calibrated copy");
    // capture_default_str copies the field's present value into the help text, so the defaults set
    // in CalibrateOptions are the ones users see.
    calibrateCommand->add_option("-d,--device", calibrate.deviceNumber, "device number (names the index file)")->capture_default_str();
    calibrateCommand->add_option("-c,--class", calibrate.deviceClass, "device class (decides which adjustment values are read)")
        ->capture_default_str();
    // The delimiter splits one argument such as 1,2,3 into three values, and expected(3) makes any
    // other number a parse error.
    calibrateCommand->add_option("-k,--keys", calibrate.keys, "the three keys of the index record: K1,K2,K3")
        ->delimiter(',')
        ->expected(3);
    // Required options bind only when their own subcommand is used, so inspect, index and sample
    // run without them.
    calibrateCommand->add_option("-a,--adjust", calibrate.adjustments, "adjustment values, one per colour slot: V0,V1,...")
        ->delimiter(',')
        ->required();
    calibrateCommand->add_option("-s,--source", calibrate.sourceName, "file name of the source database (at most 16 characters)")
        ->required();
    calibrateCommand->add_option("--source-dir", calibrate.sourceDirectory, "directory of the source database")->capture_default_str();
    calibrateCommand->add_option("-t,--target-dir", calibrate.targetDirectory, "directory of the index file and the copies")
        ->required();
    calibrateCommand->add_option("-p,--prefix", calibrate.indexPrefix, "the five characters that begin the index file's name")
        ->required();

    tools::InspectOptions inspect;
    CLI::App *inspectCommand = app.add_subcommand("inspect", "show a table database; draw its curves or the built-in ones");
    // Not marked required, because --builtin works without a database; RunInspect checks which
    // combinations make sense.
    inspectCommand->add_option("database", inspect.database, "the table database file");
    inspectCommand->add_option("--plot", inspect.plot, "draw the curves of a tone table as an SVG chart");
    // The 1200 here is plain text, while RunInspect takes its default from kCurveSets[0]; a change
    // to the first set has to be repeated in this string.
    inspectCommand->add_option("--section", inspect.section, "the tone table to draw (default: the first with curves; 1200 with --builtin)");
    inspectCommand->add_flag("--builtin", inspect.builtIn, "draw the library's built-in curves instead of a database's");

    std::string indexDirectory;
    CLI::App *indexCommand = app.add_subcommand("index", "list the index files of a target directory and their records");
    indexCommand->add_option("directory", indexDirectory, "the target directory")->required();

    std::string sampleDirectory;
    CLI::App *sampleCommand = app.add_subcommand("sample", "write a sample table database of every layout");
    sampleCommand->add_option("directory", sampleDirectory, "where to write it")->required();

    // CLI11 signals a help request by an exception derived from ParseError. The help handlers must
    // therefore come first, or asking for help would end in the error branch with code 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "tonecal: %s\n", e.what());
        return 2;
    }
    // require_subcommand(1) lets parse succeed only with exactly one subcommand, so the order of
    // these tests does not matter.
    if (calibrateCommand->parsed()) return tools::RunCalibrate(calibrate);
    if (inspectCommand->parsed()) return tools::RunInspect(inspect);
    if (indexCommand->parsed()) return tools::RunIndex(indexDirectory);
    if (sampleCommand->parsed()) return tools::RunSample(sampleDirectory);
    return 1;
}
