// Memory blocks: every allocation of both libraries comes from the global heap, zero-filled unless
// it is filled at once, and is described by a MemoryBlock. Releasing clears the descriptor, so a
// release may always be repeated.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemoryBlock {
    void *address;      // the allocation's first byte; null when nothing is held
    std::uint32_t reserved;
    std::uint16_t lockCount;
};

// Obtains size zero-filled bytes into block; false (address null) when the heap refuses.
[[nodiscard]] bool AllocateBlock(MemoryBlock &block, std::size_t size);
// As AllocateBlock, without the zero fill: for a block whose bytes are all written before any is
// read (a file read into it), where filling two megabytes first would be wasted work.
[[nodiscard]] bool AllocateBlockToFill(MemoryBlock &block, std::size_t size);
void *LockBlock(MemoryBlock &block);
void UnlockBlock(MemoryBlock &block);
// Returns the allocation, if any, and clears every field.
void ReleaseBlock(MemoryBlock &block);

// A record whose first field is the MemoryBlock that describes the record's own allocation.
[[nodiscard]] void *AllocateRecord(std::size_t size);
void ReleaseRecord(void *record);

template <typename Record>
[[nodiscard]] Record *AllocateRecord() {
    return static_cast<Record *>(AllocateRecord(sizeof(Record)));
}
