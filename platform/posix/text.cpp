// Text on systems other than Windows: the ANSI code page is UTF-8, wide strings are UTF-16.
#include <cstdint>

#include "win32_subset.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[0..left); gives the code point and the bytes it took, or
// nothing (0 bytes) when the sequence is malformed, overlong, a surrogate or beyond U+10FFFF.
struct Decoded {
    char32_t code;
    int bytes;
};

Decoded DecodeOne(const unsigned char *text, int left) {
    const unsigned char lead = text[0];
    if (lead < 0x80) return {lead, 1};
    int length;
    char32_t code;
    char32_t smallest;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
        return {0, 0};
    }
    if (length > left) return {0, 0};
    for (int i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return {0, 0};
        code = code << 6 | (text[i] & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
    return {code, length};
}

}  // namespace

extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int wideCount) {
    if ((codePage != CP_ACP && codePage != CP_UTF8) || !text || bytes == 0 || bytes < -1 || wideCount < 0) return 0;
    if (wideCount > 0 && !wide) return 0;
    // -1: the text runs to its NUL, which is converted too.
    int length = bytes;
    if (length == -1) {
        length = 0;
        while (text[length]) ++length;
        ++length;
    }
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    int produced = 0;
    auto put = [&](char16_t unit) {
        if (wideCount > 0) {
            if (produced >= wideCount) return false;
            wide[produced] = unit;
        }
        ++produced;
        return true;
    };
    for (int at = 0; at < length;) {
        const Decoded decoded = DecodeOne(in + at, length - at);
        bool fits;
        if (decoded.bytes == 0) {
            if (flags & MB_ERR_INVALID_CHARS) return 0;
            fits = put(kReplacement);
            at += 1;
        } else if (decoded.code >= 0x10000) {
            const char32_t offset = decoded.code - 0x10000;
            fits = put(static_cast<char16_t>(0xD800 + (offset >> 10))) &&
                   put(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
            at += decoded.bytes;
        } else {
            fits = put(static_cast<char16_t>(decoded.code));
            at += decoded.bytes;
        }
        // Too small an output is a failure, as on Windows, not a truncation.
        if (!fits) return 0;
    }
    return produced;
}

std::size_t WideLength(LPCWSTR text) {
    std::size_t length = 0;
    while (text[length]) ++length;
    return length;
}

LPWSTR WideCopy(LPWSTR target, LPCWSTR source) {
    std::size_t i = 0;
    do {
        target[i] = source[i];
    } while (source[i++]);
    return target;
}

LPWSTR WideAppend(LPWSTR target, LPCWSTR source) {
    WideCopy(target + WideLength(target), source);
    return target;
}
