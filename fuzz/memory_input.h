// Bytes in memory read through libcups' read callbacks (cups_raster_cb_t, ipp_iocb_t), as a
// stream that ends where the bytes do.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace fuzzing {

struct MemoryInput {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

inline ssize_t ReadMemoryInput(void *context, unsigned char *buffer, size_t length) {
    auto &input = *static_cast<MemoryInput *>(context);
    const std::size_t count = std::min(length, input.bytes.size() - input.at);
    std::memcpy(buffer, input.bytes.data() + input.at, count);
    input.at += count;
    return static_cast<ssize_t>(count);
}

}  // namespace fuzzing
