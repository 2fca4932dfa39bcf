// Table loading and page set-up.
#include "page_setup.h"

#include "block.h"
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
    if (!AllocateNodeBuffer(node, kBlockBufferSize)) return false;
    StartBlock(node);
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
        ReleaseChain(session.carry[i]);
    }
    for (BufferNode &light : session.lightLines) ReleaseChain(light);
}

void VoidOutstandingList(OutputSession &session) {
    session.listOutstanding = false;
    session.lastOperation = LastOperation::kNothing;
}

void ResetLineStates(OutputSession &session) {
    for (PlaneState &plane : session.planes) {
        plane.committed = kPageStart;
        plane.incoming = kNoIncomingLine;
    }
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
            plane->lightSplit = mode.lightSplit;
            plane->ternaryPack = mode.ternaryPack;
            if (shift < 0) return kBadParameters;
            plane->pixelShift = static_cast<std::int16_t>(shift);
        }
    }
    session.planeCount = session.planes[1].lightSplit ? kMaxPlanes : 4;

    for (int i = 0; i < session.planeCount; ++i) {
        if (!AllocateBlockBuffer(session.planes[i].band)) return kTableOrBufferFailed;
        session.planes[i].committed = kPageStart;
        session.planes[i].incoming = kNoIncomingLine;
        if (!AllocateBlockBuffer(session.carry[i])) return kTableOrBufferFailed;
    }
    if (session.planeCount == kMaxPlanes) {
        for (int i = 0; i < kLightPlanes; ++i)
            if (!AllocateNodeBuffer(session.lightLines[i], kLightLineBufferSize)) return kTableOrBufferFailed;
    }

    session.linesPerBand = static_cast<std::int16_t>(modes::LinesPerBand(params.resolution, params.continuous));
    session.lastOperation = LastOperation::kNothing;
    session.headerState = HeaderState::kPending;
    session.selectedPlanes = PlaneSelection::kNone;
    session.listOutstanding = false;
    session.pendingSkip = 0;
    session.continuous = params.continuous == 1;
    return kOutputOk;
}
