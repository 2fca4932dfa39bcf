// The file: device of the printer application: a printer whose device URI is file:///some/folder
// writes the stream of every job into that folder, for tests and for people without a printer.
// The folder lies inside the application's output directory; a stream is written as
// job-<id>.prn.part and becomes job-<id>.prn only when its job completed (a cancelled or failed
// job's stream is kept as job-<id>.prn.canceled or .failed, an empty one removed).
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace bandoutapp {

// Registers the scheme with PAPPL (in place of its own file: scheme), its folders confined to
// `outputRoot`, which must exist.
void RegisterFileDevice();
void SetFileDeviceRoot(const std::string &outputRoot);

// Whether a file: URI names a folder the device may write (the folder need not exist yet);
// false with the reason when it does not. Other schemes are not the device's to judge: true.
bool FileDeviceUriAllowed(const char *uri, std::string &reason);

// Called by the driver as a job starts and ends on a device; nothing happens for other devices.
enum class JobEnd { kCompleted, kCanceled, kFailed };
void FileDeviceBeginJob(pappl_device_t *device, int jobId);
void FileDeviceEndJob(pappl_device_t *device, JobEnd end);

}  // namespace bandoutapp
