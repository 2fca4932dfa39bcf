// The application's readers of PNG and JPEG documents: the whole image decoded to 8-bit grey or
// RGB before anything is printed, so that a damaged file fails its job with a reason and a message
// the client can read, rather than printing part of a picture.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bandoutapp {

struct DecodedImage {
    int width = 0, height = 0;
    int channels = 0;  // 1 grey, 3 RGB
    int ppi = 0;       // the resolution the file gives; 0 when it gives none (or a non-square one)
    std::vector<std::uint8_t> pixels;  // rows from the top, channels bytes a pixel
};

// The largest image a job may decode (PAPPL's system limits).
struct ImageLimits {
    int width = 0, height = 0;
    std::size_t bytes = 0;
};

// A reader's verdict: on failure the job's reason (document-format-error for a damaged file,
// document-unprintable-error for one that is sound but cannot be printed) and a message.
struct ReadResult {
    bool ok = false;
    pappl_jreason_t reason = PAPPL_JREASON_NONE;
    std::string message;
};

ReadResult ReadPngImage(const char *filename, const ImageLimits &limits, DecodedImage &image);
ReadResult ReadJpegImage(const char *filename, const ImageLimits &limits, DecodedImage &image);

}  // namespace bandoutapp
