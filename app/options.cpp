// The options' table and checks. A value is checked for what it must be (a number in range, a
// keyword, a user, group or PAM service that exists, a path that is not something else already);
// whether the application may then write there is found when it makes its folders and files.
#include "options.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "default_paths.h"

namespace bandoutapp {

namespace {

// Why a value is refused, beyond its not being what the option takes; empty when it is taken.
using Check = bool (*)(const std::string &value, std::string &why);

// An option's default is a constant or one of the default paths.
struct OptionRule {
    const char *name;
    const char *takes;
    const char *fixed;
    std::string AppPaths::*path;
    Check accepts;
};

std::string DefaultOf(const OptionRule &rule, const AppPaths &paths) {
    if (rule.fixed) return rule.fixed;
    if (rule.path == &AppPaths::spoolFolder && paths.temporarySpool) return "a temporary folder, removed at exit";
    return paths.*rule.path;
}

bool IsNumber(const std::string &value, long low, long high) {
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (value.empty() || value.size() > 9 || !std::all_of(value.begin(), value.end(), digit)) return false;
    const long number = std::stol(value);
    return number >= low && number <= high;
}

bool Port(const std::string &value, std::string &) { return IsNumber(value, 1, 65535); }

bool OneOf(const std::string &value, std::initializer_list<const char *> keywords) {
    return std::any_of(keywords.begin(), keywords.end(), [&](const char *keyword) { return value == keyword; });
}

// A host name, an IPv4 address, an IPv6 address (bracketed or not) or * for every address.
bool HostName(const std::string &value, std::string &) {
    constexpr const char *kIpv6 = "0123456789abcdefABCDEF:.";
    if (value == "*") return true;
    if (value.size() > 2 && value.front() == '[' && value.back() == ']') return value.find_first_not_of(kIpv6, 1) == value.size() - 1;
    if (value.find(':') != std::string::npos) return value.find_first_not_of(kIpv6) == std::string::npos;
    if (value.empty() || value.size() > 253 || value.front() == '-' || value.front() == '.') return false;
    const auto allowed = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; };
    return std::all_of(value.begin(), value.end(), allowed);
}

// What is at a path already: nothing, a folder, a socket or another kind of file.
enum class Found { kNothing, kFolder, kSocket, kOther };
Found At(const std::string &path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return Found::kNothing;
    if (S_ISDIR(info.st_mode)) return Found::kFolder;
    return S_ISSOCK(info.st_mode) ? Found::kSocket : Found::kOther;
}

bool Folder(const std::string &value, std::string &why) {
    if (value.empty()) return false;
    const Found found = At(value);
    if (found == Found::kNothing || found == Found::kFolder) return true;
    if (struct stat info {}; stat(value.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;  // a link to a folder
    why = "not a folder";
    return false;
}

bool File(const std::string &value, std::string &why) {
    if (value.empty()) return false;
    if (At(value) == Found::kFolder) {
        why = "a folder";
        return false;
    }
    return true;
}

bool LogFile(const std::string &value, std::string &why) { return value == "-" || value == "syslog" || File(value, why); }

bool LogLevelName(const std::string &value, std::string &) { return OneOf(value, {"debug", "info", "warn", "error", "fatal"}); }

// libcups binds a local socket after removing whatever has its name: the path must be free or a
// socket, and it must fit the socket address.
bool SocketPath(const std::string &value, std::string &why) {
    if (value.empty() || value.front() != '/') return false;
    if (value.size() >= sizeof(sockaddr_un::sun_path)) {
        why = std::to_string(value.size()) + " bytes";
        return false;
    }
    const Found found = At(value);
    if (found == Found::kFolder || found == Found::kOther) {
        why = found == Found::kFolder ? "a folder" : "a file that is not a socket";
        return false;
    }
    return true;
}

bool PamService(const std::string &value, std::string &why) {
    if (value.empty() || value.find('/') != std::string::npos || value == "." || value == "..") return false;
    if (access(("/etc/pam.d/" + value).c_str(), R_OK) == 0) return true;
    why = "no such service in /etc/pam.d";
    return false;
}

bool Group(const std::string &value, std::string &why) {
    std::vector<char> buffer(65536);
    struct group entry {}, *found = nullptr;
    if (!value.empty() && getgrnam_r(value.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) return true;
    why = "no such group";
    return false;
}

bool User(const std::string &value, std::string &why) {
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (!value.empty() && getpwnam_r(value.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) return true;
    why = "no such user";
    return false;
}

bool Tls(const std::string &value, std::string &) { return OneOf(value, {"only", "yes", "no"}); }

const std::array<OptionRule, 13> kOptions{{
    {"server-port", "a port number from 1 to 65535", "8631", nullptr, Port},
    {"listen-hostname", "a host name, an address or * (every address)", "localhost", nullptr, HostName},
    {"log-file", "- (standard error), syslog or a file's path", nullptr, &AppPaths::logFile, LogFile},
    {"log-level", "debug, info, warn, error or fatal", "info", nullptr, LogLevelName},
    {"spool-directory", "a folder's path", nullptr, &AppPaths::spoolFolder, Folder},
    {"state-file", "a file's path", nullptr, &AppPaths::stateFile, File},
    {"output-directory", "a folder's path (file: devices write inside it alone)", nullptr, &AppPaths::outputFolder, Folder},
    {"tables-directory", "a folder's path (the table database the jobs are calibrated from)", BANDOUT_TABLES_DIRECTORY, nullptr,
     Folder},
    {"control-socket", "an absolute path shorter than 108 bytes, free or a socket", nullptr, &AppPaths::controlSocket, SocketPath},
    {"auth-service", "a PAM service of /etc/pam.d", "login", nullptr, PamService},
    {"admin-group", "a group that exists", "lpadmin", nullptr, Group},
    {"user", "a user that exists (root stays root)", "lp", nullptr, User},
    {"tls", "only (TLS for other machines), yes (plain HTTP as well) or no (no TLS)", "only", nullptr, Tls},
}};

const OptionRule *Rule(const char *name) {
    for (const OptionRule &rule : kOptions)
        if (std::strcmp(rule.name, name) == 0) return &rule;
    return nullptr;
}

std::string Refusal(const OptionRule &rule, const std::string &value, const std::string &why, const char *note = "") {
    const std::string detail = why.empty() ? "" : " (" + why + ")";
    return std::string("-o ") + rule.name + " takes " + rule.takes + ", not \"" + value + "\"" + detail + note;
}

std::string ValueProblem(const OptionRule &rule, const std::string &value) {
    std::string why;
    return rule.accepts(value, why) ? std::string() : Refusal(rule, value, why);
}

// The control socket a state file implies is checked as a named one would be.
std::string ImpliedSocketProblem(int count, cups_option_t *options) {
    if (cupsGetOption("control-socket", count, options)) return {};
    const std::string socket = ResolvePaths(count, options).controlSocket;
    std::string why;
    const OptionRule &rule = *Rule("control-socket");
    return rule.accepts(socket, why) ? std::string() : Refusal(rule, socket, why, ", the socket of the state file: name one");
}

bool IsLoopback(const std::string &host) { return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]"; }

}  // namespace

std::string OptionValue(int count, cups_option_t *options, const char *name) {
    if (const char *value = cupsGetOption(name, count, options)) return value;
    const OptionRule *rule = Rule(name);
    return rule ? DefaultOf(*rule, ResolvePaths(count, options)) : std::string();
}

std::string ServerOptionsProblem(int count, cups_option_t *options) {
    for (int i = 0; i < count; ++i) {
        const OptionRule *rule = Rule(options[i].name);
        if (!rule) {
            std::string known;
            for (const OptionRule &each : kOptions) known += std::string(known.empty() ? "" : ", ") + each.name;
            return std::string("-o ") + options[i].name + " is not an option of the server (" + known + ")";
        }
        if (std::string problem = ValueProblem(*rule, options[i].value); !problem.empty()) return problem;
    }
    // Plain HTTP carries the administrators' passwords in the clear: it stays on this machine, and
    // PAPPL's "yes" would take it from any machine. (With "yes" PAPPL also tells a client on this
    // machine of one printer URI but of two security schemes, which IPP's own checks refuse.)
    const std::string listen = OptionValue(count, options, "listen-hostname");
    if (const std::string tls = OptionValue(count, options, "tls"); tls != "only" && !IsLoopback(listen))
        return "-o tls=" + tls + " takes -o listen-hostname=localhost; listening on " + listen +
               " takes TLS for other machines (-o tls=only)";
    return ImpliedSocketProblem(count, options);
}

std::string ClientOptionsProblem(int count, cups_option_t *options) {
    for (const char *name : {"control-socket", "state-file"})
        if (const char *value = cupsGetOption(name, count, options))
            if (std::string problem = ValueProblem(*Rule(name), value); !problem.empty()) return problem;
    return ImpliedSocketProblem(count, options);
}

void PrintOptions(std::FILE *out) {
    const AppPaths paths = ResolvePaths(0, nullptr);
    std::fprintf(out, "\nOptions of the server (-o NAME=VALUE), with their defaults for %s:\n", getuid() == 0 ? "root" : "this user");
    for (const OptionRule &rule : kOptions)
        std::fprintf(out, "  %-18s %s\n  %-18s   default: %s\n", rule.name, rule.takes, "", DefaultOf(rule, paths).c_str());
    std::fprintf(out,
                 "\nA state file named with -o state-file keeps its log, spool folder and control socket beside it\n"
                 "(NAME.log, NAME.spool, NAME.sock); every state file keeps its printers' calibrated tables in\n"
                 "NAME.calibration. The other sub-commands find their server by the same\n"
                 "-o state-file or -o control-socket; with no server there they fail and start none.\n");
}

pappl_loglevel_t LogLevel(const std::string &name) {
    if (name == "debug") return PAPPL_LOGLEVEL_DEBUG;
    if (name == "warn") return PAPPL_LOGLEVEL_WARN;
    if (name == "error") return PAPPL_LOGLEVEL_ERROR;
    if (name == "fatal") return PAPPL_LOGLEVEL_FATAL;
    return PAPPL_LOGLEVEL_INFO;
}

}  // namespace bandoutapp
