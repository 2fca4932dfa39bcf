#include "library_module.h"

#include <dlfcn.h>

#include "bandout.h"

namespace host {

void *ModuleHolding(const void *function) {
    Dl_info info{};
    if (!dladdr(function, &info) || !info.dli_fname) return nullptr;
    // The library is loaded already: this only takes another reference to it.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

void *OutputLibraryModule() { return ModuleHolding(reinterpret_cast<const void *>(&OutputOpen)); }

}  // namespace host
