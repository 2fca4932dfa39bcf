// The command list and the small commands that go into it.
#include "command_list.h"

#include <cstring>

// Stores the pointer, not a copy, so the bytes must stay in place until the list has been sent.
bool AppendEntry(CommandList &list, const std::uint8_t *bytes, std::uint16_t length) {
    if (list.count >= kCommandListCapacity) return false;
    list.entry[list.count] = CommandEntry{bytes, length, 0};
    ++list.count;
    return true;
}

bool AppendNodeContents(CommandList &list, const BufferNode &node) {
    // The largest block, 5 header bytes and 65530 of data, makes 65535 and just fits the cast.
    return AppendEntry(list, node.start, static_cast<std::uint16_t>(BytesInUse(node)));
}

bool AppendSmallCommand(OutputSession &session, std::span<const std::uint8_t> bytes) {
    BufferNode *node = FirstEmptyNode(session.smallCommands);
    if (!node || bytes.size() > node->capacity) return false;
    std::memcpy(node->cursor, bytes.data(), bytes.size());
    // With its cursor off start the node no longer counts as empty, so the next command cannot
    // overwrite this piece.
    node->cursor += bytes.size();
    return AppendNodeContents(*session.commandList, *node);
}

void StartCommandList(CommandList &list) {
    list.count = 0;
    list.entries = list.entry;
}
