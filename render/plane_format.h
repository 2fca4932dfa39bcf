// How a host lays the halftone levels of a plane into line bytes for each plane format of the mode
// table, and how a reader of the stream turns the bytes of a plane back into those levels: ternary
// bytes into five pixels, a dark and a light line back into the 4-bit value they were split from.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "mode_tables.h"

namespace render {

struct PlaneFormat {
    int bitsPerPixel = 1;
    bool ternaryPack = false;
    bool lightSplit = false;
    // The highest level the host renders: 1 for 1 bit, 3 for 2 bits, 2 for ternary-packed 2 bits
    // (a pixel of 3 would blank its whole group of five), 6 for the light split (7 has the same
    // ink codes as 6, so 6 is the last level that can be told apart on paper).
    int maxLevel = 1;
};

using JobFormats = std::array<PlaneFormat, modes::kColourPlanes>;  // K, Y, M, C

inline constexpr char kPlaneLetters[] = "KYMCymc";

PlaneFormat FormatOf(const modes::PlaneMode &mode);

// The formats of K, Y, M and C for a job, read from the library's own mode table.
JobFormats FormatsForJob(std::int16_t quality, std::int16_t media, std::int16_t extraLevels);

// "1", "2", "2t" or "4s".
std::string FormatName(const PlaneFormat &format);

// Bytes of a host line of width pixels at the given depth.
constexpr std::size_t LineBytes(int width, int bitsPerPixel) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 7) / 8;
}

// Packs one level per pixel into bytes, first pixel in the top bits; out must hold LineBytes. True
// when any level is not 0.
bool PackLevels(std::span<const std::uint8_t> levels, int bitsPerPixel, std::span<std::uint8_t> out);

// Reading a decoded stream line back into levels; bytes missing at the end of the line (the stream
// does not send trailing zeros) read as 0, bytes beyond levels.size() pixels are ignored.
void UnpackPlain(std::span<const std::uint8_t> bytes, int bitsPerPixel, std::span<std::uint8_t> levels);

// Ternary bytes carry five pixels each as a base-3 number; returns the count of bytes above 242,
// which no packing makes and which are read as five blank pixels.
int UnpackTernary(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> levels);

// The dark and light 2-bit lines of a split plane back into the 4-bit values 0 to 6.
void MergeLightSplit(std::span<const std::uint8_t> dark, std::span<const std::uint8_t> light,
                     std::span<std::uint8_t> levels);

// Pixels a stream line of the given byte count covers in the plane format as it is sent.
std::size_t PixelsOfStreamLine(std::size_t bytes, const PlaneFormat &format);

// Bytes of a stream line of width pixels in the plane format as it is sent: the most a host line of
// that width can become (the stream drops trailing zero bytes, never adds any).
std::size_t StreamLineBytes(int width, const PlaneFormat &format);

}  // namespace render
