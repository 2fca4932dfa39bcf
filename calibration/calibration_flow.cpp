// The flow of ZRCalibration, the module's one export. Nothing is allocated and no file is touched
// before the request has passed its checks; every path hands a name back and releases the context.
#include "calibration_flow.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "argument_checks.h"
#include "copy_names.h"
#include "database_container.h"
#include "database_image.h"
#include "database_walk.h"
#include "file_access.h"
#include "index_file.h"
#include "index_writer.h"
#include "names.h"

namespace {

std::string_view SourceName(const CalibrationContext &context) { return NameInField(context.names->sourceName); }

// A recorded copy name that could be used as the copy: a plain name that is neither the source's
// nor the index file's.
bool IsUsableRecordedName(const CalibrationContext &context, std::size_t position) {
    const std::string_view name = NameInField(context.records.All()[position].name);
    return IsPlainFileName(name) && !IsReservedCopyName(context, name);
}

bool AnyRecordDropped(const CalibrationContext &context) {
    const std::span<const IndexRecord> records = context.records.All();
    return std::any_of(records.begin(), records.end(), [](const IndexRecord &record) { return record.dropped; });
}

// A copy whose calibration did not finish must not stay behind under its name: its identification
// string equals the source's, so the next call would take it as current. Only a copy that this call
// began to write is deleted: a call that failed before (a missing source, say) leaves the copy it
// found, current or another key's, as it was. A copy name never names the source or the index
// (FindCopy and MakeCopyName see to it); the check stands here as well, where a file is deleted.
void DeleteFailedCopy(CalibrationContext &context) {
    if (!context.copyBegun || IsReservedCopyName(context, CopyName(context))) return;
    (void)RemoveFile(context.targetDir, CopyName(context));
}

}  // namespace

Result<Outcome> FindCopy(CalibrationContext &context) {
    Outcome outcome = Outcome::NewIndex;
    {
        // The text is not needed once parsed: its block goes before the copy name is made.
        FileBytes text;
        const Result<FileRead> read = ReadIndex(context, text);
        if (read.Failure() == kOutOfMemory) return Failed{kOutOfMemory};
        // An index that cannot be opened or read is replaced, as a malformed one is.
        if (read.Ok() && *read == FileRead::Read) {
            const Result<ParsedIndex> parsed = ParseIndex(context, text.Bytes());
            if (!parsed.Ok()) return Failed{parsed.Failure()};
            if (*parsed == ParsedIndex::Records) {
                // The first record of the key that names a usable copy is the copy; those of the key
                // before it that name the source database, the index file itself or no file at all
                // are passed over. When none is usable, every one of them is given up as
                // MakeCopyName gives one up, so the index is written anew without them: a record of
                // the key left above the new line would be found first by the next call, which
                // would then make yet another copy instead of finding this one.
                for (std::optional<std::size_t> position = FindRecord(context); position;
                     position = FindRecord(context, *position + 1)) {
                    if (IsUsableRecordedName(context, *position)) {
                        std::memcpy(context.copyName, context.records.All()[*position].name, kDatabaseNameSize);
                        return Outcome::Found;
                    }
                    context.records.All()[*position].dropped = true;
                }
                outcome = Outcome::NewRecord;
            }
        }
    }
    const Status named = MakeCopyName(context, outcome);
    if (named != kOk) return Failed{named};
    return outcome;
}

Outcome CheckCopy(const CalibrationContext &context) {
    if (!FileExists(context.targetDir, CopyName(context))) return Outcome::Rebuild;
    char source[kIdentSize] = {};
    char recorded[kIdentSize] = {};
    if (ReadDatabaseIdent(SourceName(context), context.sourceDir, source, context.hostOrder) != kOk ||
        ReadDatabaseIdent(CopyName(context), context.targetDir, recorded, context.hostOrder) != kOk ||
        std::memcmp(source, recorded, kIdentSize) != 0) {
        return Outcome::Rebuild;
    }
    return Outcome::Found;
}

Status CopyDatabase(CalibrationContext &context) {
    FileBytes source;
    const Result<FileRead> read = ReadWhole(context.sourceDir, SourceName(context), source);
    if (!read.Ok() || *read != FileRead::Read) return kFileFailed;
    if (CreateFresh(context.targetDir, CopyName(context)) != kOk) return kFileFailed;
    context.copyBegun = true;
    // The source's bytes are written whole, in one write, at the start of the new file.
    if (WriteAt(context.targetDir, CopyName(context), 0, source.Bytes()) != kOk) return kFileFailed;
    // The walk reads the copy, of the same size, into the block the copy was written from.
    KeepImageBlock(context.image, std::move(source.block), source.size);
    return kOk;
}

Status RecordCopy(CalibrationContext &context, Outcome outcome) {
    if (AnyRecordDropped(context)) return RewriteIndex(context);
    return AddIndexLine(context, outcome);
}

namespace {

// The export's work; the export only turns the status into the host's 16-bit number.
Status Calibrate(const DeviceInfo *device, DatabaseNames *names, const std::int16_t *adjustments,
                 const WCHAR *sourceDir, const WCHAR *targetDir) {
    if (!names) return kNotAllowed;
    Status status = CheckDeviceClass(device);
    if (status == kOk) status = CheckAdjustments(device, adjustments);
    if (status != kOk || IsSkipRequested(device, adjustments)) {
        HandBackName(nullptr, names, status);
        return status;
    }
    // Names that reach a path must stay inside their directory.
    char indexName[kIndexNameSize];
    BuildIndexName(names->indexPrefix, device->deviceNumber, indexName);
    if (!IsPlainFileName(NameInField(names->sourceName)) || !IsPlainFileName(indexName)) {
        HandBackName(nullptr, names, kFileFailed);
        return kFileFailed;
    }

    OwnedContext context;
    if (context.Create({device, names, adjustments, sourceDir, targetDir}) != kOk) {
        HandBackName(nullptr, names, kOutOfMemory);
        return kOutOfMemory;
    }
    const Result<Outcome> found = FindCopy(*context);
    status = found.Failure();
    if (found.Ok()) {
        const Outcome outcome = *found == Outcome::Found ? CheckCopy(*context) : *found;
        if (outcome != Outcome::Found) {
            status = CopyDatabase(*context);
            if (status == kOk) status = CalibrateCopy(*context);
            if (status != kOk) {
                DeleteFailedCopy(*context);
            } else if (outcome != Outcome::Rebuild) {
                status = RecordCopy(*context, outcome);
            }
        }
    }
    HandBackName(context.Get(), names, status);
    return status;
}

}  // namespace

extern "C" TONECAL_EXPORT std::int16_t TONECAL_CALL ZRCalibration(const DeviceInfo *device, DatabaseNames *names,
                                                                  const std::int16_t *adjustments,
                                                                  const TonecalPathChar *sourceDir,
                                                                  const TonecalPathChar *targetDir) {
    return static_cast<std::int16_t>(Calibrate(device, names, adjustments, sourceDir, targetDir));
}
