// Byte order of the table database: the file is little-endian throughout, and numbers are turned
// into host order only on a big-endian host. The host order travels as a value (the context's
// hostOrder, or a parameter) so that the big-endian path can be exercised on any machine.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

// The order of the host the numbers are converted for. Its value is the low part of a conversion
// code.
enum class HostOrder : std::uint8_t {
    Little = 1,
    Big = 2,
};

// The order of the machine the module was built for.
inline constexpr HostOrder kNativeHostOrder = std::endian::native == std::endian::big ? HostOrder::Big : HostOrder::Little;

// Data classes, combined with the host order into a conversion code.
inline constexpr std::uint8_t kOrderRecordWords = 0x10;  // words of section headers and records
inline constexpr std::uint8_t kOrderCurveEntries = 0x20; // entries of tone curves written into a section

constexpr std::uint8_t ConversionCode(HostOrder hostOrder, std::uint8_t dataClass) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(hostOrder) | dataClass);
}

// Reverses the bytes of each whole unit of width 2 or 4 in place; a trailing part of a unit is left
// alone, and any other width does nothing.
void SwapBytes(std::span<std::uint8_t> bytes, std::size_t width);

// Converts between file and host order: swaps exactly for the big-endian codes 0x12 and 0x22, and
// does nothing for every other code.
void ConvertOrder(std::uint8_t code, std::span<std::uint8_t> bytes, std::size_t width);

// A 32-bit or 16-bit word of the file at the given bytes, in host order.
[[nodiscard]] std::uint32_t FileWord32(const std::uint8_t *bytes, HostOrder hostOrder);
[[nodiscard]] std::uint16_t FileWord16(const std::uint8_t *bytes, HostOrder hostOrder);
