// The working record of one calibration call: making it, handing the database name back to the
// host, and ending it.
#include "context.h"

#include <cstring>
#include <memory>
#include <new>

Status OwnedContext::Create(const CalibrationRequest &request) {
    Release();
    if (!block_.Allocate(sizeof(CalibrationContext))) return kOutOfMemory;
    context_ = new (block_.Address()) CalibrationContext(request);
    return kOk;
}

void OwnedContext::Release() {
    if (context_) std::destroy_at(context_);
    context_ = nullptr;
    block_.Release();
}

void HandBackName(const CalibrationContext *context, DatabaseNames *names, Status status) {
    if (!names) return;
    const char *chosen = context && status == kOk ? context->copyName : names->sourceName;
    std::memset(names->resultName, 0, sizeof names->resultName);
    for (std::size_t i = 0; i < sizeof names->resultName; ++i) {
        names->resultName[i] = chosen[i];
        if (!chosen[i]) break;
    }
}
