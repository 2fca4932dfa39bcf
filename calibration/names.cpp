// File names as the calibration module holds them.
#include "names.h"

#include <cstring>

std::string_view NameInField(const char *field, std::size_t size) {
    const void *end = std::memchr(field, '\0', size);
    // A field of 16 characters without a NUL gives all 16. The view points into the field, so the
    // field must outlive it.
    return {field, end ? static_cast<std::size_t>(static_cast<const char *>(end) - field) : size};
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("\\/:") == std::string_view::npos;
}
