// What the application runs as: started by root it binds its listeners, hands its folders and
// files to an unprivileged service user and becomes that user; its local socket is for its owner
// alone, and nothing it writes is readable by other users.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bandoutapp {

inline constexpr mode_t kUmask = 027;  // the group may read, others nothing

struct ServiceUser {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // its own groups and the shadow group (for PAM's password check)
    std::string home;           // where its TLS certificate is kept
    bool drop = false;          // false: the process stays who it is
};

// The user to become: named, or none when the process is not root or is told to stay root;
// false with the reason when the user does not exist.
bool FindServiceUser(const std::string &name, ServiceUser &user, std::string &error);

// A folder (made when missing) or a file (made empty when missing) of the application, with the
// mode given and, when the process becomes the service user, owned by it.
bool PrepareFolder(const std::string &path, mode_t mode, const ServiceUser &user, std::string &error);
bool PrepareFile(const std::string &path, const ServiceUser &user, std::string &error);

// A new folder for the process alone, its name `prefix` and six random characters; empty, with the
// reason, when it cannot be made.
std::string MakeTemporaryFolder(const std::string &prefix, std::string &error);

// The socket made usable by its owner alone.
void RestrictLocalSocket(const std::string &path);

// Becomes the service user for good; false with the reason when the kernel refused.
bool DropPrivileges(const ServiceUser &user, std::string &error);

}  // namespace bandoutapp
