/*
 * Stores a failed step's message for its caller and formats 16-bit statuses, so 26 becomes 0x001A.
 */
#include "failure.h"

#include <cstdio>
#include <utility>

namespace host {

bool Fail(std::string &error, std::string message) {
    error = std::move(message);
    return false;
}

std::string StatusText(std::uint16_t status) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", status);
    return text;
}

}  // namespace host
