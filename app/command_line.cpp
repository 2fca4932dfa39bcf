// The application's reading of its command line. It follows papplMainloop's: a word from the list
// of sub-commands is the sub-command, -o takes the next argument as options, the other letter
// options that take a value (-d, -h, -j, -m, -n, -t, -u, -v) skip it, and what follows -- is a file.
#include "command_line.h"

#include <cstring>

namespace bandoutapp {

namespace {

constexpr const char *kSubcommands[] = {"add",     "autoadd", "cancel", "default", "delete", "devices",  "drivers", "jobs",  "modify",
                                        "options", "pause",   "printers", "resume", "server", "shutdown", "status",  "submit"};

bool IsSubcommand(const char *word) {
    for (const char *subcommand : kSubcommands)
        if (std::strcmp(word, subcommand) == 0) return true;
    return false;
}

}  // namespace

CommandLine ReadCommandLine(int argc, char *argv[]) {
    CommandLine line;
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) line.help = true;
        else if (std::strcmp(arg, "--") == 0) ++i;
        else if (std::strcmp(arg, "-h") == 0 && i + 1 == argc) line.help = true;
        else if (std::strcmp(arg, "-o") == 0 && i + 1 < argc) line.count = cupsParseOptions(argv[++i], line.count, &line.options);
        else if (arg[0] == '-' && arg[1] && !arg[2] && std::strchr("dhjmntuv", arg[1])) ++i;
        else if (arg[0] != '-' && !named && IsSubcommand(arg)) {
            line.subcommand = arg;
            named = true;
        }
    }
    return line;
}

}  // namespace bandoutapp
