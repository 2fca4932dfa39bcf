// The few things the tests do differently on Windows and elsewhere: where the built-in tables of a
// test program are found, which loaded module holds no tables, and how a path becomes the wide
// string the libraries take.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "win32_subset.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace testing_support {

using WideString = std::basic_string<WCHAR>;

#ifdef _WIN32

// A path as the libraries receive a directory: UTF-16, with the system's separators.
inline WideString WidePath(const std::filesystem::path &path) { return path.wstring(); }

// The test program links the tables' resources in, as the library does; its own handle finds them.
inline void *ProgramModule() { return GetModuleHandleW(nullptr); }

// Handles under which no tables are found: a system library that every program has loaded. (No
// handle at all names the program itself here, which holds the tables.)
inline std::vector<void *> ModulesWithoutTables() { return {GetModuleHandleW(L"kernel32.dll")}; }

// A library loaded by its path as a host loads it, and one of its exports; null when missing.
inline void *LoadLibraryAt(const std::filesystem::path &path) { return LoadLibraryW(path.wstring().c_str()); }
inline void *ExportOf(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

#else

inline WideString WidePath(const std::filesystem::path &path) { return path.u16string(); }

// The test program exports the tables' symbols, as the library does; dlopen of no file gives it.
inline void *ProgramModule() {
    static void *module = dlopen(nullptr, RTLD_NOW);
    return module;
}

// Handles under which no tables are found: a system library that every program has loaded (the
// extra reference is never dropped), and no handle at all.
inline std::vector<void *> ModulesWithoutTables() {
    static void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return {libc, nullptr};
}

// A library loaded by its path as a host loads it, and one of its exports; null when missing.
inline void *LoadLibraryAt(const std::filesystem::path &path) { return dlopen(path.c_str(), RTLD_NOW); }
inline void *ExportOf(void *library, const char *name) { return dlsym(library, name); }

#endif

}  // namespace testing_support
