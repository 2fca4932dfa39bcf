// The statuses of the calibration module and the results of its steps. A Status is kOk or a
// failure, with the values ZRCalibration returns; what a step found (a file that cannot be opened,
// a malformed index, a recorded copy) is never a Status but the outcome that a Result carries, so
// that a caller cannot take the one for the other.
#pragma once

#include <cstdint>

#include "tonecal.h"

enum class Status : std::int16_t {
    kOk = kCalibrationOk,
    kNotAllowed = kCalibrationNotAllowed,
    kOutOfMemory = kCalibrationNoMemory,
    kFileFailed = kCalibrationFileFailed,
};
using enum Status;

// The failure a step ends with, as a Result takes it: return Failed{kOutOfMemory}. Never kOk.
struct Failed {
    Status status;
};

// What a step found, or the failure that stopped it, never both. The outcome is read only when
// Ok() is true; Failure() is kOk exactly then.
template <typename Outcome>
class [[nodiscard]] Result {
  public:
    constexpr Result(Outcome outcome) : outcome_(outcome) {}
    constexpr Result(Failed failed) : failure_(failed.status) {}

    [[nodiscard]] constexpr bool Ok() const { return failure_ == kOk; }
    [[nodiscard]] constexpr Status Failure() const { return failure_; }
    [[nodiscard]] constexpr const Outcome &operator*() const { return outcome_; }
    [[nodiscard]] constexpr const Outcome *operator->() const { return &outcome_; }

  private:
    Outcome outcome_{};
    Status failure_ = kOk;
};
