/*
 * Implements a PAPPL device scheme that stores printer streams as files in one folder. Open hangs
 * a FileDevice on the device and Close deletes it. Around a job, FileDeviceBeginJob opens a .part
 * file, Write appends to it, and FileDeviceEndJob closes it and gives it its final name. Bytes
 * that arrive while no file is open start a numbered stream file of their own.
 */
#include "file_device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace bandoutapp {

namespace {

namespace fs = std::filesystem;

struct FileDevice {
    fs::path folder;
    std::FILE *file = nullptr;
    fs::path part, final;
    unsigned unnamed = 0;  // streams written outside a job (a raw write before any job began)
};

// The devices this scheme opened: the driver asks whether a job's device is one of them.
std::mutex gMutex;
std::set<pappl_device_t *> gDevices;

// Membership is tested before the cast because a device of another scheme carries data of another
// type.
FileDevice *Find(pappl_device_t *device) {
    std::lock_guard lock(gMutex);
    return gDevices.count(device) ? static_cast<FileDevice *>(papplDeviceGetData(device)) : nullptr;
}

// The stream written so far takes its final name.
void Finish(FileDevice &d) {
    // With no file open this does nothing, so Start, Close and the end of a job can all call it
    // freely.
    if (!d.file) return;
    std::fclose(d.file);
    d.file = nullptr;
    std::error_code ignored;
    fs::rename(d.part, d.final, ignored);
}

bool Start(pappl_device_t *device, FileDevice &d, const std::string &name) {
    // The previous stream is finished before the paths change; otherwise it would be renamed to
    // the new job's name.
    Finish(d);
    d.final = d.folder / (name + ".prn");
    d.part = d.folder / (name + ".prn.part");
    if ((d.file = std::fopen(d.part.c_str(), "wb")) == nullptr) {
        papplDeviceError(device, "cannot create %s: %s", d.part.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// file:///folder, file:/folder or file://localhost/folder.
std::string FolderOf(const char *uri) {
    // Expects a URI that begins with "file:". The localhost form is tested first because it also
    // begins with two slashes: "//localhost/a" and "///a" both become "/a".
    std::string path = uri + std::strlen("file:");
    if (path.rfind("//localhost/", 0) == 0) path.erase(0, std::strlen("//localhost"));
    else if (path.rfind("//", 0) == 0) path.erase(0, 2);
    return path;
}

bool Open(pappl_device_t *device, const char *uri, const char *) {
    const fs::path folder = FolderOf(uri);
    std::error_code error;
    if (folder.empty() || !folder.is_absolute()) {
        papplDeviceError(device, "the file: device needs an absolute folder, as in file:///var/spool/prints");
        return false;
    }
    fs::create_directories(folder, error);
    // Decides by whether the folder is there, not by the result of creating it.
    if (!fs::is_directory(folder)) {
        papplDeviceError(device, "cannot use %s as the output folder", folder.c_str());
        return false;
    }
    auto *d = new FileDevice;
    d->folder = folder;
    papplDeviceSetData(device, d);
    std::lock_guard lock(gMutex);
    gDevices.insert(device);
    return true;
}

void Close(pappl_device_t *device) {
    {
        // The device leaves the set before its data is deleted, so Find no longer hands out the
        // pointer.
        std::lock_guard lock(gMutex);
        gDevices.erase(device);
    }
    auto *d = static_cast<FileDevice *>(papplDeviceGetData(device));
    if (!d) return;
    Finish(*d);
    delete d;
}

ssize_t Write(pappl_device_t *device, const void *buffer, size_t bytes) {
    auto *d = static_cast<FileDevice *>(papplDeviceGetData(device));
    // Without an open file the stream gets a name from the counter: stream-1, then stream-2.
    if (!d->file && !Start(device, *d, "stream-" + std::to_string(++d->unnamed))) return -1;
    if (std::fwrite(buffer, 1, bytes, d->file) != bytes) {
        papplDeviceError(device, "cannot write %s: %s", d->part.c_str(), std::strerror(errno));
        return -1;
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

void FileDeviceBeginJob(pappl_device_t *device, int jobId) {
    if (FileDevice *d = Find(device)) {
        // PAPPL buffers device writes, so bytes still waiting are pushed into the earlier stream
        // before the new file opens.
        papplDeviceFlush(device);
        (void)Start(device, *d, "job-" + std::to_string(jobId));
    }
}

void FileDeviceEndJob(pappl_device_t *device) {
    if (FileDevice *d = Find(device)) {
        // Flushed while the job's file is still open; left in the buffer, the tail would later
        // start an unnamed stream.
        papplDeviceFlush(device);
        Finish(*d);
    }
}

}  // namespace bandoutapp
