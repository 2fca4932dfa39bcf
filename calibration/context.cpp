// The working record of one calibration call: creating it, handing the database name back to the
// host, and releasing it.
#include "context.h"

#include <cstring>

Status CreateContext(const CalibrationRequest &request, CalibrationContext **context) {
    *context = nullptr;
    MemoryBlock self{};
    if (!AllocateBlock(self, sizeof(CalibrationContext))) return kOutOfMemory;
    auto *created = static_cast<CalibrationContext *>(LockBlock(self));
    created->self = self;
    created->device = request.device;
    created->names = request.names;
    created->adjustments = request.adjustments;
    created->sourceDir = request.sourceDir;
    created->targetDir = request.targetDir;
    created->hostOrder = kNativeHostOrder;
    created->outcome = Outcome::Undecided;
    std::memset(created->indexName, 0, sizeof created->indexName);
    std::memset(created->copyName, 0, sizeof created->copyName);
    created->recordCount = 0;
    created->records = nullptr;
    ClearBuffer(created->recordBuffer);
    *context = created;
    return kOk;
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

// Besides the record table, the index text, the walk's image and a loaded section are released
// here, so that a step that ends early on a failure cannot leave a block behind.
void ReleaseContext(CalibrationContext *context) {
    if (!context) return;
    ReleaseBuffer(context->recordBuffer);
    ReleaseBuffer(context->indexFile.buffer);
    ReleaseImage(context->image);
    UnlockBlock(context->database.section.block);
    ReleaseBlock(context->database.section.block);
    // The descriptor lies inside the memory being returned: take it out first.
    MemoryBlock self = context->self;
    UnlockBlock(self);
    ReleaseBlock(self);
}
