// What every host of the output library does the same way: the job record for a mode, a session
// that is closed however the host's code ends, and a handed-back command list sent piece by piece
// and then acknowledged.
#pragma once

#include <cstdint>
#include <utility>

#include "bandout.h"

namespace host {

// The settings of a job that choose its mode: the plane formats (quality, media, extra levels),
// the band height (resolution, continuous) and continuous paper; and the version of the record's
// layout the host writes them in.
struct JobMode {
    std::int16_t quality = 0;
    std::int16_t media = 0;
    std::int16_t resolution = 600;
    bool continuous = false;
    std::int16_t extraLevels = 1;
    std::int16_t version = kLastParameterVersion;
};

// The job record of a mode. module is the module that holds the library's built-in tables.
JobParameters ParametersFor(const JobMode &mode, void *module);

// An output session owned by the host: opened when made, closed when it goes.
class OwnedSession {
  public:
    OwnedSession() : openStatus_(OutputOpen(&handle_)) {}
    ~OwnedSession() { Close(); }
    OwnedSession(const OwnedSession &) = delete;
    OwnedSession &operator=(const OwnedSession &) = delete;
    OwnedSession(OwnedSession &&other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), openStatus_(other.openStatus_) {}
    OwnedSession &operator=(OwnedSession &&other) noexcept {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, nullptr);
            openStatus_ = other.openStatus_;
        }
        return *this;
    }

    // OutputOpen's status; the session is usable only when it is kOutputSessionCreated.
    std::uint16_t OpenStatus() const { return openStatus_; }
    bool Opened() const { return openStatus_ == kOutputSessionCreated; }
    // The handle variable the exports take.
    OutputHandle *Handle() { return &handle_; }
    void Close() {
        if (handle_) OutputClose(&handle_);
        handle_ = nullptr;
    }

  private:
    OutputHandle handle_ = nullptr;
    std::uint16_t openStatus_;
};

// Hands every piece of list, in order, to write (a callable taking the bytes and their length and
// returning false when they could not be written), then acknowledges the list. The list is
// acknowledged even after a failed write, so that the session can go on or be closed; the pieces
// after a failed one are not written. True when every piece was written.
template <typename Write>
bool SendAndComplete(OutputHandle *handle, const CommandList &list, Write &&write) {
    bool written = true;
    for (std::uint16_t i = 0; i < list.count && written; ++i)
        written = write(list.entries[i].bytes, static_cast<std::size_t>(list.entries[i].length));
    (void)OutputComplete(handle, 0);
    return written;
}

}  // namespace host
