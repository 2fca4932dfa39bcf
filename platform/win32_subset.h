// The one door through which both libraries reach the operating system: the small part of the
// Win32 API that they use. On Windows this is the real API; elsewhere the project implements the
// same functions itself (platform/posix), with the behaviour the libraries rely on.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>

#define PLATFORM_WIDE(text) L##text
using PlatformChar = wchar_t;

// The heap and file calls pass through the platform layer (platform/windows), which forwards them
// to the system and adds what the platform layer gives on every system: live counts of blocks and
// file handles, and the test hooks that make a chosen call fail. Resource and text calls go
// straight to the system.
extern "C" {
HGLOBAL PlatformGlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL PlatformGlobalFree(HGLOBAL block);
HANDLE PlatformCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                           DWORD creation, DWORD flags, HANDLE templateFile);
BOOL PlatformReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
BOOL PlatformWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
DWORD PlatformSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD PlatformGetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL PlatformCloseHandle(HANDLE object);
BOOL PlatformDeleteFileW(LPCWSTR path);
}

#ifndef PLATFORM_CALLS_SYSTEM_DIRECTLY
#define GlobalAlloc PlatformGlobalAlloc
#define GlobalFree PlatformGlobalFree
#define CreateFileW PlatformCreateFileW
#define ReadFile PlatformReadFile
#define WriteFile PlatformWriteFile
#define SetFilePointer PlatformSetFilePointer
#define GetFileSize PlatformGetFileSize
#define CloseHandle PlatformCloseHandle
#define DeleteFileW PlatformDeleteFileW
#endif

// Wide strings as the runtime library handles them; the same names exist on every system.
inline std::size_t WideLength(LPCWSTR text) { return std::wcslen(text); }
inline LPWSTR WideCopy(LPWSTR target, LPCWSTR source) { return std::wcscpy(target, source); }
inline LPWSTR WideAppend(LPWSTR target, LPCWSTR source) { return std::wcscat(target, source); }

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

// Files.
using LPDWORD = DWORD *;
using PLONG = LONG *;
using LPSECURITY_ATTRIBUTES = struct PlatformSecurityAttributes *;
using LPOVERLAPPED = struct PlatformOverlapped *;

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Text: the ANSI code page is UTF-8 here.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008u;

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

// Files: a path is UTF-16 and may use backslashes, which become '/'; sharing modes are accepted
// and not enforced; directories are not files. Creation: CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE templateFile);
// A read that reaches the end of the file succeeds with fewer bytes, as on Windows.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
// Only FILE_BEGIN is supported, the one method the libraries use.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL CloseHandle(HANDLE object);
BOOL DeleteFileW(LPCWSTR path);

// CP_ACP and CP_UTF8 both decode UTF-8; a malformed sequence becomes U+FFFD, one per byte, or with
// MB_ERR_INVALID_CHARS fails the whole conversion.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int wideCount);
}

// Wide strings: the runtime's wcslen, wcscpy and wcscat, for the UTF-16 strings of this system.
std::size_t WideLength(LPCWSTR text);
LPWSTR WideCopy(LPWSTR target, LPCWSTR source);
LPWSTR WideAppend(LPWSTR target, LPCWSTR source);

#endif
