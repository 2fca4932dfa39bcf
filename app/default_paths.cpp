// The application's default paths. A state file named on the command line takes its log, spool
// folder and control socket along (NAME.state gives NAME.log, NAME.spool and NAME.sock), which is
// how sub-commands given the same -o state-file find the server it belongs to; every state file
// keeps its printers' calibrated tables in NAME.calibration.
#include "default_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace bandoutapp {

namespace {

namespace fs = std::filesystem;

fs::path Home() {
    const char *home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path("/tmp");
}

fs::path DefaultStateFile() {
    if (getuid() == 0) return fs::path("/var/lib") / kAppName / (std::string(kAppName) + ".state");
    const char *config = std::getenv("XDG_CONFIG_HOME");
    return (config && *config ? fs::path(config) : Home() / ".config") / (std::string(kAppName) + ".state");
}

// The state file's path without its .state ending, made absolute: the stem of the files beside it.
std::string Stem(const std::string &stateFile) {
    fs::path stem = fs::absolute(stateFile);
    if (stem.extension() == ".state") stem.replace_extension();
    return stem.string();
}

std::string Given(int count, cups_option_t *options, const char *name) {
    const char *value = cupsGetOption(name, count, options);
    return value ? value : "";
}

}  // namespace

AppPaths ResolvePaths(int count, cups_option_t *options) {
    AppPaths paths;
    const bool root = getuid() == 0;
    const std::string byDefault = DefaultStateFile().string();
    paths.stateFile = Given(count, options, "state-file");
    if (paths.stateFile.empty()) paths.stateFile = byDefault;
    paths.defaultState = fs::absolute(paths.stateFile).lexically_normal() == fs::path(byDefault).lexically_normal();
    const std::string stem = Stem(paths.stateFile);

    paths.spoolFolder = Given(count, options, "spool-directory");
    if (paths.spoolFolder.empty() && !paths.defaultState) paths.spoolFolder = stem + ".spool";
    if (paths.spoolFolder.empty() && root) paths.spoolFolder = std::string("/var/spool/") + kAppName;
    paths.temporarySpool = paths.spoolFolder.empty();

    paths.outputFolder = Given(count, options, "output-directory");
    if (paths.outputFolder.empty())
        paths.outputFolder = root ? std::string("/var/spool/") + kAppName + "/output" : (Home() / "bandout-prints").string();

    paths.logFile = Given(count, options, "log-file");
    if (paths.logFile.empty())
        paths.logFile = root && paths.defaultState ? std::string(kRootLogFolder) + "/" + kAppName + ".log" : stem + ".log";

    // The copies of the tables are the state's: they follow the state file, named or not.
    paths.calibrationFolder = stem + ".calibration";

    // Other users' sockets are PAPPL's per-user one in the temporary folder.
    paths.controlSocket = Given(count, options, "control-socket");
    if (paths.controlSocket.empty() && !paths.defaultState) paths.controlSocket = stem + ".sock";
    if (paths.controlSocket.empty())
        paths.controlSocket = root ? std::string(kRootSocketFolder) + "/" + kAppName + ".sock"
                                   : std::string(papplGetTempDir()) + "/" + kAppName + std::to_string(getuid()) + ".sock";
    return paths;
}

}  // namespace bandoutapp
