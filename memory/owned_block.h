// A memory block with exactly one owner: allocated into the owner, returned to the heap when the
// owner is released or goes away, moved but never copied. A record that holds owners is made with
// its constructor (placement new into its own block) and ended with its destructor, so every block
// it took is given back on every path.
#pragma once

#include <cstddef>
#include <utility>

#include "memory_block.h"

class OwnedBlock {
  public:
    OwnedBlock() = default;
    OwnedBlock(const OwnedBlock &) = delete;
    OwnedBlock &operator=(const OwnedBlock &) = delete;
    OwnedBlock(OwnedBlock &&other) noexcept : block_(std::exchange(other.block_, MemoryBlock{})) {}
    OwnedBlock &operator=(OwnedBlock &&other) noexcept {
        if (this != &other) {
            Release();
            block_ = std::exchange(other.block_, MemoryBlock{});
        }
        return *this;
    }
    ~OwnedBlock() { Release(); }

    // size zero-filled bytes, in place of what the owner held; false (holding nothing) when the
    // heap refuses.
    [[nodiscard]] bool Allocate(std::size_t size) {
        Release();
        return AllocateBlock(block_, size);
    }
    // As Allocate, without the zero fill: for bytes that are all written before any is read.
    [[nodiscard]] bool AllocateToFill(std::size_t size) {
        Release();
        return AllocateBlockToFill(block_, size);
    }
    void Release() { ReleaseBlock(block_); }

    void *Address() const { return block_.address; }
    template <typename T>
    T *As() const {
        return static_cast<T *>(block_.address);
    }
    explicit operator bool() const { return block_.address != nullptr; }

  private:
    MemoryBlock block_{};
};
