// The module handle of a loaded library, found from the address of one of its functions, as a
// driver host passes it in JobParameters so the library can find its own built-in tables.
#pragma once

namespace host {

// The handle of the library that holds function; null when it cannot be found.
void *ModuleHolding(const void *function);

// The handle of the output library this program has loaded.
void *OutputLibraryModule();

}  // namespace host
