// The control socket: the local socket on which a server takes its sub-commands (printers, add,
// submit, shutdown, ...). A server binds its own alone, and a sub-command reaches the one its
// options name or imply and never starts a server (control_socket.cpp stands in for PAPPL there).
#pragma once

#include <string>

namespace bandoutapp {

inline constexpr int kExitNoServer = 1;  // a sub-command found no server at its control socket

// The socket this process binds (server) or reaches (the other sub-commands); set before
// papplMainloop runs.
void SetControlSocket(const std::string &path);
const std::string &ControlSocket();

// Whether a server answers on the socket.
bool ServerAnswers(const std::string &path);

// Empty when the executable's definitions stand in for PAPPL's; otherwise why not, and the
// application must not run: PAPPL's would share one socket between instances and start servers.
std::string ControlSocketProblem();

}  // namespace bandoutapp
