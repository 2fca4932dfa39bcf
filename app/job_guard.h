// The job guard: one job at a time on each printer, every printer in parallel, and PWG and Apple
// raster documents spooled like the other formats. It stands in for two functions of the framework
// (job_guard.cpp says which and why); this header is what the rest of the application needs of it.
#pragma once

#include <string>

namespace bandoutapp {

// Empty when the guard is in place; otherwise why not, and the application must not start: the
// framework alone would print two jobs of one printer into each other.
std::string JobGuardProblem();

// Whether the executable's _papplJobCopyStateNoLock (job_state_reasons.cpp), which gives a held job
// its reason, stands in for the framework's.
bool JobStateReasonsReady();

}  // namespace bandoutapp
