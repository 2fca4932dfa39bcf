// Byte order: the unconditional swap, the conversion that swaps only for the big-endian codes, and
// file words read in either host order.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "byte_order.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteOrder, SwapBytesReversesWholeUnits) {
    struct Case {
        Bytes in;
        std::size_t width;
        Bytes out;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, 2, {2, 1, 4, 3, 6, 5, 8, 7}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 4, {4, 3, 2, 1, 8, 7, 6, 5}},
        // A part of a unit at the end stays as it is.
        {{1, 2, 3, 4, 5}, 2, {2, 1, 4, 3, 5}},
        {{1, 2, 3, 4, 5, 6, 7}, 4, {4, 3, 2, 1, 5, 6, 7}},
        {{1, 2, 3}, 4, {1, 2, 3}},
        {{1}, 2, {1}},
        {{}, 4, {}},
        // Only widths 2 and 4 swap.
        {{1, 2, 3, 4, 5, 6, 7, 8}, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 3, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto &c : cases) {
        Bytes bytes = c.in;
        SwapBytes(bytes, c.width);
        EXPECT_EQ(bytes, c.out) << "width " << c.width << ", " << c.in.size() << " bytes";
    }
}

TEST(ByteOrder, ConvertOrderSwapsOnlyForTheBigEndianCodes) {
    EXPECT_EQ(ConversionCode(HostOrder::Big, kOrderRecordWords), 0x12);
    EXPECT_EQ(ConversionCode(HostOrder::Big, kOrderCurveEntries), 0x22);
    for (int code = 0; code < 256; ++code) {
        Bytes bytes{1, 2, 3, 4};
        ConvertOrder(static_cast<std::uint8_t>(code), bytes, 2);
        const bool swaps = code == 0x12 || code == 0x22;
        EXPECT_EQ(bytes, swaps ? Bytes({2, 1, 4, 3}) : Bytes({1, 2, 3, 4})) << "code " << code;
    }
}

// A file word is little-endian; a big-endian host takes its bytes as they lie and swaps them. The
// forced big-endian path on this machine takes big-endian bytes to the same value.
TEST(ByteOrder, FileWordsInEitherHostOrder) {
    const std::uint8_t little[] = {0x78, 0x56, 0x34, 0x12};
    const std::uint8_t big[] = {0x12, 0x34, 0x56, 0x78};
    const std::uint8_t *native = kNativeHostOrder == HostOrder::Little ? little : big;
    const std::uint8_t *foreign = kNativeHostOrder == HostOrder::Little ? big : little;
    const HostOrder foreignOrder = kNativeHostOrder == HostOrder::Little ? HostOrder::Big : HostOrder::Little;
    EXPECT_EQ(FileWord32(native, kNativeHostOrder), 0x12345678u);
    EXPECT_EQ(FileWord32(foreign, foreignOrder), 0x12345678u);
    EXPECT_EQ(FileWord16(native + (kNativeHostOrder == HostOrder::Little ? 2 : 0), kNativeHostOrder), 0x1234u);
    EXPECT_EQ(FileWord16(foreign + (kNativeHostOrder == HostOrder::Little ? 0 : 2), foreignOrder), 0x1234u);
}

}  // namespace
