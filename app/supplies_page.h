// The printer's supplies web page: the ink of each supply with its level, or "unknown" for a
// level the printer does not report, where the framework's page draws an empty bar.
#pragma once

#include <string>

namespace bandoutapp {

// Empty when the executable's page stands in for the framework's; otherwise why not.
std::string SuppliesPageProblem();

}  // namespace bandoutapp
