// The application's -o options: what each takes and its default, in one table that the checks
// made before anything starts, the server's set-up and --help all read.
#pragma once

#include <pappl/pappl.h>

#include <cstdio>
#include <string>

namespace bandoutapp {

// Exit statuses of the command line beyond PAPPL's 0 and 1.
inline constexpr int kExitBadOption = 2;  // an option's value is not one it takes

// An option's value as given, otherwise its default.
std::string OptionValue(int count, cups_option_t *options, const char *name);

// What is wrong with the server's options (an unknown one, a value it does not take), naming the
// option and what it takes; empty when nothing is.
std::string ServerOptionsProblem(int count, cups_option_t *options);

// The same for the options by which the other sub-commands find their server (control-socket,
// state-file); their other options are the job's or the printer's, which PAPPL checks.
std::string ClientOptionsProblem(int count, cups_option_t *options);

// The options of `bandout-app server` with what they take and their defaults for this user.
void PrintOptions(std::FILE *out);

pappl_loglevel_t LogLevel(const std::string &name);

}  // namespace bandoutapp
