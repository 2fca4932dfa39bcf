#include "image_readers.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace bandoutapp {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

ReadResult Read() { return {true, PAPPL_JREASON_NONE, ""}; }

ReadResult Damaged(const std::string &message) { return {false, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, message}; }

ReadResult Unprintable(const std::string &message) { return {false, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, message}; }

ReadResult CannotOpen(const std::string &kind) {
    return {false, PAPPL_JREASON_ABORTED_BY_SYSTEM, "the " + kind + " document cannot be opened: " + std::strerror(errno)};
}

ReadResult CheckSize(const std::string &kind, long long width, long long height, int channels, const ImageLimits &limits) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width < 1 || height < 1) return Damaged("the " + kind + " document is damaged: an image of " + size + " pixels");
    if (width > limits.width || height > limits.height ||
        static_cast<unsigned long long>(width * height * channels) > limits.bytes)
        return Unprintable("the " + kind + " image of " + size + " pixels is larger than the printer takes (" +
                           std::to_string(limits.width) + " x " + std::to_string(limits.height) + " pixels, " +
                           std::to_string(limits.bytes >> 20) + " MB)");
    return Read();
}

std::uint32_t BigEndian32(const std::uint8_t *bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// The resolution of a PNG's pHYs chunk, which comes before the image data; 0 when it has none.
int PngPpi(std::FILE *file) {
    std::uint8_t chunk[9];
    if (std::fseek(file, 8, SEEK_SET) != 0) return 0;
    while (std::fread(chunk, 1, 8, file) == 8) {
        const std::uint32_t length = BigEndian32(chunk);
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0) break;
        if (std::memcmp(chunk + 4, "pHYs", 4) == 0) {
            // Pixels per metre across and down, then the unit: 1 for the metre, 0 for an aspect ratio alone.
            if (length != 9 || std::fread(chunk, 1, 9, file) != 9 || chunk[8] != 1) return 0;
            const std::uint32_t across = BigEndian32(chunk), down = BigEndian32(chunk + 4);
            return across == down ? static_cast<int>(std::lround(across * 0.0254)) : 0;
        }
        if (std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR) != 0) break;  // the data and the CRC
    }
    return 0;
}

// libjpeg ends a fatal error in error_exit, which must not return: it jumps back into the stage
// that called the library. Warnings that mean picture data was lost count as damage; libjpeg
// decodes on past them, filling what is missing with grey, which is not worth printing.
struct JpegErrors {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf fatal;
    bool damaged = false;
    char message[JMSG_LENGTH_MAX] = "";
};

JpegErrors &ErrorsOf(j_common_ptr info) { return *reinterpret_cast<JpegErrors *>(info->err); }

[[noreturn]] void JpegFatal(j_common_ptr info) {
    (*info->err->format_message)(info, ErrorsOf(info).message);
    std::longjmp(ErrorsOf(info).fatal, 1);
}

void JpegMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    ++info->err->num_warnings;
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        if (!ErrorsOf(info).damaged) (*info->err->format_message)(info, ErrorsOf(info).message);
        ErrorsOf(info).damaged = true;
        break;
    default:  // stray bytes between segments, unknown revisions or colour transforms: the picture is whole
        break;
    }
}

// The stages that call libjpeg. Each catches the library's fatal errors itself and holds nothing
// that the jump back would have to destroy.
bool JpegReadHeader(jpeg_decompress_struct &info, JpegErrors &errors, std::FILE *file) {
    if (setjmp(errors.fatal)) return false;
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    return true;
}

bool JpegDecode(jpeg_decompress_struct &info, JpegErrors &errors, std::uint8_t *pixels, std::size_t stride) {
    if (setjmp(errors.fatal)) return false;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + info.output_scanline * stride;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            std::snprintf(errors.message, sizeof errors.message, "the data ends before line %u", info.output_scanline + 1);
            return false;
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

ReadResult ReadPngImage(const char *filename, const ImageLimits &limits, DecodedImage &out) {
    File file(std::fopen(filename, "rb"), std::fclose);
    if (!file) return CannotOpen("PNG");
    const int ppi = PngPpi(file.get());
    std::rewind(file.get());
    // libpng's simplified reader catches its own errors and does every conversion to 8-bit grey or RGB.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::unique_ptr<png_image, void (*)(png_imagep)> release(&image, png_image_free);
    if (!png_image_begin_read_from_stdio(&image, file.get()))
        return Damaged(std::string("the PNG document cannot be read: ") + image.message);
    // 16-bit samples with no gamma given are sRGB, as 8-bit ones are (libpng would take them as linear).
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    const int channels = image.format & PNG_FORMAT_FLAG_COLOR ? 3 : 1;
    if (ReadResult size = CheckSize("PNG", image.width, image.height, channels, limits); !size.ok) return size;
    image.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    const png_color paper{255, 255, 255};  // transparency is laid over white paper
    if (!png_image_finish_read(&image, &paper, out.pixels.data(), 0, nullptr))
        return Damaged(std::string("the PNG document is damaged: ") + image.message);
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.channels = channels;
    out.ppi = ppi;
    return Read();
}

ReadResult ReadJpegImage(const char *filename, const ImageLimits &limits, DecodedImage &out) {
    File file(std::fopen(filename, "rb"), std::fclose);
    if (!file) return CannotOpen("JPEG");
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFatal;
    errors.manager.emit_message = JpegMessage;
    std::unique_ptr<jpeg_decompress_struct, void (*)(jpeg_decompress_struct *)> release(&info, jpeg_destroy_decompress);
    if (!JpegReadHeader(info, errors, file.get()))
        return Damaged(std::string("the JPEG document cannot be read: ") + errors.message);
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        return Unprintable("the JPEG document is a CMYK image; the printer takes grey and RGB images");
    default:
        info.out_color_space = JCS_RGB;
        break;
    }
    const int channels = info.out_color_space == JCS_RGB ? 3 : 1;
    if (ReadResult size = CheckSize("JPEG", info.image_width, info.image_height, channels, limits); !size.ok) return size;
    const std::size_t stride = std::size_t{info.image_width} * static_cast<std::size_t>(channels);
    out.pixels.resize(stride * info.image_height);
    if (!JpegDecode(info, errors, out.pixels.data(), stride) || errors.damaged)
        return Damaged(std::string("the JPEG document is damaged: ") + errors.message);
    out.width = static_cast<int>(info.image_width);
    out.height = static_cast<int>(info.image_height);
    out.channels = channels;
    // Dots per inch (1) or per centimetre (2); 0 gives the aspect ratio alone.
    out.ppi = info.X_density != info.Y_density ? 0
              : info.density_unit == 1     ? info.X_density
              : info.density_unit == 2     ? static_cast<int>(std::lround(info.X_density * 2.54))
                                           : 0;
    return Read();
}

}  // namespace bandoutapp
