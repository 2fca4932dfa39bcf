// The file: device: each job's stream goes into a folder inside the application's output
// directory, reached one component at a time without following a symbolic link, written under a
// temporary name and named as a finished print only when its job completed.
#include "file_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "device_registry.h"

namespace bandoutapp {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0750;
constexpr mode_t kStreamMode = 0640;

struct FileDevice {
    int folder = -1;  // the job folder, opened once: every file is created relative to it
    int file = -1;
    bool writeFailed = false;
    bool unnamed = false;
    std::string part, final;
    unsigned streams = 0;  // streams written outside a job (a raw write before any job began)
};

DeviceRegistry<FileDevice> gDevices;
std::mutex gMutex;  // guards gRoot
std::string gRoot;  // canonical; empty until the application names it

// file:///folder, file:/folder or file://localhost/folder.
std::string FolderOf(const char *uri) {
    // Expects a URI that begins with "file:". The localhost form is tested first because it also
    // begins with two slashes: "//localhost/a" and "///a" both become "/a".
    std::string path = uri + std::strlen("file:");
    if (path.rfind("//localhost/", 0) == 0) path.erase(0, std::strlen("//localhost"));
    else if (path.rfind("//", 0) == 0) path.erase(0, 2);
    return path;
}

std::vector<std::string> Components(const std::string &path) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// The components of the folder below the output directory; false with the reason when the
// folder is not plainly inside it. The test is on the path as written, against the canonical
// output directory: no "." or "..", and each step below is then opened without following links.
bool BelowRoot(const std::string &folder, std::vector<std::string> &below, std::string &reason) {
    std::lock_guard lock(gMutex);
    if (gRoot.empty()) {
        reason = "the application has no output directory for file: devices";
        return false;
    }
    if (folder.empty() || folder[0] != '/') {
        reason = "the file: device needs an absolute folder, as in file://" + gRoot + "/prints";
        return false;
    }
    below = Components(folder);
    for (const std::string &part : below)
        if (part == "." || part == "..") {
            reason = "the folder " + folder + " names . or ..";
            return false;
        }
    const std::vector<std::string> root = Components(gRoot);
    if (below.size() < root.size() || !std::equal(root.begin(), root.end(), below.begin())) {
        reason = "the folder " + folder + " is not inside the output directory " + gRoot;
        return false;
    }
    below.erase(below.begin(), below.begin() + static_cast<std::ptrdiff_t>(root.size()));
    return true;
}

// Opens the folder one component at a time from the output directory, refusing a symbolic link
// or anything but a folder at every step. Missing folders are made when `create`; otherwise the
// walk ends at the first one missing with -2 (the folder may still be made there later).
int OpenFolder(const std::string &folder, bool create, std::string &reason) {
    std::vector<std::string> below;
    if (!BelowRoot(folder, below, reason)) return -1;
    std::string root;
    {
        std::lock_guard lock(gMutex);
        root = gRoot;
    }
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        reason = "cannot open the output directory " + root + ": " + std::strerror(errno);
        return -1;
    }
    for (const std::string &part : below) {
        int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (!create) {
                close(fd);
                return -2;
            }
            if (mkdirat(fd, part.c_str(), kFolderMode) == 0 || errno == EEXIST)
                next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int error = errno;
        close(fd);
        if (next < 0) {
            reason = "cannot use " + folder + " as the output folder: " + part +
                     (error == ELOOP || error == ENOTDIR ? " is a symbolic link or not a folder" : std::string(": ") + std::strerror(error));
            return -1;
        }
        fd = next;
    }
    return fd;
}

// The stream written so far ends: under its final name when its job completed and every byte
// reached the disk, kept aside under a name no one takes for a finished print when it did not,
// and removed when it holds nothing.
void Finish(FileDevice &d, JobEnd end) {
    if (d.file < 0) return;
    if (end == JobEnd::kCompleted && (d.writeFailed || fsync(d.file) != 0)) end = JobEnd::kFailed;
    struct stat info {};
    const bool empty = fstat(d.file, &info) == 0 && info.st_size == 0;
    if (close(d.file) != 0 && end == JobEnd::kCompleted) end = JobEnd::kFailed;
    d.file = -1;
    if (end != JobEnd::kCompleted && empty) {
        unlinkat(d.folder, d.part.c_str(), 0);
        return;
    }
    const std::string name = end == JobEnd::kCompleted ? d.final : d.final + (end == JobEnd::kCanceled ? ".canceled" : ".failed");
    if (renameat(d.folder, d.part.c_str(), d.folder, name.c_str()) != 0) unlinkat(d.folder, d.part.c_str(), 0);
}

bool Start(pappl_device_t *device, FileDevice &d, const std::string &name, bool unnamed) {
    Finish(d, JobEnd::kFailed);
    d.final = name + ".prn";
    d.part = d.final + ".part";
    d.writeFailed = false;
    d.unnamed = unnamed;
    // A part left by an earlier run that stopped in mid-job is its leftover, not a file to write
    // through: it goes, and the new one is made afresh (never opening a link someone left there).
    unlinkat(d.folder, d.part.c_str(), 0);
    d.file = openat(d.folder, d.part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kStreamMode);
    if (d.file < 0) {
        papplDeviceError(device, "cannot create %s: %s", d.part.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool Open(pappl_device_t *device, const char *uri, const char *) {
    std::string reason;
    const int folder = OpenFolder(FolderOf(uri), true, reason);
    if (folder < 0) {
        papplDeviceError(device, "%s", reason.c_str());
        return false;
    }
    auto *d = new FileDevice;
    d->folder = folder;
    gDevices.Add(device, d);
    return true;
}

void Close(pappl_device_t *device) {
    FileDevice *d = gDevices.Remove(device);
    if (!d) return;
    // A job's stream still open here lost its job's end: it is not a finished print.
    Finish(*d, d->unnamed ? JobEnd::kCompleted : JobEnd::kFailed);
    close(d->folder);
    delete d;
}

ssize_t Write(pappl_device_t *device, const void *buffer, size_t bytes) {
    auto *d = static_cast<FileDevice *>(papplDeviceGetData(device));
    if (d->file < 0 && !Start(device, *d, "stream-" + std::to_string(++d->streams), true)) return -1;
    for (const char *at = static_cast<const char *>(buffer), *end = at + bytes; at < end;) {
        const ssize_t n = write(d->file, at, static_cast<size_t>(end - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            d->writeFailed = true;
            papplDeviceError(device, "cannot write %s: %s", d->part.c_str(), std::strerror(n < 0 ? errno : ENOSPC));
            return -1;
        }
        at += n;
    }
    return static_cast<ssize_t>(bytes);
}

ssize_t Read(pappl_device_t *, void *, size_t) { return 0; }

pappl_preason_t Status(pappl_device_t *) { return PAPPL_PREASON_NONE; }

// A folder is not found by looking around: it is named by the one who adds the printer.
bool List(pappl_device_cb_t, void *, pappl_deverror_cb_t, void *) { return false; }

}  // namespace

void RegisterFileDevice() {
    papplDeviceAddScheme("file", PAPPL_DEVTYPE_FILE, List, Open, Close, Read, Write, Status, nullptr);
}

void SetFileDeviceRoot(const std::string &outputRoot) {
    std::error_code error;
    const fs::path canonical = fs::canonical(outputRoot, error);
    std::lock_guard lock(gMutex);
    gRoot = error ? std::string() : canonical.string();
}

bool FileDeviceUriAllowed(const char *uri, std::string &reason) {
    if (!uri || std::strncmp(uri, "file:", 5) != 0) return true;
    const int fd = OpenFolder(FolderOf(uri), false, reason);
    if (fd >= 0) close(fd);
    return fd != -1;
}

void FileDeviceBeginJob(pappl_device_t *device, int jobId) {
    if (FileDevice *d = gDevices.Find(device)) {
        papplDeviceFlush(device);
        (void)Start(device, *d, "job-" + std::to_string(jobId), false);
    }
}

void FileDeviceEndJob(pappl_device_t *device, JobEnd end) {
    if (FileDevice *d = gDevices.Find(device)) {
        papplDeviceFlush(device);
        Finish(*d, end);
    }
}

}  // namespace bandoutapp
