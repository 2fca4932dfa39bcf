// An output handle owned by the host (opened when made, closed however the host's code ends), and a
// handed-back command list sent piece by piece and then acknowledged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "bandout.h"

namespace host {

class OpenHandle {
  public:
    OpenHandle() : openStatus_(OutputOpen(&handle_)) {}
    ~OpenHandle() { Close(); }
    OpenHandle(const OpenHandle &) = delete;
    OpenHandle &operator=(const OpenHandle &) = delete;
    OpenHandle(OpenHandle &&other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), openStatus_(other.openStatus_) {}
    OpenHandle &operator=(OpenHandle &&other) noexcept {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, nullptr);
            openStatus_ = other.openStatus_;
        }
        return *this;
    }

    // OutputOpen's status; the handle is usable only when it is kOutputSessionCreated.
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
