// Table loading and page set-up.
#include "page_setup.h"

#include <cstring>

#include "mode_tables.h"

namespace {

// The address of the "ZRTABLE" resource id in module, with its loaded handle; null when missing.
const std::uint8_t *LoadTable(HMODULE module, int id, HGLOBAL &resource) {
    resource = nullptr;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(static_cast<WORD>(id)), PLATFORM_WIDE("ZRTABLE"));
    if (!found) return nullptr;
    resource = LoadResource(module, found);
    if (!resource) return nullptr;
    return static_cast<const std::uint8_t *>(LockResource(resource));
}

// A buffer holding an empty raster block.
bool AllocateBlockBuffer(BufferNode &node) {
    if (!AllocateNodeBuffer(node, kBandBufferSize)) return false;
    std::memcpy(node.cursor, kEmptyBlockHeader, kBlockHeaderSize);
    node.cursor += kBlockHeaderSize;
    return true;
}

}  // namespace

std::uint16_t LoadTables(OutputSession &session, HMODULE module) {
    session.packTable = LoadTable(module, kTernaryTableId, session.packTableResource);
    if (!session.packTable) return kTableOrBufferFailed;
    session.modeTable = LoadTable(module, kModeTableId, session.modeTableResource);
    if (!session.modeTable) return kTableOrBufferFailed;
    return kOutputOk;
}

void ReleasePageBuffers(OutputSession &session) {
    for (int i = 0; i < kMaxPlanes; ++i) {
        ReleaseChain(session.planes[i].band);
        UnlockBlock(session.carry[i].dataBlock);
        ReleaseBlock(session.carry[i].dataBlock);
        session.carry[i] = BufferNode{};
    }
    for (BufferNode &light : session.lightLines) {
        UnlockBlock(light.dataBlock);
        ReleaseBlock(light.dataBlock);
        light = BufferNode{};
    }
}

void VoidOutstandingList(OutputSession &session) {
    session.listOutstanding = 0;
    session.lastOperation = kNothingDone;
}

void ResetLineStates(OutputSession &session) {
    for (PlaneState &plane : session.planes) plane.committed = plane.incoming = kPageStartLine;
}

void ResetBandBuffer(BufferNode &node) {
    node.cursor = node.start + kBlockHeaderSize;
    node.start[3] = 0;
    node.start[4] = 0;
}

std::uint16_t SetUpPage(OutputSession &session, const JobParameters &params) {
    // A page whose buffers were not released (a set-up without a flush before it) gives them back
    // first, so that no set-up ever leaks the buffers of the page before.
    ReleasePageBuffers(session);
    VoidOutstandingList(session);

    for (int p = 0; p < modes::kColourPlanes; ++p) {
        const modes::PlaneMode mode =
            modes::LookUpPlaneMode(session.modeTable, params.quality, params.media, params.extraLevels, p);
        const int shift = modes::PixelShift(mode.bitsPerPixel);
        // Plane p's settings go to the light plane p + 3 as well; plane C (3) is handled after K
        // (0), so it ends with its own values and y, m, c carry those of Y, M, C.
        for (PlaneState *plane : {&session.planes[p], &session.planes[p + 3]}) {
            plane->lightSplit = mode.lightSplit ? modes::kLightSplitFlag : 0;
            plane->ternaryPack = mode.ternaryPack ? modes::kTernaryPackFlag : 0;
            if (shift < 0) return kBadParameters;
            plane->pixelShift = static_cast<std::int16_t>(shift);
        }
    }
    session.planeCount = session.planes[1].lightSplit ? kMaxPlanes : 4;
    session.ringLength = 1;

    for (int i = 0; i < session.planeCount; ++i) {
        if (!AllocateBlockBuffer(session.planes[i].band)) return kTableOrBufferFailed;
        session.planes[i].committed = session.planes[i].incoming = kPageStartLine;
        if (!AllocateBlockBuffer(session.carry[i])) return kTableOrBufferFailed;
    }
    if (session.planeCount == kMaxPlanes) {
        for (int i = 0; i < kLightPlanes; ++i)
            if (!AllocateNodeBuffer(session.lightLines[i], kLightLineBufferSize)) return kTableOrBufferFailed;
    }

    session.linesPerBand = static_cast<std::int16_t>(modes::LinesPerBand(params.resolution, params.continuous));
    session.lastOperation = kNothingDone;
    session.headerState = 0;
    session.selectedPlanes = kNoSelection;
    session.listOutstanding = 0;
    session.pendingSkip = 0;
    session.continuous = params.continuous == 1 ? 1 : 0;
    return kOutputOk;
}
