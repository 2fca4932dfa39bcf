// The socket: device of the printer application: a printer at socket://HOST[:PORT] (port 9100
// when none is given) takes each job's stream over a TCP connection of its own, opened as the job
// begins and closed once the printer has taken every byte.
#pragma once

#include <pappl/pappl.h>

namespace bandoutapp {

inline constexpr int kSocketDefaultPort = 9100;

// Registers the scheme with PAPPL, ahead of the framework's network schemes, so that it takes the
// place of the framework's own socket: scheme (whose connection outlives a job).
void RegisterSocketDevice();

// Called by the driver as a job starts and ends; nothing happens for other devices. A job that
// begins on a device whose printer went away since the last job waits for it to come back,
// trying again every few seconds; false when the job was cancelled or the application stops
// meanwhile. The end is false when some of the stream did not reach the printer.
[[nodiscard]] bool SocketDeviceBeginJob(pappl_device_t *device, pappl_job_t *job);
[[nodiscard]] bool SocketDeviceEndJob(pappl_device_t *device);

}  // namespace bandoutapp
