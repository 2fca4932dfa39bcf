// The section slot of the database walk: which section of the table database is asked for, and the
// one section body the walk holds at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "owned_block.h"

// A section is found through the directory that the header word at directorySlot points to, by
// its number; the tag names the kind for a reader.
struct SectionRequest {
    std::string_view tag;
    std::int16_t number = 0;
    std::uint32_t directorySlot = 0;
};

struct LoadedSection {
    SectionRequest request;  // the section the body was loaded from
    OwnedBlock body;         // empty when no body is held; an empty body still has a block
    std::uint32_t size = 0;

    [[nodiscard]] std::span<std::uint8_t> Bytes() const { return {body.As<std::uint8_t>(), body ? size : 0}; }
};
