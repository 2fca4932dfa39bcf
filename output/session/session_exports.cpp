// The exports that create, configure and destroy an output session.
#include <cstring>
#include <new>
#include <utility>

#include "bandout.h"
#include "block.h"
#include "page_setup.h"
#include "session.h"

namespace {

bool VersionAccepted(std::int16_t version) {
    return version >= kFirstParameterVersion && version <= kLastParameterVersion;
}

// The module handle of a record; it lies unaligned on 64-bit builds.
HMODULE ModuleOf(const JobParameters &params) {
    HMODULE module;
    std::memcpy(&module, reinterpret_cast<const std::uint8_t *>(&params) + offsetof(JobParameters, module),
                sizeof module);
    return module;
}

}  // namespace

extern "C" {

BANDOUT_EXPORT std::uint16_t BANDOUT_CALL OutputOpen(OutputHandle *handle) {
    if (!handle) return kOutputOpenFailed;
    *handle = nullptr;
    OwnedBlock self;
    if (!self.Allocate(sizeof(OutputSession))) return kOutputOpenFailed;
    auto *session = new (self.Address()) OutputSession;
    session->self = std::move(self);
    // A partly built session stays in the handle variable; OutputClose releases whatever it holds.
    *handle = session;
    if (!session->listBlock.Allocate(sizeof(CommandList))) return kOutputOpenFailed;
    session->commandList = session->listBlock.As<CommandList>();
    if (!AllocateNodeBuffer(session->smallCommands, kSmallCommandSize)) return kOutputOpenFailed;
    return kOutputSessionCreated;
}

BANDOUT_EXPORT std::uint16_t BANDOUT_CALL OutputInit(OutputHandle *handle, const JobParameters *params) {
    OutputSession *session = SessionOf(handle);
    if (!session || !params || !VersionAccepted(params->version)) return kBadParameters;
    ReleasePageBuffers(*session);
    VoidOutstandingList(*session);
    session->continuous = false;
    if (LoadTables(*session, ModuleOf(*params)) != kOutputOk) return kTableOrBufferFailed;
    session->partSetupDone = false;
    const std::uint16_t status = OutputInitPart(handle, params);
    if (OutputFailed(status)) return status;
    session->partSetupDone = true;
    return kOutputOk;
}

BANDOUT_EXPORT std::uint16_t BANDOUT_CALL OutputInitTwo(OutputHandle *handle, const JobParameters *params,
                                                        std::int16_t version) {
    OutputSession *session = SessionOf(handle);
    if (!session || !params) return kBadParameters;
    // The record given may be the session's own copy: move, not copy.
    std::memmove(&session->paramsCopy, params, sizeof(JobParameters));
    session->paramsCopy.version = version;
    session->paramsCopied = true;
    return OutputInit(handle, &session->paramsCopy);
}

BANDOUT_EXPORT std::uint16_t BANDOUT_CALL OutputInitPart(OutputHandle *handle, const JobParameters *params) {
    OutputSession *session = SessionOf(handle);
    if (!session || !params) return kBadParameters;
    if (session->paramsCopied && params != &session->paramsCopy) {
        const std::int16_t keptVersion = session->paramsCopy.version;
        std::memcpy(&session->paramsCopy, params, sizeof(JobParameters));
        session->paramsCopy.version = keptVersion;
    }
    if (session->partSetupDone) {
        session->partSetupDone = false;
        return kOutputOk;
    }
    if (session->continuous) {
        // Between pages of a continuous job only the line states start afresh; the mode of the
        // first page holds for the whole job. A form feed that ended before the band holding the
        // page's last lines left that band in the buffers, neither sent nor emptied: it is dropped
        // here, so the next page's lines start a well-formed block.
        ResetLineStates(*session);
        for (int i = 0; i < session->planeCount; ++i) {
            if (session->planes[i].band.start) ResetBlock(session->planes[i].band);
            if (session->carry[i].start) ResetBlock(session->carry[i]);
        }
        session->pendingSkip = 0;
        return kOutputOk;
    }
    // The tables are loaded by OutputInit; a session that never had one cannot set a page up.
    if (!session->modeTable) return kBadParameters;
    return SetUpPage(*session, *params);
}

BANDOUT_EXPORT void BANDOUT_CALL OutputClose(OutputHandle *handle) {
    OutputSession *session = SessionOf(handle);
    if (!session) return;
    // The session lies in its own block: the block is taken out before the session ends, and goes
    // back after every block the session owns.
    OwnedBlock self = std::move(session->self);
    session->~OutputSession();
}

}  // extern "C"
