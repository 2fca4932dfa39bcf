// The command list handed to the host: pieces of command bytes that point into the session's own
// buffers, sent by the host in list order.
#pragma once

#include <cstdint>
#include <span>

#include "session.h"

// Appends one piece; false, with nothing written, when the list is full.
bool AppendEntry(CommandList &list, const std::uint8_t *bytes, std::uint16_t length);

// One piece covering the bytes in use of a node.
bool AppendNodeContents(CommandList &list, const BufferNode &node);

// Writes a short command into the first empty small-command node and appends it as one piece.
// False when no node could be had.
[[nodiscard]] bool AppendSmallCommand(OutputSession &session, std::span<const std::uint8_t> bytes);

// Empties the list and makes it ready to be filled by a list-producing call.
void StartCommandList(CommandList &list);
