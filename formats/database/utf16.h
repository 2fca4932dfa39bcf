// The UTF-16 form of a UTF-8 path, as the calibration library takes its directories.
#pragma once

#include <string>

namespace tools {

// False when text is not valid UTF-8.
[[nodiscard]] bool Utf8ToUtf16(const std::string &text, std::u16string &wide);

}  // namespace tools
