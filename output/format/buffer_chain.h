// Byte buffers linked into chains: one chain per plane for its band buffers, single-node carry and
// light-line buffers, and the small-command chain that holds the short commands of one hand-back.
// A node owns its buffer and the block that holds the node after it, so releasing a node releases
// everything after it.
#pragma once

#include <cstdint>

#include "owned_block.h"

struct BufferNode {
    BufferNode() = default;
    BufferNode(const BufferNode &) = delete;
    BufferNode &operator=(const BufferNode &) = delete;
    ~BufferNode();

    std::uint8_t *start = nullptr;   // first byte of the buffer
    BufferNode *next = nullptr;      // the following node, held by nextBlock; null at the chain's end
    std::uint8_t *cursor = nullptr;  // where the next byte is written; bytes in use are start..cursor
    std::uint32_t capacity = 0;
    OwnedBlock data;       // the buffer
    OwnedBlock nextBlock;  // the allocation that holds the following node
};

// Bytes of the buffer that a node's small commands are written into.
inline constexpr std::uint32_t kSmallCommandSize = 80;

// Allocates a buffer of size bytes into node (no followers); false when the heap refuses.
[[nodiscard]] bool AllocateNodeBuffer(BufferNode &node, std::uint32_t size);

// Appends a new node with a buffer of size bytes after node; null when an allocation fails (a node
// whose record was obtained but whose buffer was not stays linked with a null buffer).
BufferNode *AppendNode(BufferNode &node, std::uint32_t size);

// The first node of the chain whose cursor is at its start and that has room for the given bytes;
// when none has, appends a node of kSmallCommandSize bytes (or of room, when larger) after the last.
// Null when that allocation fails.
BufferNode *FirstEmptyNode(BufferNode &head, std::uint32_t room = kSmallCommandSize);

// Releases the head's buffer and every following node; safe to repeat.
void ReleaseChain(BufferNode &head);

// Releases every node after the head, keeps the head's buffer and empties it.
void ReleaseFollowers(BufferNode &head);

// Bytes in use in a node.
inline std::uint32_t BytesInUse(const BufferNode &node) {
    return static_cast<std::uint32_t>(node.cursor - node.start);
}
