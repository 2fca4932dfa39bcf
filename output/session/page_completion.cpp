// The end of a page (OutputFlush in normal mode, OutputFormFeed in continuous mode) and
// OutputComplete, the host's acknowledgement of every handed-back list, which commits the line
// state and recycles or releases the buffers the pieces pointed into.
#include <algorithm>
#include <cstring>

#include "band_emission.h"
#include "block.h"
#include "commands.h"
#include "page_setup.h"

namespace {

// Band numbers reach 2^31 - 1 at one line a band, so a limit one band past the current one is
// worked out in 64 bits: in 32 it would wrap below every band and the page's last band would be
// lost.

// Hands out the band in progress when it lies before the band limit. The committed band index
// stays where it is; OutputComplete counts past the band when it recycles the band buffers.
void EmitCurrentBandBefore(OutputSession &session, std::int64_t limitBand) {
    const std::int64_t old = session.planes[0].committed.bandIndex;
    if (old < limitBand) EmitBand(session);
}

// Empties the band buffers when the last call handed their band out (a band below limitBand), and
// counts the committed band index on past it: never past limitBand, so it stays a 32-bit number.
void RecycleHandedOutBand(OutputSession &session, std::int32_t limitBand) {
    const std::int64_t old = session.planes[0].committed.bandIndex;
    if (old >= limitBand) return;
    for (int i = 0; i < session.planeCount; ++i) ResetBlock(session.planes[i].band);
    SetCommittedBand(session, static_cast<std::int32_t>(old + 1));
}

// After the new-band case: the band buffer takes over what the carry buffer began, header and
// length included, and the carry buffer holds an empty block again.
void MoveCarryIntoBand(OutputSession &session) {
    for (int i = 0; i < session.planeCount; ++i) {
        BufferNode &band = session.planes[i].band;
        BufferNode &carry = session.carry[i];
        const std::uint32_t used = BytesInUse(carry);
        std::memcpy(band.start, carry.start, used);
        band.cursor = band.start + used;
        ResetBlock(carry);
    }
}

void CommitLines(OutputSession &session) {
    for (int i = 0; i < session.planeCount; ++i) {
        PlaneState &plane = session.planes[i];
        plane.committed = {plane.incoming.bandIndex, plane.incoming.lineNumber, plane.incoming.placeInBand};
    }
}

// The band that a form feed of length raster lines ends before (signed division, toward zero).
std::int32_t FeedTargetBand(const OutputSession &session, std::int32_t length) {
    return length / session.linesPerBand;
}

}  // namespace

extern "C" {

BANDOUT_EXPORT std::uint16_t BANDOUT_CALL OutputFlush(OutputHandle *handle, CommandList **list) {
    OutputSession *session = SessionOf(handle);
    if (!session || !list) return kBadParameters;
    if (session->listOutstanding) return kListOutstanding;
    if (!PageIsSetUp(*session)) return kBadParameters;

    if (!session->continuous) {
        SmallCommandPlan plan;
        PlanBandEmission(*session, plan);
        if (!plan.Reserve(session->smallCommands)) return kTableOrBufferFailed;
    }
    StartCommandList(*session->commandList);
    session->lastOperation = LastOperation::kFlushed;
    // In continuous mode the flush only ends the job: the list is empty, and OutputComplete
    // releases the page buffers.
    if (!session->continuous) {
        CompleteCurrentBand(*session);
        EmitCurrentBandBefore(*session, std::int64_t{session->planes[0].committed.bandIndex} + 1);
    }
    session->listOutstanding = true;
    *list = session->commandList;
    return kOutputOk;
}

BANDOUT_EXPORT std::uint16_t BANDOUT_CALL OutputFormFeed(OutputHandle *handle, CommandList **list,
                                                         std::int32_t length) {
    OutputSession *session = SessionOf(handle);
    if (!session || !list) return kBadParameters;
    if (session->listOutstanding) return kListOutstanding;
    if (!session->continuous || !PageIsSetUp(*session)) return kBadParameters;

    SmallCommandPlan plan;
    plan.Add(kPageHeaderSize);
    PlanBandEmission(*session, plan);
    if (!plan.Reserve(session->smallCommands)) return kTableOrBufferFailed;

    StartCommandList(*session->commandList);
    (void)AppendSmallCommand(*session, MakePageHeader(session->linesPerBand));
    session->lastOperation = LastOperation::kFedForm;
    session->feedLength = length;
    CompleteCurrentBand(*session);
    EmitCurrentBandBefore(*session, FeedTargetBand(*session, length));
    session->listOutstanding = true;
    *list = session->commandList;
    return kOutputOk;
}

BANDOUT_EXPORT std::uint16_t BANDOUT_CALL OutputComplete(OutputHandle *handle, std::uint32_t) {
    OutputSession *session = SessionOf(handle);
    if (!session) return kBadParameters;
    // Without a list outstanding there is nothing to acknowledge; repeating the last action would,
    // after the new-band case, copy an empty carry buffer over the band and lose its lines.
    if (!session->listOutstanding) return kOutputOk;

    switch (session->lastOperation) {
        case LastOperation::kSameBand:
        case LastOperation::kFirstBand:
            CommitLines(*session);
            break;
        case LastOperation::kNewBand:
            RecycleHandedOutBand(*session, session->planes[0].incoming.bandIndex);
            MoveCarryIntoBand(*session);
            CommitLines(*session);
            break;
        case LastOperation::kFlushed:
            ReleasePageBuffers(*session);
            break;
        case LastOperation::kFedForm:
            RecycleHandedOutBand(*session, FeedTargetBand(*session, session->feedLength));
            break;
        case LastOperation::kNothing:
            break;
    }
    ReleaseFollowers(session->smallCommands);
    session->listOutstanding = false;
    return kOutputOk;
}

}  // extern "C"
