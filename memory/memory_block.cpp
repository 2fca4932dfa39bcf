// Memory blocks shared by both libraries.
#include "memory_block.h"

#include <cstring>

#include "win32_subset.h"

bool AllocateBlock(MemoryBlock &block, std::size_t size) {
    block.address = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
    block.lockCount = 0;
    return block.address != nullptr;
}

bool AllocateBlockToFill(MemoryBlock &block, std::size_t size) {
    block.address = GlobalAlloc(GMEM_FIXED, size);
    block.lockCount = 0;
    return block.address != nullptr;
}

// GMEM_FIXED memory never moves and its handle is the pointer itself, so locking needs no heap
// call and lockCount stays 0.
void *LockBlock(MemoryBlock &block) { return block.address; }

void UnlockBlock(MemoryBlock &) {}

void ReleaseBlock(MemoryBlock &block) {
    if (block.address) GlobalFree(block.address);
    block = MemoryBlock{};
}

void *AllocateRecord(std::size_t size) {
    // A smaller allocation could not hold the descriptor copied to its front below.
    if (size < sizeof(MemoryBlock)) return nullptr;
    MemoryBlock self{};
    if (!AllocateBlock(self, size)) return nullptr;
    void *record = LockBlock(self);
    // ReleaseRecord finds the address in these first bytes, so users of the record must not
    // overwrite them.
    std::memcpy(record, &self, sizeof self);
    return record;
}

void ReleaseRecord(void *record) {
    if (!record) return;
    // The descriptor lies inside the memory being returned: take it out first.
    MemoryBlock self;
    std::memcpy(&self, record, sizeof self);
    UnlockBlock(self);
    // This clears only the local copy; the caller's pointer is stale afterwards and must not be
    // released again.
    ReleaseBlock(self);
}
