// The one rule for which CUPS and PWG rasters a host prints, whichever host reads them (the CUPS
// filter from its input, the printer application from PAPPL): the resolution, the page's size and
// the layout of its rows. RGB (sRGB, device RGB and Adobe RGB, all separated as sRGB) and grey at 8
// bits in chunky order are separated and halftoned; KCMY and CMYK at 1, 2 or 4 bits, banded or
// planar, are ink levels already. A header's line layout must match its colours and depth exactly.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "raster_page.h"

namespace host {

// A header field of an enumeration type as the number the stream holds. libcups copies the 32-bit
// values of a stream into those fields unchecked, and a value outside the enumeration's range may
// not be read as the enumeration.
template <typename Enumeration>
std::uint32_t NumberIn(const Enumeration &field) {
    static_assert(sizeof field == sizeof(std::uint32_t), "the header keeps the field as 32 bits");
    std::uint32_t number;
    std::memcpy(&number, &field, sizeof number);
    return number;
}

// The resolution, equal in both directions and one of kResolutions, into mode.resolution; false
// with a one-line message when the printer does not print at it.
[[nodiscard]] bool AcceptResolution(const cups_page_header2_t &header, PageMode &mode, std::string &error);

// The page's size, colour space, order and depth, and the bytes of a row they make, into mode;
// false with a one-line message when the printer cannot print them.
[[nodiscard]] bool AcceptLayout(const cups_page_header2_t &header, PageMode &mode, std::string &error);

}  // namespace host
