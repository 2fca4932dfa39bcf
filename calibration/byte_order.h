// Byte order of the table database: the file is little-endian throughout, and numbers are turned
// into host order only on a big-endian host. The host order travels as a value (the context's
// hostOrder, or a parameter) so that the big-endian path can be exercised on any machine.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

// The values of the context's hostOrder.
inline constexpr std::uint8_t kHostLittleEndian = 1;
inline constexpr std::uint8_t kHostBigEndian = 2;

// The order of the machine the module was built for.
inline constexpr std::uint8_t kNativeHostOrder =
    std::endian::native == std::endian::big ? kHostBigEndian : kHostLittleEndian;

// Data classes, combined with the host order into a conversion code.
inline constexpr std::uint8_t kOrderRecordWords = 0x10;  // words of section headers and records
inline constexpr std::uint8_t kOrderCurveEntries = 0x20; // entries of tone curves written into a section

constexpr std::uint8_t ConversionCode(std::uint8_t hostOrder, std::uint8_t dataClass) {
    return static_cast<std::uint8_t>(hostOrder | dataClass);
}

// Reverses the bytes of each whole unit of width 2 or 4 in place; a trailing part of a unit is left
// alone, and any other width does nothing.
void SwapBytes(std::span<std::uint8_t> bytes, std::size_t width);

// Converts between file and host order: swaps exactly for the big-endian codes 0x12 and 0x22, and
// does nothing for every other code.
void ConvertOrder(std::uint8_t code, std::span<std::uint8_t> bytes, std::size_t width);

// A 32-bit or 16-bit word of the file at the given bytes, in host order.
[[nodiscard]] std::uint32_t FileWord32(const std::uint8_t *bytes, std::uint8_t hostOrder);
[[nodiscard]] std::uint16_t FileWord16(const std::uint8_t *bytes, std::uint8_t hostOrder);
