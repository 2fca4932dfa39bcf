// Reads the pages of image files into RGB pages: PNG (grey or colour, 8 or 16 bits, with or without
// alpha) and the PNM family (PBM, PGM, PPM and PAM, plain or raw; a file may hold several images,
// one page each). Alpha is laid over white paper.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "page_source.h"

namespace tools {

// Appends one page per image in the file. False with a one-line message when the file cannot be
// read, is not a supported image, or an image is larger than a page line can be.
[[nodiscard]] bool ReadImagePages(const std::string &path, std::vector<PageSource> &pages, std::string &error);

// The same for the bytes of a file; messages name it as name.
[[nodiscard]] bool ReadImageBytes(std::span<const std::uint8_t> file, const std::string &name,
                                  std::vector<PageSource> &pages, std::string &error);

}  // namespace tools
