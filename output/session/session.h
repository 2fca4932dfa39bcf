// The output session: all working state of one print job, owned by the module. The host holds only
// its address in its handle variable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bandout.h"
#include "block.h"
#include "buffer_chain.h"
#include "commands.h"
#include "line_extent.h"
#include "owned_block.h"
#include "win32_subset.h"

inline constexpr int kMaxPlanes = 7;
inline constexpr int kLightPlanes = 3;

// A light-ink line is half as long as the 4-bit line it is split off.
inline constexpr std::uint32_t kLightLineBufferSize = kMaxLineBytes / 2;

// The line of one plane that the OutputProduce call being handled brings.
struct IncomingLine {
    LineExtent extent;        // its inked bytes, once prepared
    std::int32_t lineNumber;
    std::int32_t bandIndex;   // lineNumber / linesPerBand, rounded down
    std::int16_t placeInBand; // lineNumber - bandIndex * linesPerBand
};

// What a plane's band buffer holds, as of the last OutputComplete.
struct CommittedBand {
    std::int32_t bandIndex;     // the band the band buffer holds
    std::int32_t lastLine;      // the number of the last line taken on this page
    std::int16_t lastPlaceHeld; // the last line of the band the block holds; -1 none (a new page)
};

// A page before its first line.
inline constexpr IncomingLine kNoIncomingLine = {{0, 0, false}, 0, 0, -1};
inline constexpr CommittedBand kPageStart = {0, 0, -1};

struct PlaneState {
    BufferNode band;          // the plane's one band buffer
    CommittedBand committed;
    IncomingLine incoming;
    std::int16_t pixelShift;  // log2 of pixels per byte: 3, 2 or 1
    bool ternaryPack;         // 2-bit lines packed five pixels to a byte
    bool lightSplit;          // a 4-bit line split into a dark and a light plane
};

// What the last list-producing call did, read by OutputComplete. The first three are the cases
// of OutputProduce: the line joins the band in progress, the page's first line lies beyond band
// 0, or the line opens a later band.
enum class LastOperation : std::uint8_t { kNothing, kSameBand, kFirstBand, kNewBand, kFlushed, kFedForm };

enum class HeaderState : std::uint8_t { kPending, kSent };

struct OutputSession {
    OwnedBlock self;       // the block the session itself lies in
    OwnedBlock listBlock;  // holds the command list
    CommandList *commandList = nullptr;
    bool partSetupDone = false;
    PlaneState planes[kMaxPlanes]{};
    BufferNode carry[kMaxPlanes];
    BufferNode lightLines[kLightPlanes];
    BufferNode smallCommands;
    std::int16_t linesPerBand = 0;
    LastOperation lastOperation = LastOperation::kNothing;
    HeaderState headerState = HeaderState::kPending;
    PlaneSelection selectedPlanes = PlaneSelection::kNone;
    bool continuous = false;
    std::int32_t feedLength = 0;
    std::int32_t pendingSkip = 0;
    bool listOutstanding = false;
    std::int16_t planeCount = 0;
    HGLOBAL packTableResource = nullptr;
    const std::uint8_t *packTable = nullptr;
    HGLOBAL modeTableResource = nullptr;
    const std::uint8_t *modeTable = nullptr;
    bool paramsCopied = false;  // OutputInitTwo has filled paramsCopy
    // The host's record is packed; the copy is kept aligned so that its fields may be read in place.
    alignas(8) JobParameters paramsCopy{};
};

// The session named by the host's handle variable; null when there is no variable or it holds null.
inline OutputSession *SessionOf(OutputHandle *handle) {
    return handle ? static_cast<OutputSession *>(*handle) : nullptr;
}
