// The command list handed to the host: pieces of command bytes that point into the session's own
// buffers, sent by the host in list order.
#pragma once

#include <array>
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

// The node sizes of the small commands one call may send, in the order it may send them. Reserving
// them before the call changes anything lets a call whose nodes cannot be had fail cleanly, instead
// of handing back a list with a piece missing. The call then sends any of them, in that order: each
// command finds the first empty node with room for it among the reserved ones.
class SmallCommandPlan {
  public:
    void Add(std::uint32_t bytes);
    // The pieces of a raster skip of count bands (none for a count of 0 or less).
    void AddSkip(std::int32_t count);
    [[nodiscard]] bool Reserve(BufferNode &head) const;

    // The most small commands a call sends: a page header, a plane selection and two skips (the
    // pending one and the gap before a new band).
    static constexpr int kMostCommands = 1 + 1 + 2 * kMaxSkipPieces;

  private:
    // Only the first count_ sizes are ever read. The plan is made for every line, so the array is
    // left unset: clearing it cost more than the rest of a blank line's plan.
    std::array<std::uint32_t, kMostCommands> sizes_;
    int count_ = 0;
};

// The most list entries each list-producing call appends, from what it may send in the worst
// case, against the list's capacity: a call never finds the list full.
//   handing out a band: the pending skip, a plane selection and one block per plane;
inline constexpr int kMostEntriesForBand = kMaxSkipPieces + 1 + kMaxPlanes;
//   OutputProduce: the page header, a band handed out and the skip of the gap to the new band;
inline constexpr int kMostEntriesForProduce = 1 + kMostEntriesForBand + kMaxSkipPieces;
//   OutputFlush: a band handed out; OutputFormFeed: the page header and a band handed out.
inline constexpr int kMostEntriesForFlush = kMostEntriesForBand;
inline constexpr int kMostEntriesForFormFeed = 1 + kMostEntriesForBand;
static_assert(kMostEntriesForProduce <= kCommandListCapacity && kMostEntriesForFlush <= kCommandListCapacity &&
                  kMostEntriesForFormFeed <= kCommandListCapacity,
              "no call can need more list entries than the list holds");
static_assert(kMaxSkipPieces == 8, "a skip of 2^31 - 1 bands takes eight pieces");

// Hands out count blank bands as raster skips of at most 32767 bands each, the commands in as few
// pieces as the piece length allows. False when a small-command node or a list entry could not be
// had.
[[nodiscard]] bool SendRasterSkip(OutputSession &session, std::int32_t count);

// Empties the list and makes it ready to be filled by a list-producing call.
void StartCommandList(CommandList &list);
