// Who may do what in the printer application: printing and one's own jobs are open to every
// client; administration (printers, defaults, other users' jobs, shutting down, the web
// interface's settings and log) takes a user in the administrators' group, checked with PAM.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace bandoutapp {

struct AccessPolicy {
    std::string authService;  // the PAM service that checks a password
    std::string adminGroup;
};

// Installs the policy on the system (PAPPL's authorization callback and admin group); the policy
// must outlive the system.
void SetAccessPolicy(pappl_system_t *system, const AccessPolicy &policy);

}  // namespace bandoutapp
