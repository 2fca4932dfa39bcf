// Memory blocks: zero-filled, self-describing records, and releases that may be repeated.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "fault_injection.h"
#include "memory_block.h"
#include "owned_block.h"

namespace {

TEST(MemoryBlock, AllocationIsZeroFilledAndReleaseClearsTheDescriptor) {
    const long live = platform::LiveAllocations();
    MemoryBlock block{};
    ASSERT_TRUE(AllocateBlock(block, 300));
    auto *bytes = static_cast<unsigned char *>(LockBlock(block));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(platform::LiveAllocations(), live + 1);

    UnlockBlock(block);
    ReleaseBlock(block);
    EXPECT_EQ(block.address, nullptr);
    EXPECT_EQ(block.lockCount, 0);
    ReleaseBlock(block);  // a second release finds nothing to return
    EXPECT_EQ(platform::LiveAllocations(), live);
}

// Blocks given back are reused for later requests (a page's band buffers come and go with every
// page), so every size is written over, released and asked for again, several alive at once: each
// new block must still come zero-filled, distinct from the others alive, and all be counted.
TEST(MemoryBlock, ReusedBlocksOfEverySizeComeBackZeroFilled) {
    const long live = platform::LiveAllocations();
    for (const std::uint32_t size : {1u, 300u, 65535u, 65536u, 82000u, 2u << 20}) {
        for (int round = 0; round < 3; ++round) {
            MemoryBlock blocks[3]{};
            for (MemoryBlock &block : blocks) {
                ASSERT_TRUE(AllocateBlock(block, size));
                const auto *bytes = static_cast<const unsigned char *>(LockBlock(block));
                for (std::uint32_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << size << " byte block, byte " << i;
            }
            EXPECT_NE(blocks[0].address, blocks[1].address);
            EXPECT_NE(blocks[1].address, blocks[2].address);
            EXPECT_EQ(platform::LiveAllocations(), live + 3);
            for (MemoryBlock &block : blocks) {
                std::memset(LockBlock(block), 0xFF, size);
                UnlockBlock(block);
                ReleaseBlock(block);
            }
            EXPECT_EQ(platform::LiveAllocations(), live);
        }
    }
}

TEST(MemoryBlock, RefusedAllocationLeavesNoAddress) {
    MemoryBlock block{};
    platform::FailAllocationAfter(1);
    EXPECT_FALSE(AllocateBlock(block, 16));
    EXPECT_EQ(block.address, nullptr);
    ASSERT_TRUE(AllocateBlock(block, 16));  // the hook fires once
    ReleaseBlock(block);
}

TEST(MemoryBlock, FaultHookCountsAllocationsFromNow) {
    MemoryBlock blocks[3]{};
    platform::FailAllocationAfter(3);
    EXPECT_TRUE(AllocateBlock(blocks[0], 8));
    EXPECT_TRUE(AllocateBlock(blocks[1], 8));
    EXPECT_FALSE(AllocateBlock(blocks[2], 8));
    for (auto &block : blocks) ReleaseBlock(block);
}

// Blocks to fill come from the same heap: counted, refused by the same hook, released alike.
TEST(MemoryBlock, BlocksToFillAreCountedAndRefusedLikeOthers) {
    const long live = platform::LiveAllocations();
    MemoryBlock blocks[2]{};
    platform::FailAllocationAfter(2);
    ASSERT_TRUE(AllocateBlockToFill(blocks[0], 4096));
    EXPECT_NE(LockBlock(blocks[0]), nullptr);
    EXPECT_EQ(blocks[0].lockCount, 0);
    EXPECT_FALSE(AllocateBlockToFill(blocks[1], 4096));
    EXPECT_EQ(blocks[1].address, nullptr);
    EXPECT_EQ(platform::LiveAllocations(), live + 1);
    ReleaseBlock(blocks[0]);
    EXPECT_EQ(blocks[0].address, nullptr);
    EXPECT_EQ(platform::LiveAllocations(), live);
}

struct Record {
    MemoryBlock self;
    int payload[10];
};

TEST(MemoryBlock, RecordDescribesItsOwnAllocation) {
    const long live = platform::LiveAllocations();
    auto *record = AllocateRecord<Record>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->self.address, record);
    EXPECT_EQ(record->payload[9], 0);
    ReleaseRecord(record);
    EXPECT_EQ(platform::LiveAllocations(), live);

    platform::FailAllocationAfter(1);
    EXPECT_EQ(AllocateRecord<Record>(), nullptr);
    EXPECT_EQ(platform::LiveAllocations(), live);
}

// An owned block goes back to the heap however its owner ends: going out of scope, being
// released, being given another block, or being moved from; a move hands the block over, never
// duplicates it.
TEST(OwnedBlock, EveryWayAnOwnerEndsReturnsItsBlockOnce) {
    const long live = platform::LiveAllocations();
    {
        OwnedBlock block;
        ASSERT_TRUE(block.Allocate(64));
        EXPECT_EQ(block.As<unsigned char>()[63], 0);
        EXPECT_EQ(platform::LiveAllocations(), live + 1);
        ASSERT_TRUE(block.Allocate(128));  // the first block is returned before the second is taken
        EXPECT_EQ(platform::LiveAllocations(), live + 1);

        OwnedBlock moved(std::move(block));
        EXPECT_FALSE(block);
        ASSERT_TRUE(moved);
        EXPECT_EQ(platform::LiveAllocations(), live + 1);

        OwnedBlock other;
        ASSERT_TRUE(other.AllocateToFill(32));
        other = std::move(moved);  // other's own block goes back, moved's comes over
        EXPECT_EQ(platform::LiveAllocations(), live + 1);
        other.Release();
        other.Release();
        EXPECT_FALSE(other);
        EXPECT_EQ(platform::LiveAllocations(), live);
        ASSERT_TRUE(other.Allocate(16));
    }
    EXPECT_EQ(platform::LiveAllocations(), live);

    OwnedBlock refused;
    platform::FailAllocationAfter(1);
    EXPECT_FALSE(refused.Allocate(16));
    EXPECT_FALSE(refused);
    EXPECT_EQ(platform::LiveAllocations(), live);
}

}  // namespace
