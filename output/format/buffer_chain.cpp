// Buffer chains. Each node is made in the block its predecessor owns; a chain is released from the
// front without recursion, each node's follower taken over before the node itself goes.
#include "buffer_chain.h"

#include <new>
#include <utility>

BufferNode::~BufferNode() { ReleaseChain(*this); }

bool AllocateNodeBuffer(BufferNode &node, std::uint32_t size) {
    node.next = nullptr;
    if (!node.data.Allocate(size)) {
        node.start = node.cursor = nullptr;
        node.capacity = 0;
        return false;
    }
    node.start = node.cursor = node.data.As<std::uint8_t>();
    node.capacity = size;
    return true;
}

BufferNode *AppendNode(BufferNode &node, std::uint32_t size) {
    if (!node.nextBlock.Allocate(sizeof(BufferNode))) return nullptr;
    auto *follower = new (node.nextBlock.Address()) BufferNode;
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
    OwnedBlock nodeBlock = std::move(head.nextBlock);
    BufferNode *node = std::exchange(head.next, nullptr);
    while (node) {
        OwnedBlock followerBlock = std::move(node->nextBlock);
        BufferNode *follower = std::exchange(node->next, nullptr);
        node->~BufferNode();
        nodeBlock = std::move(followerBlock);  // returns the block that held node
        node = follower;
    }
}
}  // namespace

void ReleaseChain(BufferNode &head) {
    head.data.Release();
    head.start = head.cursor = nullptr;
    head.capacity = 0;
    ReleaseNodesAfter(head);
}

void ReleaseFollowers(BufferNode &head) {
    ReleaseNodesAfter(head);
    head.cursor = head.start;
}
