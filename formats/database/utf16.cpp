/*
 * Decodes UTF-8 one code point at a time and appends each as one UTF-16 unit or a surrogate pair.
 * The first malformed sequence ends the conversion, and wide then keeps the units converted before
 * it.
 */
#include "utf16.h"

#include <cstdint>

namespace tools {

bool Utf8ToUtf16(const std::string &text, std::u16string &wide) {
    wide.clear();
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::uint32_t code = 0;
        std::size_t length = 0;
        std::uint32_t least = 0;  // the smallest code of this length: anything below is an overlong form
        if (lead < 0x80) { code = lead; length = 1; }
        else if ((lead & 0xE0) == 0xC0) { code = lead & 0x1Fu; length = 2; least = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { code = lead & 0x0Fu; length = 3; least = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { code = lead & 0x07u; length = 4; least = 0x10000; }
        else return false;
        if (text.size() - at < length) return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3Fu);
        }
        // The bit arithmetic alone would take C0 80 as 0, so the value is held against the minimum
        // for its length.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
            // give DE00.
            code -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (code >> 10));
            wide += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<char16_t>(code);
        }
        at += length;
    }
    return true;
}

}  // namespace tools
