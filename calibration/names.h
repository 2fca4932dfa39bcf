// File names as the calibration module holds them: narrow text in fixed fields, and the test that
// keeps every name it uses a plain name inside its directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

// The text of a fixed name field: up to its first NUL, or the whole field when it has none.
[[nodiscard]] std::string_view NameInField(const char *field, std::size_t size);

template <std::size_t Size>
[[nodiscard]] std::string_view NameInField(const char (&field)[Size]) {
    return NameInField(field, Size);
}

// True for a name that can only designate a file directly inside the directory it is joined to:
// not empty, not "." or "..", without a backslash, slash or colon (a drive or a stream), and text
// in the ANSI code page (UTF-8 on systems other than Windows), so that it names exactly one file.
[[nodiscard]] bool IsPlainFileName(std::string_view name);

// A file name as the calls that name a file take it: text that carries its length, or a fixed name
// field read up to its first NUL or its end. A bare character pointer does not compile: its length
// could only be found by looking for a NUL, which runs past a field that a 16-character name fills.
class FileName {
public:
    FileName(std::string_view text) : text_(text) {}
    FileName(const std::string &text) : text_(text) {}
    template <std::size_t Size>
    FileName(const char (&field)[Size]) : text_(NameInField(field, Size)) {}
    template <class Pointer>
        requires std::is_pointer_v<std::remove_cvref_t<Pointer>>
    FileName(Pointer &&) = delete;

    [[nodiscard]] std::string_view Text() const { return text_; }

private:
    std::string_view text_;
};
