// How a host reports what went wrong: a step returns false and leaves a one-line message, which the
// host prints in its own way (the filter's ERROR: line, the application's job message, a program's
// standard error).
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Leaves message in error; false, so that a step can return it.
bool Fail(std::string &error, std::string message);

// A status of the output library as the messages give it: 0x and four hexadecimal digits.
std::string StatusText(std::uint16_t status);

}  // namespace host
