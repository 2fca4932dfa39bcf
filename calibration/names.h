// File names as the calibration module holds them: narrow text in fixed fields, and the test that
// keeps every name it uses a plain name inside its directory.
#pragma once

#include <cstddef>
#include <string_view>

// The text of a fixed name field: up to its first NUL, or the whole field when it has none.
[[nodiscard]] std::string_view NameInField(const char *field, std::size_t size);

template <std::size_t Size>
[[nodiscard]] std::string_view NameInField(const char (&field)[Size]) {
    return NameInField(field, Size);
}

// True for a name that can only designate a file directly inside the directory it is joined to:
// not empty, not "." or "..", and without a backslash, slash or colon (a drive or a stream).
[[nodiscard]] bool IsPlainFileName(std::string_view name);
