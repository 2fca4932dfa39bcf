#include "plane_format.h"

#include <algorithm>

namespace render {
namespace {

// A split pixel's ink codes: the dark pixel 0, 1 or 3 adds 0, 2 or 4 to the value and the light
// pixel 1 or 2 (the alternating halves of an odd value) adds 1, light 3 adds 2. Codes the split
// never makes (dark 2, a dark pixel without a light one) read as the nearest tone.
constexpr std::array<std::uint8_t, 16> MakeSplitValues() {
    constexpr std::uint8_t darkBase[4] = {0, 2, 3, 4};
    constexpr std::uint8_t lightPart[4] = {0, 1, 1, 2};
    std::array<std::uint8_t, 16> values{};
    for (int code = 0; code < 16; ++code) {
        const int value = darkBase[code >> 2] + lightPart[code & 3];
        values[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(value > 6 ? 6 : value);
    }
    return values;
}

constexpr auto kSplitValues = MakeSplitValues();
static_assert(kSplitValues[0x0] == 0 && kSplitValues[0x2] == 1 && kSplitValues[0x1] == 1 && kSplitValues[0x3] == 2 &&
              kSplitValues[0x6] == 3 && kSplitValues[0x5] == 3 && kSplitValues[0x7] == 4 && kSplitValues[0xE] == 5 &&
              kSplitValues[0xD] == 5 && kSplitValues[0xF] == 6);

constexpr int kPixelsPerTernaryByte = 5;
constexpr int kLargestTernaryByte = 242;

std::uint8_t PixelOf(std::span<const std::uint8_t> bytes, std::size_t pixel, int bitsPerPixel) {
    const std::size_t perByte = static_cast<std::size_t>(8 / bitsPerPixel);
    const std::size_t byte = pixel / perByte;
    if (byte >= bytes.size()) return 0;
    const int shift = 8 - bitsPerPixel * static_cast<int>(pixel % perByte + 1);
    return static_cast<std::uint8_t>((bytes[byte] >> shift) & ((1u << bitsPerPixel) - 1));
}

// A split plane travels as two 2-bit lines.
int BitsOfStreamPixel(const PlaneFormat &format) { return format.lightSplit ? 2 : format.bitsPerPixel; }

}  // namespace

PlaneFormat FormatOf(const modes::PlaneMode &mode) {
    PlaneFormat format{mode.bitsPerPixel, mode.ternaryPack, mode.lightSplit, (1 << mode.bitsPerPixel) - 1};
    if (mode.lightSplit) format.maxLevel = 6;
    else if (mode.ternaryPack) format.maxLevel = 2;
    return format;
}

JobFormats FormatsForJob(std::int16_t quality, std::int16_t media, std::int16_t extraLevels) {
    JobFormats formats{};
    for (int p = 0; p < modes::kColourPlanes; ++p)
        formats[static_cast<std::size_t>(p)] =
            FormatOf(modes::LookUpPlaneMode(modes::kModeTable.data(), quality, media, extraLevels, p));
    return formats;
}

std::string FormatName(const PlaneFormat &format) {
    std::string name = std::to_string(format.bitsPerPixel);
    if (format.ternaryPack) name += 't';
    if (format.lightSplit) name += 's';
    return name;
}

// One byte of 8 / Bits levels, first pixel in the top bits.
template <int Bits>
std::uint8_t PackedByte(const std::uint8_t *levels) {
    unsigned value = 0;
    for (int i = 0; i < 8 / Bits; ++i) value = value << Bits | levels[i];
    return static_cast<std::uint8_t>(value);
}

// The bytes whose pixels all lie within the levels, a byte at a time with the count of pixels
// fixed; returns how many bytes it packed and ORs them into any.
template <int Bits>
std::size_t PackWholeBytes(std::span<const std::uint8_t> levels, std::span<std::uint8_t> out, std::uint8_t &any) {
    constexpr std::size_t kPerByte = 8 / Bits;
    const std::size_t whole = std::min(out.size(), levels.size() / kPerByte);
    std::uint8_t inked = 0;
    for (std::size_t i = 0; i < whole; ++i) {
        out[i] = PackedByte<Bits>(levels.data() + kPerByte * i);
        inked |= out[i];
    }
    any |= inked;
    return whole;
}

bool PackLevels(std::span<const std::uint8_t> levels, int bitsPerPixel, std::span<std::uint8_t> out) {
    const int perByte = 8 / bitsPerPixel;
    std::uint8_t any = 0;
    std::size_t done = 0;
    if (bitsPerPixel == 1) done = PackWholeBytes<1>(levels, out, any);
    else if (bitsPerPixel == 2) done = PackWholeBytes<2>(levels, out, any);
    else if (bitsPerPixel == 4) done = PackWholeBytes<4>(levels, out, any);
    // The rest: a byte that the levels end in, and bytes past them.
    std::size_t pixel = done * static_cast<std::size_t>(perByte);
    for (std::uint8_t &byte : out.subspan(done)) {
        unsigned value = 0;
        for (int i = 0; i < perByte; ++i, ++pixel)
            value = value << bitsPerPixel | (pixel < levels.size() ? levels[pixel] : 0u);
        byte = static_cast<std::uint8_t>(value);
        any |= byte;
    }
    return any != 0;
}

void UnpackPlain(std::span<const std::uint8_t> bytes, int bitsPerPixel, std::span<std::uint8_t> levels) {
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = PixelOf(bytes, i, bitsPerPixel);
}

int UnpackTernary(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> levels) {
    int invalid = 0;
    for (std::size_t i = 0; i < levels.size(); i += kPixelsPerTernaryByte) {
        const std::size_t byte = i / kPixelsPerTernaryByte;
        unsigned value = byte < bytes.size() ? bytes[byte] : 0u;
        if (value > kLargestTernaryByte) {
            ++invalid;
            value = 0;
        }
        // The first pixel is the most significant base-3 digit.
        std::uint8_t digits[kPixelsPerTernaryByte];
        for (int d = kPixelsPerTernaryByte - 1; d >= 0; --d) {
            digits[d] = static_cast<std::uint8_t>(value % 3);
            value /= 3;
        }
        for (std::size_t d = 0; d < kPixelsPerTernaryByte && i + d < levels.size(); ++d) levels[i + d] = digits[d];
    }
    return invalid;
}

void MergeLightSplit(std::span<const std::uint8_t> dark, std::span<const std::uint8_t> light,
                     std::span<std::uint8_t> levels) {
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = kSplitValues[static_cast<std::size_t>(PixelOf(dark, i, 2) << 2 | PixelOf(light, i, 2))];
}

std::size_t PixelsOfStreamLine(std::size_t bytes, const PlaneFormat &format) {
    if (format.ternaryPack) return bytes * kPixelsPerTernaryByte;
    return bytes * static_cast<std::size_t>(8 / BitsOfStreamPixel(format));
}

std::size_t StreamLineBytes(int width, const PlaneFormat &format) {
    if (format.ternaryPack) return (static_cast<std::size_t>(width) + kPixelsPerTernaryByte - 1) / kPixelsPerTernaryByte;
    return LineBytes(width, BitsOfStreamPixel(format));
}

}  // namespace render
