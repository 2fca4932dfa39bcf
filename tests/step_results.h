// How the calibration tests compare and show what a step returns: a result equals an outcome only
// when it holds that outcome, and a failure only when it failed with that status; a failed
// expectation shows statuses by their numbers, as ZRCalibration returns them, and results as what
// they hold.
#pragma once

#include <ostream>
#include <type_traits>

#include "status.h"

inline void PrintTo(Status status, std::ostream *out) { *out << "status " << static_cast<int>(status); }
inline void PrintTo(Failed failed, std::ostream *out) { *out << "failure, status " << static_cast<int>(failed.status); }

template <typename Outcome>
bool operator==(const Result<Outcome> &result, std::type_identity_t<Outcome> outcome) {
    return result.Ok() && *result == outcome;
}

template <typename Outcome>
bool operator==(const Result<Outcome> &result, Failed failed) {
    return !result.Ok() && result.Failure() == failed.status;
}

template <typename Outcome>
bool operator==(const Result<Outcome> &result, const Result<Outcome> &other) {
    return result.Failure() == other.Failure() && (!result.Ok() || *result == *other);
}

template <typename Outcome>
void PrintTo(const Result<Outcome> &result, std::ostream *out) {
    if (!result.Ok()) {
        PrintTo(Failed{result.Failure()}, out);
    } else if constexpr (std::is_enum_v<Outcome>) {
        *out << "outcome " << static_cast<int>(*result);
    } else {
        *out << "outcome " << *result;
    }
}
