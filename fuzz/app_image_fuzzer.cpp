// Arbitrary bytes as a PNG or JPEG document of the printer application, through its readers
// (app/image_readers.h) with the image limits of PAPPL's defaults. Each input goes to both readers,
// from a memory file named by /proc/self/fd as a job's spooled file is named: a file is refused
// with a job reason for a document and a message, or decoded whole into grey or RGB pixels of the
// size it states, within the limits; no file is both.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "expect.h"
#include "image_readers.h"

namespace {

using bandoutapp::DecodedImage;
using bandoutapp::ImageLimits;
using bandoutapp::ReadResult;

// PAPPL's default limits are 16384 x 16384 pixels and a tenth of the data limit, at most 1 GB;
// the bytes are held to 64 MB here so that an image the readers take decodes in a few milliseconds
// under the sanitizers, while a header may still claim any size.
constexpr ImageLimits kLimits{16384, 16384, std::size_t{64} << 20};

// The memory file every input is written to, made once.
const std::string &InputFile(int &descriptor) {
    static int fd = memfd_create("document", MFD_CLOEXEC);
    static const std::string name = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0) std::abort();
    descriptor = fd;
    return name;
}

void ExpectVerdict(const ReadResult &result, const DecodedImage &image, const char *kind) {
    if (!result.ok) {
        Expect(result.reason == PAPPL_JREASON_DOCUMENT_FORMAT_ERROR || result.reason == PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
        Expect(result.message.rfind(std::string("the ") + kind + " ", 0) == 0);
        return;
    }
    Expect(result.reason == PAPPL_JREASON_NONE && result.message.empty());
    Expect(image.channels == 1 || image.channels == 3);
    Expect(image.width >= 1 && image.width <= kLimits.width && image.height >= 1 && image.height <= kLimits.height);
    const std::size_t bytes = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                              static_cast<std::size_t>(image.channels);
    Expect(bytes <= kLimits.bytes && image.pixels.size() == bytes);
    Expect(image.ppi >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    int fd = -1;
    const std::string &name = InputFile(fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    DecodedImage png, jpeg;
    const ReadResult pngResult = bandoutapp::ReadPngImage(name.c_str(), kLimits, png);
    const ReadResult jpegResult = bandoutapp::ReadJpegImage(name.c_str(), kLimits, jpeg);
    ExpectVerdict(pngResult, png, "PNG");
    ExpectVerdict(jpegResult, jpeg, "JPEG");
    Expect(!(pngResult.ok && jpegResult.ok));
    return 0;
}
