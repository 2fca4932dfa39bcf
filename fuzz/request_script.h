// The byte form of a calibration request that the calibration module's fuzz target plays: the
// device record, the adjustment values, the host's names, then a table database and an index file.
// Bytes missing at the end read as zero; the seed generator writes the same form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "tonecal.h"

namespace fuzzing {

inline constexpr std::size_t kAdjustmentCount = 6;  // the most any device class reads

struct RequestScript {
    DeviceInfo device{};
    std::int16_t adjustments[kAdjustmentCount] = {};
    char sourceName[kDatabaseNameSize] = {};
    char indexPrefix[kIndexPrefixSize] = {};
    std::vector<std::uint8_t> database;
    std::vector<std::uint8_t> index;
};

// Layout: DeviceInfo (16 bytes, little-endian fields), six 16-bit adjustment values, the source
// name (16 bytes), the index prefix (5 bytes), the database length (32 bits), the database, and
// the rest of the input as the index file.
inline constexpr std::size_t kRequestHeaderSize = 16 + 2 * kAdjustmentCount + kDatabaseNameSize + kIndexPrefixSize + 4;

inline RequestScript ReadRequest(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kRequestHeaderSize)));
    header.resize(kRequestHeaderSize, 0);
    std::size_t at = 0;
    const auto take = [&](void *to, std::size_t n) {
        std::memcpy(to, header.data() + at, n);
        at += n;
    };
    RequestScript request;
    take(&request.device, sizeof request.device);
    take(request.adjustments, sizeof request.adjustments);
    take(request.sourceName, sizeof request.sourceName);
    take(request.indexPrefix, sizeof request.indexPrefix);
    std::uint32_t databaseLength = 0;
    take(&databaseLength, sizeof databaseLength);
    const std::span<const std::uint8_t> rest = bytes.size() > kRequestHeaderSize ? bytes.subspan(kRequestHeaderSize)
                                                                                  : std::span<const std::uint8_t>();
    const std::size_t split = std::min<std::size_t>(databaseLength, rest.size());
    request.database.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(split));
    request.index.assign(rest.begin() + static_cast<std::ptrdiff_t>(split), rest.end());
    return request;
}

inline std::vector<std::uint8_t> WriteRequest(const RequestScript &request) {
    std::vector<std::uint8_t> bytes(kRequestHeaderSize);
    std::size_t at = 0;
    const auto put = [&](const void *from, std::size_t n) {
        std::memcpy(bytes.data() + at, from, n);
        at += n;
    };
    put(&request.device, sizeof request.device);
    put(request.adjustments, sizeof request.adjustments);
    put(request.sourceName, sizeof request.sourceName);
    put(request.indexPrefix, sizeof request.indexPrefix);
    const auto databaseLength = static_cast<std::uint32_t>(request.database.size());
    put(&databaseLength, sizeof databaseLength);
    bytes.insert(bytes.end(), request.database.begin(), request.database.end());
    bytes.insert(bytes.end(), request.index.begin(), request.index.end());
    return bytes;
}

}  // namespace fuzzing
