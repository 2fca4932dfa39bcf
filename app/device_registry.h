// The devices one of the application's schemes opened, each with its own record: the driver's
// calls at a job's start and end ask whether the job's device is the scheme's before touching it.
#pragma once

#include <pappl/pappl.h>

#include <mutex>
#include <set>

namespace bandoutapp {

template <typename Record> class DeviceRegistry {
  public:
    // The record becomes the device's data.
    void Add(pappl_device_t *device, Record *record) {
        papplDeviceSetData(device, record);
        std::lock_guard lock(mutex_);
        devices_.insert(device);
    }
    // The device's record, no longer listed (null when it had none); the caller deletes it.
    Record *Remove(pappl_device_t *device) {
        {
            std::lock_guard lock(mutex_);
            devices_.erase(device);
        }
        return static_cast<Record *>(papplDeviceGetData(device));
    }
    // The record of a device of this scheme, null for another scheme's.
    Record *Find(pappl_device_t *device) {
        std::lock_guard lock(mutex_);
        return devices_.count(device) ? static_cast<Record *>(papplDeviceGetData(device)) : nullptr;
    }

  private:
    std::mutex mutex_;
    std::set<pappl_device_t *> devices_;
};

}  // namespace bandoutapp
