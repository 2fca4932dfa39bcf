// Loading the built-in tables and setting a page up: per-plane formats from the mode table, the
// plane count, the page buffers and the band height.
#pragma once

#include <cstdint>

#include "session.h"

// Finds the two "ZRTABLE" resources in module; kTableOrBufferFailed when either is missing.
[[nodiscard]] std::uint16_t LoadTables(OutputSession &session, HMODULE module);

// The full page set-up: kOutputOk, kBadParameters or kTableOrBufferFailed.
[[nodiscard]] std::uint16_t SetUpPage(OutputSession &session, const JobParameters &params);

// Returns the band, carry and light-line buffers of all seven planes to the heap.
void ReleasePageBuffers(OutputSession &session);

// A list still outstanding when the page buffers are released points into released memory: it is
// voided, so that a late OutputComplete has nothing to recycle and a new call is not refused.
void VoidOutstandingList(OutputSession &session);

// Puts every plane's line state back to the start of a page.
void ResetLineStates(OutputSession &session);
