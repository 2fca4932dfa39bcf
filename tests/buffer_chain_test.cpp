// Buffer chains, the small-command chain and the command list.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "command_list.h"
#include "fault_injection.h"

namespace {

// Tests how short commands are stored and listed. The head node lives in the session and gets its
// buffer in SetUp; AppendSmallCommand writes each command into the first empty node, adding one
// when there is none, and enters it in the command list. Every test of the fixture ends by
// releasing the chain and comparing the number of live allocations with the number before it. The
// separate tests cover a plain chain and the fixed capacity of the list.
class SmallCommandChain : public ::testing::Test {
  protected:
    void SetUp() override {
        // Read before the first allocation, so that TearDown can expect exactly this number again.
        live = platform::LiveAllocations();
        ASSERT_TRUE(AllocateNodeBuffer(session.smallCommands, kSmallCommandSize));
        // AppendSmallCommand is given only the session and reaches the list through this pointer,
        // so it has to be set before a command is added.
        session.commandList = &list;
        StartCommandList(list);
    }
    void TearDown() override {
        ReleaseChain(session.smallCommands);
        EXPECT_EQ(platform::LiveAllocations(), live) << "a chain release left blocks behind";
    }
    long live = 0;
    OutputSession session{};
    CommandList list{};
};

TEST_F(SmallCommandChain, FirstEmptyNodeIsTheHeadThenANewNode) {
    EXPECT_EQ(FirstEmptyNode(session.smallCommands), &session.smallCommands);
    *session.smallCommands.cursor++ = 0x1B;
    // The head now holds a byte and nothing follows it, so a new node has to be linked.
    BufferNode *second = FirstEmptyNode(session.smallCommands);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, &session.smallCommands);
    EXPECT_EQ(session.smallCommands.next, second);
    EXPECT_EQ(second->capacity, kSmallCommandSize);
    EXPECT_EQ(second->cursor, second->start);
}

TEST_F(SmallCommandChain, EachCommandIsOnePieceThatLaterCommandsLeaveAlone) {
    const std::array<std::uint8_t, 7> skip = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x7F, 0xFF};
    const std::array<std::uint8_t, 6> select = {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B};
    // The explicit spans are needed because arrays of 7 and 6 bytes are different types, which the
    // conditional could not bring together.
    auto command = [&](int i) { return i % 2 ? std::span<const std::uint8_t>(select) : std::span<const std::uint8_t>(skip); };
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(AppendSmallCommand(session, command(i)));
    ASSERT_EQ(list.count, 5);
    // Compared only after all five are added, so a command that overwrote an earlier one would
    // show up here.
    for (int i = 0; i < 5; ++i) {
        const auto expected = command(i);
        ASSERT_EQ(list.entry[i].length, expected.size()) << i;
        EXPECT_EQ(std::memcmp(list.entry[i].bytes, expected.data(), expected.size()), 0) << i;
    }
    // The list points straight into the node buffer, so an entry is valid only as long as its
    // node.
    EXPECT_EQ(list.entry[0].bytes, session.smallCommands.start);
}

TEST_F(SmallCommandChain, ReleaseFollowersKeepsAnEmptyHead) {
    const std::array<std::uint8_t, 3> bytes = {1, 2, 3};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(AppendSmallCommand(session, bytes));
    std::uint8_t *headBuffer = session.smallCommands.start;
    ReleaseFollowers(session.smallCommands);
    EXPECT_EQ(session.smallCommands.next, nullptr);
    EXPECT_EQ(session.smallCommands.start, headBuffer);
    EXPECT_EQ(session.smallCommands.cursor, headBuffer);
    // What remains is the buffer of the head; the head itself is part of the session and not an
    // allocation.
    EXPECT_EQ(platform::LiveAllocations(), live + 1);
}

TEST_F(SmallCommandChain, ChainWithAFailedNodeBufferStillReleasesCleanly) {
    *session.smallCommands.cursor++ = 0;
    // The node record is obtained, its buffer is not: the node stays linked without a buffer.
    platform::FailAllocationAfter(2);
    // The first allocation is the node record and the second its buffer, so the failure comes
    // between the two. TearDown then has to release a chain with a bufferless node in the middle.
    EXPECT_EQ(AppendNode(session.smallCommands, kSmallCommandSize), nullptr);
    ASSERT_NE(session.smallCommands.next, nullptr);
    EXPECT_EQ(session.smallCommands.next->start, nullptr);
    // Such a node is never taken as empty: the next command gets a node after it.
    BufferNode *node = FirstEmptyNode(session.smallCommands);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(session.smallCommands.next->next, node);
}

TEST_F(SmallCommandChain, FailedNodeMakesTheCommandFailWithoutAPiece) {
    *session.smallCommands.cursor++ = 0;
    // Here the node record itself fails; the byte written to the head forces a new node.
    platform::FailAllocationAfter(1);
    const std::array<std::uint8_t, 2> bytes = {1, 2};
    EXPECT_FALSE(AppendSmallCommand(session, bytes));
    EXPECT_EQ(list.count, 0);
}

TEST(BufferChain, ReleaseIsHarmlessTwiceAndOnAnEmptyHead) {
    const long live = platform::LiveAllocations();
    BufferNode head{};
    ReleaseChain(head);
    ASSERT_TRUE(AllocateNodeBuffer(head, 100));
    ASSERT_NE(AppendNode(head, 50), nullptr);
    ASSERT_NE(AppendNode(*head.next, 50), nullptr);
    // One buffer for the head, then a record and a buffer for each of the two added nodes: 1 + 2 *
    // 2 = 5.
    EXPECT_EQ(platform::LiveAllocations(), live + 5);
    ReleaseChain(head);
    // The first release cleared the pointers in the head, so the second finds nothing to free.
    ReleaseChain(head);
    EXPECT_EQ(head.start, nullptr);
    EXPECT_EQ(head.next, nullptr);
    EXPECT_EQ(platform::LiveAllocations(), live);
}

TEST(CommandList, NeverGrowsPastItsCapacity) {
    CommandList list{};
    StartCommandList(list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.entries, list.entry);
    const std::uint8_t byte = 0;
    for (int i = 0; i < kCommandListCapacity; ++i) ASSERT_TRUE(AppendEntry(list, &byte, 1));
    // A full list refuses the entry and keeps its count, so the caller has to check the result.
    EXPECT_FALSE(AppendEntry(list, &byte, 1));
    EXPECT_EQ(list.count, kCommandListCapacity);
}

}  // namespace
