// Where the application keeps its state, spool, prints, log and control socket when no option
// names them: the system's folders for root, the user's own otherwise, and, for a state file named
// with -o state-file, its log, spool and socket beside it, so that two instances share none.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace bandoutapp {

inline constexpr const char *kAppName = "bandout-app";
// Root's control socket and log each have a folder of their own, handed to the service user, which
// makes the socket and turns the log over there after it has given up root.
inline constexpr const char *kRootSocketFolder = "/run/bandout-app";
inline constexpr const char *kRootLogFolder = "/var/log/bandout-app";

struct AppPaths {
    std::string stateFile, spoolFolder, outputFolder, logFile, controlSocket;
    std::string calibrationFolder;  // a folder per printer inside it, for the copies of the tables its jobs print with
    bool defaultState = true;  // the state file is the default one: its folder is the application's own
    bool temporarySpool = false;  // no spool folder named or implied: one is made for the run, removed at its end
};

// The paths the options name, and the defaults for the others.
AppPaths ResolvePaths(int count, cups_option_t *options);

}  // namespace bandoutapp
