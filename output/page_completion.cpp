// The end of a page (OutputFlush in normal mode, OutputFormFeed in continuous mode) and
// OutputComplete, the host's acknowledgement of every handed-back list, which commits the line
// state and recycles or releases the buffers the pieces pointed into.
#include <algorithm>
#include <cstring>

#include "band_emission.h"
#include "commands.h"
#include "page_setup.h"

namespace {

// Band numbers reach 2^31 - 1 at one line a band, so a limit one band past the current one is
// worked out in 64 bits: in 32 it would wrap below every band and the page's last band would be
// lost.

// Hands out the band in progress when it begins before the band limit: only the current band, and
// none when limit is at or below it. The committed band index stays where it is; OutputComplete
// counts past the band when it recycles the band buffers.
void EmitCurrentBandBefore(OutputSession &session, std::int64_t limitBand) {
    const std::int64_t old = session.planes[0].committed.bandIndex;
    const std::int64_t limit = std::min(limitBand, old + session.ringLength);
    for (std::int64_t band = old; band < limit; ++band) EmitBand(session);
}

// Empties the band buffers of the bands below limitBand that the last call handed out, counting the
// committed band index on past them (never past limitBand, so it stays a 32-bit band number).
void RecycleHandedOutBands(OutputSession &session, std::int32_t limitBand) {
    const std::int64_t old = session.planes[0].committed.bandIndex;
    const std::int64_t limit = std::min<std::int64_t>(limitBand, old + session.ringLength);
    for (std::int64_t band = old; band < limit; ++band) {
        for (int i = 0; i < session.planeCount; ++i) ResetBandBuffer(session.planes[i].band);
        SetCommittedBand(session, static_cast<std::int32_t>(band + 1));
    }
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
        ResetBandBuffer(carry);
    }
}

void CommitLines(OutputSession &session) {
    for (int i = 0; i < session.planeCount; ++i) session.planes[i].committed = session.planes[i].incoming;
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
    if (session->listOutstanding == 1) return kListOutstanding;
    if (!PageIsSetUp(*session)) return kBadParameters;

    if (session->continuous != 1) {
        SmallCommandPlan plan;
        PlanBandEmission(*session, plan);
        if (!plan.Reserve(session->smallCommands)) return kTableOrBufferFailed;
    }
    StartCommandList(*session->commandList);
    session->lastOperation = kFlushed;
    // In continuous mode the flush only ends the job: the list is empty, and OutputComplete
    // releases the page buffers.
    if (session->continuous != 1) {
        CompleteCurrentBand(*session);
        EmitCurrentBandBefore(*session, std::int64_t{session->planes[0].committed.bandIndex} + session->ringLength);
    }
    session->listOutstanding = 1;
    *list = session->commandList;
    return kOutputOk;
}

BANDOUT_EXPORT std::uint16_t BANDOUT_CALL OutputFormFeed(OutputHandle *handle, CommandList **list,
                                                         std::int32_t length) {
    OutputSession *session = SessionOf(handle);
    if (!session || !list) return kBadParameters;
    if (session->listOutstanding == 1) return kListOutstanding;
    if (session->continuous != 1 || !PageIsSetUp(*session)) return kBadParameters;

    SmallCommandPlan plan;
    plan.Add(kPageHeaderSize);
    PlanBandEmission(*session, plan);
    if (!plan.Reserve(session->smallCommands)) return kTableOrBufferFailed;

    StartCommandList(*session->commandList);
    (void)AppendSmallCommand(*session, MakePageHeader(session->linesPerBand));
    session->lastOperation = kFedForm;
    session->feedLength = length;
    CompleteCurrentBand(*session);
    EmitCurrentBandBefore(*session, FeedTargetBand(*session, length));
    session->listOutstanding = 1;
    *list = session->commandList;
    return kOutputOk;
}

BANDOUT_EXPORT std::uint16_t BANDOUT_CALL OutputComplete(OutputHandle *handle, std::uint32_t) {
    OutputSession *session = SessionOf(handle);
    if (!session) return kBadParameters;
    // Without a list outstanding there is nothing to acknowledge; repeating the last action would,
    // after the new-band case, copy an empty carry buffer over the band and lose its lines.
    if (session->listOutstanding != 1) return kOutputOk;

    switch (session->lastOperation) {
        case kSameBand:
        case kFirstBand:
            CommitLines(*session);
            break;
        case kNewBand:
            RecycleHandedOutBands(*session, session->planes[0].incoming.bandIndex);
            MoveCarryIntoBand(*session);
            CommitLines(*session);
            break;
        case kFlushed:
            ReleasePageBuffers(*session);
            break;
        case kFedForm:
            RecycleHandedOutBands(*session, FeedTargetBand(*session, session->feedLength));
            break;
        default:
            break;
    }
    ReleaseFollowers(session->smallCommands);
    session->listOutstanding = 0;
    return kOutputOk;
}

}  // extern "C"
