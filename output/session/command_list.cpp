// The command list and the small commands that go into it.
#include "command_list.h"

#include <algorithm>
#include <cstring>

#include "commands.h"

// Builds a list whose entries point at command bytes instead of copying them, so a node's bytes
// must stay put while its entry is in use. A caller sizes its commands in a plan and reserves
// nodes for them, then starts the list and appends. The sends search the same smallCommands chain
// that the reservation extended.
bool AppendEntry(CommandList &list, const std::uint8_t *bytes, std::uint16_t length) {
    if (list.count >= kCommandListCapacity) return false;
    list.entry[list.count] = CommandEntry{bytes, length, 0};
    ++list.count;
    return true;
}

bool AppendNodeContents(CommandList &list, const BufferNode &node) {
    // The entry length has 16 bits, so a node with more than 65535 bytes in use would lose the
    // high bits here.
    return AppendEntry(list, node.start, static_cast<std::uint16_t>(BytesInUse(node)));
}

bool AppendSmallCommand(OutputSession &session, std::span<const std::uint8_t> bytes) {
    BufferNode *node = FirstEmptyNode(session.smallCommands, static_cast<std::uint32_t>(bytes.size()));
    if (!node) return false;
    std::memcpy(node->cursor, bytes.data(), bytes.size());
    // Must precede the append, which takes the piece length from the cursor; it also stops the
    // node from counting as empty for the next command.
    node->cursor += bytes.size();
    return AppendNodeContents(*session.commandList, *node);
}

void StartCommandList(CommandList &list) {
    list.count = 0;
    list.entries = list.entry;
}

void SmallCommandPlan::Add(std::uint32_t bytes) {
    if (count_ < kMostCommands) sizes_[count_++] = bytes;
}

void SmallCommandPlan::AddSkip(std::int32_t count) {
    for (std::int32_t commands = SkipCommandCount(count); commands > 0; commands -= kMaxSkipsPerPiece)
        Add(static_cast<std::uint32_t>(std::min(commands, kMaxSkipsPerPiece)) * kRasterSkipSize);
}

bool SmallCommandPlan::Reserve(BufferNode &head) const {
    BufferNode *previous = nullptr;  // the node reserved for the command before
    for (int i = 0; i < count_; ++i) {
        BufferNode *node;
        // Reserved nodes are still empty, so each search starts behind the previous one; from the
        // head it could return the same node twice.
        if (!previous) node = FirstEmptyNode(head, sizes_[i]);
        else if (previous->next) node = FirstEmptyNode(*previous->next, sizes_[i]);
        else node = AppendNode(*previous, std::max(sizes_[i], kSmallCommandSize));
        if (!node) return false;
        previous = node;
    }
    return true;
}

bool SendRasterSkip(OutputSession &session, std::int32_t count) {
    for (std::int32_t commands = SkipCommandCount(count); commands > 0;) {
        const std::int32_t inPiece = std::min(commands, kMaxSkipsPerPiece);
        const auto pieceSize = static_cast<std::uint32_t>(inPiece) * kRasterSkipSize;
        BufferNode *node = FirstEmptyNode(session.smallCommands, pieceSize);
        if (!node) return false;
        for (std::int32_t i = 0; i < inPiece; ++i) {
            // A count of 40000 becomes two commands, 32767 and then 7233.
            const std::int32_t part = std::min(count, kMaxSkipPerCommand);
            node->cursor += WriteRasterSkip(static_cast<std::uint16_t>(part), node->cursor);
            count -= part;
        }
        if (!AppendNodeContents(*session.commandList, *node)) return false;
        commands -= inPiece;
    }
    return true;
}
