/*
 * Encodes pictures as PNG in memory or puts a short PGM header before raw levels, then passes the
 * bytes to the output file code. A failing step returns false with the error text filled in.
 */
#include "png_output.h"

#include <png.h>

#include <vector>

#include "output_file.h"

namespace tools {

bool WritePng(const std::string &path, int width, int height, int channels, std::span<const std::uint8_t> pixels,
              std::string &error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    // Any channel count other than 3 is treated as grey.
    image.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    // Halftoned pictures barely compress; the fast setting costs little in size and much less time.
    image.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t size = 0;
    // The first call only measures.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        error = path + ": cannot encode PNG (" + image.message + ")";
        return false;
    }
    std::vector<std::uint8_t> encoded(size);
    // The second call writes into the buffer sized by the first and sets size to the bytes really
    // used, hence the resize below.
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr)) {
        error = path + ": cannot encode PNG (" + image.message + ")";
        return false;
    }
    encoded.resize(size);
    return WriteWholeFile(path, encoded, error);
}

// The chain stops at the first failure, so Commit is reached after both writes succeeded. Levels
// take one byte each.
bool WriteLevelDump(const std::string &path, int width, int height, int maxLevel, std::span<const std::uint8_t> levels,
                    std::string &error) {
    const std::string header =
        "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n" + std::to_string(maxLevel) + "\n";
    OutputFile file;
    return file.Open(path, error) &&
           file.Write(std::span(reinterpret_cast<const std::uint8_t *>(header.data()), header.size()), error) &&
           file.Write(levels, error) && file.Commit(error);
}

}  // namespace tools
