// Privileges of the application. The service user keeps the shadow group because PAM's pam_unix
// reads /etc/shadow itself to check another user's password; without it (and without root) it
// could check nobody's password but the service user's own.
#include "privileges.h"

#include <fcntl.h>
#include <grp.h>
#include <pappl/pappl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace bandoutapp {

namespace fs = std::filesystem;

// Success does not imply a change of user: a process without root, an empty name or "root" returns
// true with drop false, and the functions that take the result then leave ownership and identity
// alone.
bool FindServiceUser(const std::string &name, ServiceUser &user, std::string &error) {
    user = ServiceUser{};
    if (geteuid() != 0 || name.empty() || name == "root") return true;
    std::vector<char> buffer(16384);
    // found stays null when the lookup succeeds without a match, so both results are tested. The
    // strings of the entry point into buffer, hence the copies into user.
    passwd entry{}, *found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        error = "there is no user " + name + " to run as";
        return false;
    }
    user.name = name;
    user.uid = found->pw_uid;
    user.gid = found->pw_gid;
    user.home = found->pw_dir;
    user.drop = true;
    user.groups.resize(64);
    int count = static_cast<int>(user.groups.size());
    if (getgrouplist(name.c_str(), user.gid, user.groups.data(), &count) < 0) count = 0;
    user.groups.resize(static_cast<std::size_t>(count));
    group groupEntry{}, *shadow = nullptr;
    std::vector<char> groupBuffer(65536);
    // A system without a shadow group is no error: the user just gets no extra group.
    if (getgrnam_r("shadow", &groupEntry, groupBuffer.data(), groupBuffer.size(), &shadow) == 0 && shadow)
        user.groups.push_back(shadow->gr_gid);
    return true;
}

bool PrepareFolder(const std::string &path, mode_t mode, const ServiceUser &user, std::string &error) {
    std::error_code code;
    fs::create_directories(path, code);
    // The outcome is judged by whether a folder is there, so one that already existed passes.
    // chmod sets the exact mode, which the umask may have narrowed at creation.
    if (!fs::is_directory(path) || chmod(path.c_str(), mode) != 0 || (user.drop && chown(path.c_str(), user.uid, user.gid) != 0)) {
        error = "cannot prepare the folder " + path + ": " + std::strerror(errno ? errno : ENOTDIR);
        return false;
    }
    return true;
}

bool PrepareFile(const std::string &path, const ServiceUser &user, std::string &error) {
    // Without O_TRUNC an existing file keeps its contents; O_NOFOLLOW refuses a symbolic link as
    // the last part of the path. Mode and owner are then set through the descriptor, so they reach
    // the very file that was opened.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
    const bool ok = fd >= 0 && fchmod(fd, 0640) == 0 && (!user.drop || fchown(fd, user.uid, user.gid) == 0);
    if (!ok) error = "cannot prepare the file " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return ok;
}

// Made by mkdtemp rather than under a name known in advance, which another user of the temporary
// folder could make first.
std::string MakeTemporaryFolder(const std::string &prefix, std::string &error) {
    // mkdtemp replaces the six X in place, so name holds the real path afterwards.
    std::string name = prefix + "XXXXXX";
    if (!mkdtemp(name.data())) {
        error = "cannot make a folder " + name + ": " + std::strerror(errno);
        return {};
    }
    return name;
}

void RestrictLocalSocket(const std::string &path) { chmod(path.c_str(), S_IRUSR | S_IWUSR); }

bool DropPrivileges(const ServiceUser &user, std::string &error) {
    if (!user.drop) return true;
    // The order matters: setgroups and setgid need root, which setuid gives up, so the user comes
    // last.
    if (setgroups(user.groups.size(), user.groups.data()) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) {
        error = "cannot become " + user.name + ": " + std::strerror(errno);
        return false;
    }
    // For root, setuid replaces the real, effective and saved ids, so a way back must fail here;
    // success means the drop did not hold.
    if (setuid(0) == 0) {
        error = "still able to become root after becoming " + user.name;
        return false;
    }
    setenv("HOME", user.home.c_str(), 1);
    return true;
}

}  // namespace bandoutapp
