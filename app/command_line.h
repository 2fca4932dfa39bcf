// The command line as the application reads it before PAPPL's main loop: the sub-command, the -o
// options and whether help was asked for, so that options are checked, and the control socket is
// known, before anything starts.
#pragma once

#include <cups/cups.h>

#include <string>

namespace bandoutapp {

struct CommandLine {
    std::string subcommand = "submit";  // PAPPL's when none is given
    int count = 0;
    cups_option_t *options = nullptr;  // every -o, parsed as PAPPL parses them
    bool help = false;                 // --help, or -h with no host after it
};

// Reads argv as papplMainloop does (its errors are left for it to report); the options are the
// caller's to free with cupsFreeOptions.
CommandLine ReadCommandLine(int argc, char *argv[]);

}  // namespace bandoutapp
