// The file: device of the printer application: a printer whose device URI is file:///some/folder
// writes the stream of every job into that folder, as job-<id>.prn, for tests and for people
// without a printer. A stream appears under its name only once the job has ended; while it is
// being written it is job-<id>.prn.part.
#pragma once

#include <pappl/pappl.h>

namespace bandoutapp {

// Registers the scheme with PAPPL (in place of its own file: scheme).
void RegisterFileDevice();

// Called by the driver as a job starts and ends on a device; nothing happens for other devices.
void FileDeviceBeginJob(pappl_device_t *device, int jobId);
void FileDeviceEndJob(pappl_device_t *device);

}  // namespace bandoutapp
