// One parsed line of the calibration index file, and the table of them that a call reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "owned_block.h"
#include "tonecal.h"

struct IndexRecord {
    bool dropped;  // given up by MakeCopyName to free a name or a place: a rewrite leaves it out
    std::int16_t deviceNumber;
    std::int32_t key1;
    std::int32_t key2;
    std::int32_t key3;
    char name[kDatabaseNameSize];  // NUL-terminated when shorter than 16 characters
};

// The records of the index's lines in file order, in a block of their own.
struct IndexRecords {
    OwnedBlock block;
    std::int16_t count = 0;

    [[nodiscard]] std::span<IndexRecord> All() const {
        return {block.As<IndexRecord>(), static_cast<std::size_t>(count)};
    }
};
