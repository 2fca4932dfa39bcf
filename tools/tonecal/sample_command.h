// tonecal sample: writes the sample table database into a directory.
#pragma once

#include <string>

namespace tools {

int RunSample(const std::string &directory);

}  // namespace tools
