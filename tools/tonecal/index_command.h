// tonecal index: the index files of a target directory and the records in them.
#pragma once

#include <string>

namespace tools {

int RunIndex(const std::string &directory);

}  // namespace tools
