// File names as the calibration module holds them.
#include "names.h"

#include <cstring>
#include <limits>

#include "win32_subset.h"

std::string_view NameInField(const char *field, std::size_t size) {
    const void *end = std::memchr(field, '\0', size);
    // A field of 16 characters without a NUL gives all 16. The view points into the field, so the
    // field must outlive it.
    return {field, end ? static_cast<std::size_t>(static_cast<const char *>(end) - field) : size};
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find_first_of("\\/:") != std::string_view::npos) return false;
    // A name is given to the system in UTF-16. Bytes that are no text in the ANSI code page would
    // become replacement characters, and then two different names would reach one file (and the
    // name handed back to the host would not be the file's): such a name names no file.
    return name.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
           MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), nullptr, 0) > 0;
}
