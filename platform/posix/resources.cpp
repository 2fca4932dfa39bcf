// Resources on systems other than Windows. A library carries a resource of type T and identifier
// N as an exported data symbol named T_N; the module handle is the one dlopen returned for it.
// A null handle names no library here (on Windows it names the program, which holds no tables).
#include <dlfcn.h>

#include <cstdio>

#include "win32_subset.h"

extern "C" HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!module || !name || !type || IS_INTRESOURCE(type)) return nullptr;
    char symbol[64];
    size_t length = 0;
    for (LPCWSTR c = type; *c; ++c) {
        // Type names are plain ASCII identifiers; anything else cannot be a symbol.
        if (*c > 0x7F || length + 1 >= sizeof symbol) return nullptr;
        symbol[length++] = static_cast<char>(*c);
    }
    int written = 0;
    if (IS_INTRESOURCE(name)) {
        written = std::snprintf(symbol + length, sizeof symbol - length, "_%u",
                                static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
    } else {
        symbol[length++] = '_';
        for (LPCWSTR c = name; *c; ++c) {
            if (*c > 0x7F || length + 1 >= sizeof symbol) return nullptr;
            symbol[length++] = static_cast<char>(*c);
        }
        symbol[length] = '\0';
    }
    if (written < 0 || static_cast<size_t>(written) >= sizeof symbol - length) return nullptr;
    return static_cast<HRSRC>(dlsym(module, symbol));
}

extern "C" HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

extern "C" LPVOID LockResource(HGLOBAL resource) { return resource; }
