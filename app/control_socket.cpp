// The control socket, in place of PAPPL 1.3.1's: its _papplMainloopGetServerPath names one socket
// per user (so every instance a user starts binds the same one, whatever its state file, and the
// last one bound takes every sub-command), and its _papplMainloopConnect starts a private server
// in the background when it finds none, which then stays running on the user's state. The
// executable's definitions of both (framework_internals.h) name the socket the options chose and
// refuse, with a message, to go on without a server.
#include "control_socket.h"

#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "default_paths.h"
#include "framework_internals.h"

namespace bandoutapp {

namespace {

std::string gControlSocket;

http_t *Connect(const std::string &path) {
    return httpConnect2(path.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
}

}  // namespace

void SetControlSocket(const std::string &path) { gControlSocket = path; }

const std::string &ControlSocket() { return gControlSocket; }

bool ServerAnswers(const std::string &path) {
    http_t *http = Connect(path);
    if (http) httpClose(http);
    return http != nullptr;
}

std::string ControlSocketProblem() {
    if (!dlsym(RTLD_NEXT, "_papplMainloopConnect") || !dlsym(RTLD_NEXT, "_papplMainloopGetServerPath"))
        return "this version of PAPPL has no _papplMainloopConnect or _papplMainloopGetServerPath to stand in for";
    if (dlsym(RTLD_DEFAULT, "_papplMainloopConnect") != reinterpret_cast<void *>(&_papplMainloopConnect) ||
        dlsym(RTLD_DEFAULT, "_papplMainloopGetServerPath") != reinterpret_cast<void *>(&_papplMainloopGetServerPath))
        return "the executable does not export its _papplMainloopConnect and _papplMainloopGetServerPath (app/interposed.list)";
    return {};
}

}  // namespace bandoutapp

using namespace bandoutapp;

// PAPPL asks for the socket of a user (the server's own, or root's when a user's is not there); the
// application has one socket, whoever asks.
extern "C" __attribute__((visibility("default"))) char *_papplMainloopGetServerPath(const char *, uid_t, char *buffer, size_t size) {
    std::snprintf(buffer, size, "%s", ControlSocket().c_str());
    return buffer;
}

// A sub-command's connection to its server; without one the sub-command ends here, whatever it
// was (PAPPL's status and shutdown would otherwise end with 0 or go on to start a server).
extern "C" __attribute__((visibility("default"))) http_t *_papplMainloopConnect(const char *, bool) {
    if (http_t *http = Connect(ControlSocket())) return http;
    std::fprintf(stderr,
                 "%s: no server is running at %s (start one with `%s server`; -o state-file or -o control-socket name "
                 "another's)\n",
                 kAppName, ControlSocket().c_str(), kAppName);
    std::exit(kExitNoServer);
}
