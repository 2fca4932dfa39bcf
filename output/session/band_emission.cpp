// OutputProduce and the band it builds. A line is placed in its plane blocks before anything else
// of the session changes, so that a line the blocks cannot take is refused with the session as it
// was; the small commands the call may send are reserved before that for the same reason.
#include "band_emission.h"

#include <algorithm>
#include <limits>

#include "block.h"
#include "commands.h"
#include "line_preparation.h"
#include "page_setup.h"

namespace {

// The block a plane's line goes into: the band buffer, or the carry buffer when the line opens a
// later band while the completed one is handed out.
BufferNode &TargetBlock(OutputSession &session, int plane, LastOperation productionCase) {
    return productionCase == LastOperation::kNewBand ? session.carry[plane] : session.planes[plane].band;
}

// Lines of the band before the incoming one that the block does not hold yet; they go in blank.
int MissingLinesBefore(const PlaneState &plane, LastOperation productionCase) {
    const int last = productionCase == LastOperation::kSameBand ? plane.committed.lastPlaceHeld : -1;
    return plane.incoming.placeInBand - last - 1;
}

// Writes the incoming line, after blank lines for the lines of its band that were not given, into
// every plane's block; or, when a block could not take it, restores every block and returns false.
bool PlaceLine(OutputSession &session, const RasterLine &line, LastOperation productionCase) {
    BlockMark marks[kMaxPlanes];
    for (int i = 0; i < session.planeCount; ++i) {
        const PlaneState &plane = session.planes[i];
        BufferNode &block = TargetBlock(session, i, productionCase);
        marks[i] = MarkBlock(block);
        bool placed = true;
        for (int missing = MissingLinesBefore(plane, productionCase); missing > 0 && placed; --missing)
            placed = AppendBlankLine(block);
        const int linesAfter = session.linesPerBand - 1 - plane.incoming.placeInBand;
        if (!placed || !AppendLineWithinBlock(plane.incoming.extent, block, line.planeLines[i].pixels, linesAfter)) {
            for (int j = 0; j <= i; ++j) RestoreBlock(TargetBlock(session, j, productionCase), marks[j]);
            return false;
        }
    }
    return true;
}

// Case 1, the line joins the band in progress. The blank lines before it are in the band buffer
// already; the committed state follows them, and OutputComplete moves it onto the line itself.
void AppendLines(OutputSession &session) {
    for (int i = 0; i < session.planeCount; ++i) {
        CommittedBand &committed = session.planes[i].committed;
        committed.lastPlaceHeld = std::max<std::int16_t>(
            committed.lastPlaceHeld, static_cast<std::int16_t>(session.planes[i].incoming.placeInBand - 1));
    }
}

// Case 2, the first line of a page lies beyond band 0: the bands before it are blank and wait as a
// raster skip in front of the first band with ink.
void StartFirstBand(OutputSession &session) {
    session.pendingSkip = session.planes[0].incoming.bandIndex;
    for (int i = 0; i < session.planeCount; ++i) {
        PlaneState &plane = session.planes[i];
        plane.committed = {plane.incoming.bandIndex, plane.incoming.lineNumber, -1};
    }
    AppendLines(session);
}

// Case 3, the line opens a later band (already begun in the carry buffers): the band in progress is
// filled up and handed out, and the bands between it and the new one are skipped at once.
void StartNewBand(OutputSession &session) {
    CompleteCurrentBand(session);
    const std::int32_t old = session.planes[0].committed.bandIndex;
    const std::int32_t incoming = session.planes[0].incoming.bandIndex;
    // A form feed may have counted the committed band past the line's band already; then there is
    // nothing to hand out. OutputComplete counts the handed-out band when it recycles the buffers.
    if (old >= incoming) return;
    EmitBand(session);
    const std::int32_t gap = incoming - old - 1;
    if (gap > 0) (void)SendRasterSkip(session, gap);
}

// A line is taken only in increasing order within a page: a line at or before the last one given
// would land in a band already filled or handed out.
bool FollowsLastLine(const OutputSession &session, std::int32_t lineNumber) {
    if (lineNumber < 0) return false;
    const CommittedBand &last = session.planes[0].committed;
    return last.lastPlaceHeld < 0 || lineNumber > last.lastLine;
}

}  // namespace

// A set-up that failed part way leaves some buffers unallocated; such a page takes no lines.
bool PageIsSetUp(const OutputSession &session) {
    if (session.planeCount <= 0 || session.planeCount > kMaxPlanes || session.linesPerBand <= 0) return false;
    for (int i = 0; i < session.planeCount; ++i)
        if (!session.planes[i].band.start || !session.carry[i].start) return false;
    if (session.planeCount == kMaxPlanes)
        for (const BufferNode &light : session.lightLines)
            if (!light.start) return false;
    return true;
}

void SetCommittedBand(OutputSession &session, std::int32_t band) {
    for (int i = 0; i < session.planeCount; ++i) session.planes[i].committed.bandIndex = band;
}

LastOperation ChooseCase(const OutputSession &session) {
    const PlaneState &plane = session.planes[0];
    if (plane.incoming.bandIndex == plane.committed.bandIndex) return LastOperation::kSameBand;
    if (plane.committed.lastPlaceHeld == -1) return LastOperation::kFirstBand;
    return LastOperation::kNewBand;
}

void CompleteCurrentBand(OutputSession &session) {
    for (int i = 0; i < session.planeCount; ++i) {
        CommittedBand &committed = session.planes[i].committed;
        for (int line = committed.lastPlaceHeld + 1; line < session.linesPerBand; ++line)
            (void)AppendBlankLine(session.planes[i].band);
        committed.lastPlaceHeld = static_cast<std::int16_t>(session.linesPerBand - 1);
    }
}

void PlanBandEmission(const OutputSession &session, SmallCommandPlan &plan) {
    plan.AddSkip(session.pendingSkip);
    plan.Add(static_cast<std::uint32_t>(kSelectSevenPlanes.size()));
}

void EmitBand(OutputSession &session) {
    // A block of a completed band holds linesPerBand lines; one byte each means all are blank.
    PlaneSelection selection = PlaneSelection::kNone;
    for (int i = 0; i < session.planeCount; ++i) {
        BufferNode &band = session.planes[i].band;
        const std::uint16_t length = BlockLength(band.start);
        if (length != 0 && length != session.linesPerBand) {
            selection = i == 0 ? PlaneSelection::kFirstPlane : PlaneSelection::kAllPlanes;
        } else {
            ResetBlock(band);
        }
    }
    if (selection == PlaneSelection::kNone) {
        // Only the top band (2^31 - 1 at one line a band) could count past the largest skip, and
        // no band follows it to send the skip before: the count stops there.
        if (session.pendingSkip < std::numeric_limits<std::int32_t>::max()) ++session.pendingSkip;
        return;
    }
    if (session.pendingSkip > 0) {
        (void)SendRasterSkip(session, session.pendingSkip);
        session.pendingSkip = 0;
    }
    if (selection != session.selectedPlanes) {
        (void)AppendSmallCommand(session, PlaneSelectionCommand(selection, session.planes[1].lightSplit));
        session.selectedPlanes = selection;
    }
    const int blocks = selection == PlaneSelection::kFirstPlane ? 1 : session.planeCount;
    for (int i = 0; i < blocks; ++i) (void)AppendNodeContents(*session.commandList, session.planes[i].band);
}

extern "C" BANDOUT_EXPORT std::uint16_t BANDOUT_CALL OutputProduce(OutputHandle *handle, RasterLine *line,
                                                                   CommandList **list) {
    OutputSession *session = SessionOf(handle);
    if (!session || !line || !list) return kBadParameters;
    if (session->listOutstanding) return kListOutstanding;
    if (!PageIsSetUp(*session) || !FollowsLastLine(*session, line->lineNumber)) return kBadParameters;

    PrepareLines(*session, *line);
    const LastOperation productionCase = ChooseCase(*session);

    SmallCommandPlan plan;
    if (session->headerState != HeaderState::kSent) plan.Add(kPageHeaderSize);
    if (productionCase == LastOperation::kNewBand) {
        PlanBandEmission(*session, plan);
        plan.AddSkip(session->planes[0].incoming.bandIndex - session->planes[0].committed.bandIndex - 1);
    }
    if (!plan.Reserve(session->smallCommands)) return kTableOrBufferFailed;
    if (!PlaceLine(*session, *line, productionCase)) return kBadParameters;

    // From here on nothing can fail: the nodes are reserved and the line is in its blocks.
    session->listOutstanding = true;
    StartCommandList(*session->commandList);
    if (session->headerState != HeaderState::kSent) {
        (void)AppendSmallCommand(*session, MakePageHeader(session->linesPerBand));
        session->headerState = HeaderState::kSent;
    }
    session->lastOperation = productionCase;
    switch (productionCase) {
        case LastOperation::kSameBand: AppendLines(*session); break;
        case LastOperation::kFirstBand: StartFirstBand(*session); break;
        default: StartNewBand(*session); break;
    }
    *list = session->commandList;
    return kOutputOk;
}
