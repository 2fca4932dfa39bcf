// A file handle with exactly one owner: closed when the owner is closed or goes away, moved but
// never copied, so that every handle the module opens is closed on every path. A closed owner holds
// INVALID_HANDLE_VALUE, never a handle that the system may since have given to another file.
#pragma once

#include <utility>

#include "win32_subset.h"

class OwnedFile {
  public:
    OwnedFile() = default;
    // Takes over a handle that an open or create returned; one that failed leaves the owner closed.
    explicit OwnedFile(HANDLE handle) : handle_(IsOpenHandle(handle) ? handle : INVALID_HANDLE_VALUE) {}
    OwnedFile(const OwnedFile &) = delete;
    OwnedFile &operator=(const OwnedFile &) = delete;
    OwnedFile(OwnedFile &&other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    OwnedFile &operator=(OwnedFile &&other) noexcept {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    ~OwnedFile() { Close(); }

    void Close() {
        if (IsOpenHandle(handle_)) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    HANDLE Handle() const { return handle_; }
    explicit operator bool() const { return IsOpenHandle(handle_); }

  private:
    static bool IsOpenHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
};
