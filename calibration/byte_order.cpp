// Byte order of the table database.
#include "byte_order.h"

#include <algorithm>
#include <array>
#include <cstring>

void SwapBytes(std::span<std::uint8_t> bytes, std::size_t width) {
    if (width != 2 && width != 4) return;
    const std::size_t units = bytes.size() / width;
    for (std::size_t unit = 0; unit < units; ++unit) {
        std::uint8_t *first = bytes.data() + unit * width;
        std::reverse(first, first + width);
    }
}

void ConvertOrder(std::uint8_t code, std::span<std::uint8_t> bytes, std::size_t width) {
    if (code == ConversionCode(HostOrder::Big, kOrderRecordWords) ||
        code == ConversionCode(HostOrder::Big, kOrderCurveEntries)) {
        SwapBytes(bytes, width);
    }
}

// The bytes are copied into the word as they lie and then converted, as a host of that order would
// see them: a little-endian host (or a test forcing the big-endian path on one) reads them so.
std::uint32_t FileWord32(const std::uint8_t *bytes, HostOrder hostOrder) {
    std::array<std::uint8_t, 4> copy{};
    std::memcpy(copy.data(), bytes, copy.size());
    ConvertOrder(ConversionCode(hostOrder, kOrderRecordWords), copy, 4);
    std::uint32_t word;
    std::memcpy(&word, copy.data(), sizeof word);
    return word;
}

std::uint16_t FileWord16(const std::uint8_t *bytes, HostOrder hostOrder) {
    std::array<std::uint8_t, 2> copy{};
    std::memcpy(copy.data(), bytes, copy.size());
    ConvertOrder(ConversionCode(hostOrder, kOrderRecordWords), copy, 2);
    std::uint16_t word;
    std::memcpy(&word, copy.data(), sizeof word);
    return word;
}
