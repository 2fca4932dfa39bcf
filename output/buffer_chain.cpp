// Buffer chains. The descriptor of each node's own allocation lies in its predecessor, so a node is
// released only after the descriptor of its follower has been copied out of it.
#include "buffer_chain.h"

#include <new>

bool AllocateNodeBuffer(BufferNode &node, std::uint32_t size) {
    node.next = nullptr;
    if (!AllocateBlock(node.dataBlock, size)) {
        node.start = node.cursor = nullptr;
        node.capacity = 0;
        return false;
    }
    node.start = node.cursor = static_cast<std::uint8_t *>(LockBlock(node.dataBlock));
    node.capacity = size;
    return true;
}

BufferNode *AppendNode(BufferNode &node, std::uint32_t size) {
    if (!AllocateBlock(node.nextBlock, sizeof(BufferNode))) return nullptr;
    auto *follower = new (LockBlock(node.nextBlock)) BufferNode{};
    node.next = follower;
    if (!AllocateNodeBuffer(*follower, size)) return nullptr;
    return follower;
}

BufferNode *FirstEmptyNode(BufferNode &head, std::uint32_t room) {
    BufferNode *node = &head;
    for (;;) {
        if (node->start && node->cursor == node->start && node->capacity >= room) return node;
        if (!node->next) return AppendNode(*node, room > kSmallCommandSize ? room : kSmallCommandSize);
        node = node->next;
    }
}

namespace {
// Releases every node after head, leaving head's own buffer alone.
void ReleaseNodesAfter(BufferNode &head) {
    MemoryBlock nodeBlock = head.nextBlock;
    BufferNode *node = head.next;
    while (node) {
        UnlockBlock(node->dataBlock);
        ReleaseBlock(node->dataBlock);
        node->start = nullptr;
        MemoryBlock followerBlock = node->nextBlock;
        BufferNode *follower = node->next;
        UnlockBlock(nodeBlock);
        ReleaseBlock(nodeBlock);
        nodeBlock = followerBlock;
        node = follower;
    }
    head.nextBlock = MemoryBlock{};
    head.next = nullptr;
}
}  // namespace

void ReleaseChain(BufferNode &head) {
    UnlockBlock(head.dataBlock);
    ReleaseBlock(head.dataBlock);
    head.start = head.cursor = nullptr;
    head.capacity = 0;
    ReleaseNodesAfter(head);
}

void ReleaseFollowers(BufferNode &head) {
    ReleaseNodesAfter(head);
    head.cursor = head.start;
}
