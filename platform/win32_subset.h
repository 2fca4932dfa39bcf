// The one door through which both libraries reach the operating system: the small part of the
// Win32 API that they use. On Windows this is the real API; elsewhere the project implements the
// same functions itself (platform/posix), with the behaviour the libraries rely on.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#define PLATFORM_WIDE(text) L##text
using PlatformChar = wchar_t;

#else

#include <cstddef>
#include <cstdint>

using BYTE = unsigned char;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using UINT = unsigned int;
using LONG = std::int32_t;
using SIZE_T = std::size_t;
using ULONG_PTR = std::uintptr_t;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR *;
using LPWSTR = WCHAR *;
using LPCSTR = const char *;
using LPVOID = void *;
using LPCVOID = const void *;
using HANDLE = void *;
using HGLOBAL = void *;
using HMODULE = void *;
using HRSRC = struct PlatformResource *;

#define PLATFORM_WIDE(text) u##text
using PlatformChar = char16_t;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;

// A resource name that is an integer identifier rather than a string.
inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id)); }
inline bool IS_INTRESOURCE(LPCWSTR name) { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }

extern "C" {
// Heap: fixed blocks; GMEM_ZEROINIT is the only flag honoured.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL block);

// Resources: a resource of type T with identifier N is the data symbol T_N exported by the module,
// looked up with dlsym on the handle that dlopen gave for it.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
}

#endif
