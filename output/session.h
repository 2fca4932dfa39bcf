// The output session: all working state of one print job, owned by the module. The host holds only
// its address in its handle variable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bandout.h"
#include "buffer_chain.h"
#include "memory_block.h"
#include "win32_subset.h"

inline constexpr int kMaxPlanes = 7;
inline constexpr int kLightPlanes = 3;

// A line has at most 32767 pixels (a signed 16-bit width), so at most 16384 bytes at 4 bits each.
inline constexpr std::uint32_t kMaxLineBytes = 16384;

// Size of every plane's band and carry buffer: the 5-byte header and the largest data length a
// block may carry (65530: its piece length, header included, is 16 bits), plus room for the
// largest coded line (16384 bytes, one control byte per 126, prefix and end byte) written past it
// before the band collector's check takes it back, and the coder's 16 bytes of scratch past it.
// coding.h holds the rule and asserts this size.
inline constexpr std::uint32_t kBandBufferSize = 0xFFFF + kMaxLineBytes + kMaxLineBytes / 126 + 3 + 16;

// A light-ink line is half as long as the 4-bit line it is split off.
inline constexpr std::uint32_t kLightLineBufferSize = kMaxLineBytes / 2;

// The 5-byte header of an empty raster block: ESC ( F with data length 0.
inline constexpr std::uint8_t kEmptyBlockHeader[5] = {0x1B, 0x28, 0x46, 0x00, 0x00};
inline constexpr std::uint32_t kBlockHeaderSize = sizeof kEmptyBlockHeader;

// One raster line of one plane, as far as banding and coding need to know it.
struct LineState {
    std::int32_t firstByte;  // first non-zero byte; 0 for a blank line
    std::int32_t lastByte;   // last non-zero byte; 0 for a blank line
    std::int16_t lineInBand; // incoming: line mod linesPerBand; committed: last line in the band, -1 none
    std::int32_t lineNumber;
    std::int32_t bandIndex;  // lineNumber / linesPerBand; committed: the band the band buffer holds
    std::int16_t blank;      // kBlankLine or kInkedLine
};

inline constexpr std::int16_t kBlankLine = 1;
inline constexpr std::int16_t kInkedLine = -2;

// The state of a line at page set-up: no line in the band yet.
inline constexpr LineState kPageStartLine = {0, 0, -1, 0, 0, kBlankLine};

struct PlaneState {
    BufferNode band;       // the plane's one band buffer
    LineState committed;   // as of the last OutputComplete
    LineState incoming;    // the line of the OutputProduce call being handled
    std::int16_t pixelShift;  // log2 of pixels per byte: 3, 2 or 1
    std::int16_t ternaryPack; // 0 or kTernaryPackFlag
    std::int16_t lightSplit;  // 0 or kLightSplitFlag
};

// What the last list-producing call did, read by OutputComplete.
enum LastOperation : std::int16_t {
    kNothingDone = 0,
    kSameBand = 1,
    kFirstBand = 2,
    kNewBand = 3,
    kFlushed = 4,
    kFedForm = 5,
};

// The plane selection last sent to the printer.
enum SelectedPlanes : std::int16_t { kNoSelection = 0, kFirstPlaneOnly = 1, kAllPlanes = 2 };

inline constexpr std::int16_t kHeaderSent = 2;
inline constexpr std::int16_t kParamsCopied = 0x0104;

struct OutputSession {
    MemoryBlock selfBlock;
    MemoryBlock listBlock;
    CommandList *commandList;
    std::int16_t partSetupDone;
    std::int16_t ringLength;
    PlaneState planes[kMaxPlanes];
    BufferNode carry[kMaxPlanes];
    BufferNode lightLines[kLightPlanes];
    BufferNode smallCommands;
    std::int16_t linesPerBand;
    std::int16_t lastOperation;
    std::int16_t headerState;
    std::int16_t selectedPlanes;
    std::int16_t continuous;
    std::int32_t feedLength;
    std::int32_t pendingSkip;
    std::int16_t listOutstanding;
    std::int16_t planeCount;
    HGLOBAL packTableResource;
    const std::uint8_t *packTable;
    HGLOBAL modeTableResource;
    const std::uint8_t *modeTable;
    std::int16_t paramsLevel;
    JobParameters paramsCopy;
};

static_assert(offsetof(OutputSession, selfBlock) == 0, "the session's first field describes its allocation");

// The session named by the host's handle variable; null when there is no variable or it holds null.
inline OutputSession *SessionOf(OutputHandle *handle) {
    return handle ? static_cast<OutputSession *>(*handle) : nullptr;
}
