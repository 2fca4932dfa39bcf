// The image readers of `bandout render` in process: a header may claim any size, but pixels are
// allocated only for a raster the file can hold, so that a few bytes cannot make the program take a
// gigabyte; rasters that just fit are still read.
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "image_input.h"

namespace {

// The largest single allocation made while watching.
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void Note(std::size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    std::size_t seen = largest.load();
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
}

}  // namespace

// The program's allocations pass through these, which take their blocks from malloc; GCC cannot
// see that the replaced operator new below is the one that paired with them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void *operator new(std::size_t size) {
    Note(size);
    if (void *block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }

namespace {

using Bytes = std::vector<std::uint8_t>;

using namespace std::string_literals;

Bytes Text(const std::string &text) { return {text.begin(), text.end()}; }

struct Outcome {
    bool read;
    std::string error;
    std::size_t pages;
    std::size_t largestAllocation;
};

Outcome Read(const Bytes &file) {
    std::vector<tools::PageSource> pages;
    std::string error;
    largest = 0;
    watching = true;
    const bool read = tools::ReadImageBytes(file, "image", pages, error);
    watching = false;
    return {read, error, pages.size(), largest.load()};
}

std::uint32_t Crc(const std::uint8_t *bytes, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutBigEndian(Bytes &bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A grey PNG of 2 x 2 pixels whose header then claims width x height (its CRC made to match).
Bytes PngClaiming(std::uint32_t width, std::uint32_t height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_GRAY;
    const std::uint8_t pixels[4] = {0, 80, 160, 240};
    png_alloc_size_t size = 1024;
    Bytes png(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, nullptr)) << image.message;
    png.resize(size);
    // Signature (8), IHDR length (4) and type (4), then width and height; the CRC covers the type
    // and the 13 bytes of data.
    PutBigEndian(png, 16, width);
    PutBigEndian(png, 20, height);
    PutBigEndian(png, 29, Crc(png.data() + 12, 17));
    return png;
}

constexpr std::size_t kSmallAllocation = 1 << 20;

TEST(ImageInput, HeadersClaimingMoreThanTheFileHoldsAreRefusedBeforeThePixels) {
    const struct {
        const char *what;
        Bytes file;
        const char *message;
    } cases[] = {
        {"plain PBM", Text("P1 30000 10000\n0101"), "raster data ends early"},
        {"plain PGM", Text("P2 30000 10000 255\n1 2 3"), "raster data ends early"},
        {"plain PPM", Text("P3 30000 10000 255\n1 2 3"), "raster data ends early"},
        {"raw PBM", Text("P4 32767 10000\n\x01\x02"), "raster data ends early"},
        {"raw PGM", Text("P5 30000 10000 255\nab"), "raster data ends early"},
        {"raw PPM, 16 bits", Text("P6 30000 10000 65535\nab"), "raster data ends early"},
        {"PAM", Text("P7\nWIDTH 30000\nHEIGHT 10000\nDEPTH 4\nMAXVAL 255\nENDHDR\nabcd"), "raster data ends early"},
        {"second image of a PNM file", Text("P5 1 1 255\nxP5 30000 10000 255\nab"), "raster data ends early"},
        {"PNG", PngClaiming(32767, 10000), "too short for an image of 32767 x 10000"},
    };
    for (const auto &c : cases) {
        const Outcome outcome = Read(c.file);
        EXPECT_FALSE(outcome.read) << c.what;
        EXPECT_NE(outcome.error.find(c.message), std::string::npos) << c.what << ": " << outcome.error;
        EXPECT_LT(outcome.largestAllocation, kSmallAllocation) << c.what;
    }
}

TEST(ImageInput, RastersThatJustFitAreRead) {
    const struct {
        const char *what;
        Bytes fits;
        Bytes oneByteShort;
    } cases[] = {
        {"plain PBM, digits without spaces", Text("P1 3 2\n101110"), Text("P1 3 2\n10111")},
        {"plain PGM, one space between samples", Text("P2 2 2 9\n1 2 3 4"), Text("P2 2 2 9\n1 2 34")},
        {"raw PBM, rows padded to whole bytes", Text("P4 9 2\n\xFF\x80\x01\x00"s), Text("P4 9 2\n\xFF\x80\x01")},
        {"raw PGM, 16 bits", Text("P5 2 1 65535\n\x01\x02\x03\x04"), Text("P5 2 1 65535\n\x01\x02\x03")},
        {"PAM", Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\nabc"),
         Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\nab")},
    };
    for (const auto &c : cases) {
        const Outcome fits = Read(c.fits);
        EXPECT_TRUE(fits.read) << c.what << ": " << fits.error;
        EXPECT_EQ(fits.pages, 1u) << c.what;
        EXPECT_FALSE(Read(c.oneByteShort).read) << c.what;
    }
    // A PNG whose header tells its true size is read.
    EXPECT_TRUE(Read(PngClaiming(2, 2)).read);
}

}  // namespace
