// The database walk. A print-mode body is read only where its header says records lie, and only
// after the body is known to hold them; a body that claims more is refused, not read beyond.
#include "database_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <span>

#include "byte_order.h"
#include "database_container.h"
#include "database_image.h"
#include "tone_curves.h"

namespace {

// A stretch of a record holding numbers of one width, both ends inclusive.
struct NumberRange {
    std::uint16_t first, last, width;
};

struct RecordLayout {
    std::size_t size;
    std::size_t idAt;
    bool shortId;  // a 16-bit id, widened with its sign
    std::array<NumberRange, 5> numbers;
    std::size_t numberCount;
};

// The three known layouts: their size, where the tone-table id stands, and which stretches hold
// numbers (converted to host order) rather than bytes.
constexpr std::array<RecordLayout, 3> kRecordLayouts = {{
    {164, 64, false, {{{0, 103, 4}, {152, 159, 4}}}, 2},
    {296, 36, false, {{{0, 107, 4}, {156, 163, 4}}}, 2},
    {300, 22, true, {{{0, 3, 4}, {4, 23, 2}, {24, 91, 4}, {140, 147, 4}, {280, 299, 2}}}, 5},
}};

const RecordLayout *LayoutOf(std::uint16_t layout) {
    return layout < kRecordLayouts.size() ? &kRecordLayouts[layout] : nullptr;
}

constexpr std::uint32_t kModeDirectory = kModeDirectorySlot;
constexpr std::uint32_t kToneDirectory = kToneDirectorySlot;

std::int16_t SectionNumberOf(std::int32_t id) { return static_cast<std::int16_t>(id & 0xFFFF); }

// Numbers of a body already converted to host order.
template <typename Number>
Number HostNumber(const std::uint8_t *at) {
    Number value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

Result<ModeBody> LoadModeSection(CalibrationContext &context, std::int16_t number, ModeSection &section) {
    section = ModeSection{};
    const Status loaded = LoadSection(context, kModeSectionTag, number, kModeDirectory);
    if (loaded != kOk) return Failed{loaded};
    const std::span<std::uint8_t> body = context.section.Bytes();
    if (body.size() < kModeBodyHeaderSize) {
        ReleaseSection(context);
        return ModeBody::Malformed;
    }
    const std::uint8_t code = ConversionCode(context.hostOrder, kOrderRecordWords);
    ConvertOrder(code, body.first(kModeBodyHeaderSize), 4);
    // The layout is the low 16 bits of the first word.
    section.layout = static_cast<std::uint16_t>(HostNumber<std::uint32_t>(body.data()) & 0xFFFF);
    std::int32_t count = HostNumber<std::int32_t>(body.data() + 4);
    const RecordLayout *layout = LayoutOf(section.layout);
    // A negative count holds no records.
    if (count < 0) count = 0;
    if (count > kMaxModeRecords ||
        (layout && static_cast<std::uint64_t>(count) * layout->size > body.size() - kModeBodyHeaderSize)) {
        ReleaseSection(context);
        return ModeBody::Malformed;
    }
    section.count = layout ? count : 0;
    section.recordSize = layout ? layout->size : 0;
    section.records = body.data() + kModeBodyHeaderSize;
    if (!layout) return ModeBody::Usable;
    for (std::int32_t i = 0; i < section.count; ++i) {
        std::uint8_t *record = section.records + static_cast<std::size_t>(i) * layout->size;
        for (std::size_t r = 0; r < layout->numberCount; ++r) {
            const NumberRange &range = layout->numbers[r];
            ConvertOrder(code, std::span(record + range.first, range.last - range.first + 1u), range.width);
        }
    }
    return ModeBody::Usable;
}

bool RecordTableId(const ModeSection &section, std::int32_t i, std::int32_t &id) {
    const RecordLayout *layout = LayoutOf(section.layout);
    if (!layout || i < 0 || i >= section.count) return false;
    // The numbers are in host order now.
    const std::uint8_t *at = section.records + static_cast<std::size_t>(i) * layout->size + layout->idAt;
    id = layout->shortId ? HostNumber<std::int16_t>(at) : HostNumber<std::int32_t>(at);
    return true;
}

Status CollectTableIds(CalibrationContext &context) {
    std::fill(std::begin(context.tableIds), std::end(context.tableIds), -1);
    context.tableIdCount = 0;
    for (std::size_t position = 0; position < kModeSectionNumbers.size(); ++position) {
        ModeSection section;
        const Result<ModeBody> loaded = LoadModeSection(context, ModeSectionNumber(position), section);
        // A section the copy does not hold, or cannot give, adds nothing; a malformed one stops
        // the walk before any tone table changes.
        if (!loaded.Ok()) continue;
        if (*loaded == ModeBody::Malformed) return kFileFailed;
        bool full = false;
        for (std::int32_t i = 0; i < section.count && !full; ++i) {
            std::int32_t id;
            if (!RecordTableId(section, i, id)) continue;
            const std::int32_t *known = context.tableIds + context.tableIdCount;
            if (std::find(static_cast<const std::int32_t *>(context.tableIds), known, id) != known) continue;
            context.tableIds[static_cast<std::size_t>(context.tableIdCount++)] = id;
            full = context.tableIdCount == static_cast<std::int16_t>(kMaxTableIds);
        }
        ReleaseSection(context);
        // At most 255 distinct tables can be calibrated: reaching 256 stops the walk.
        if (full) return kFileFailed;
    }
    return kOk;
}

Status LoadToneSection(CalibrationContext &context, std::int32_t id) {
    return LoadSection(context, kToneSectionTag, SectionNumberOf(id), kToneDirectory);
}

Status StoreToneSection(CalibrationContext &context, std::int32_t id) {
    return StoreSection(context, kToneSectionTag, SectionNumberOf(id), kToneDirectory);
}

namespace {

// Calibrates every collected table of the database as the context reaches it (its image while
// one is held); kOk, or kFileFailed for whatever stops the walk.
Status CalibrateTables(CalibrationContext &context) {
    if (CollectTableIds(context) != kOk) return kFileFailed;
    for (std::int16_t k = 0; k < context.tableIdCount; ++k) {
        const std::int32_t id = context.tableIds[static_cast<std::size_t>(k)];
        // A table that no built-in set names keeps its bytes: it is only looked for, so that a
        // table the copy cannot give still stops the walk, and neither read nor written back.
        if (!HasCurveSet(id)) {
            if (FindSection(context, kToneSectionTag, SectionNumberOf(id), kToneDirectory) != kOk) return kFileFailed;
            continue;
        }
        if (LoadToneSection(context, id) != kOk) return kFileFailed;
        if (ApplyToneCurves(context, id, context.section.Bytes()) != kOk) {
            ReleaseSection(context);
            return kFileFailed;
        }
        const Status stored = StoreToneSection(context, id);
        ReleaseSection(context);
        if (stored != kOk) return kFileFailed;
    }
    return kOk;
}

}  // namespace

// The walk runs on an image of the copy. What the stores put into it goes back also when a later
// table stops the walk, so that the copy holds what a store after each table would have left.
Status UpdateToneTables(CalibrationContext &context) {
    if (ReadImage(context.database, context.image) != kOk) return kFileFailed;
    Status status = CalibrateTables(context);
    if (WriteChanges(context.database, context.image) != kOk) status = kFileFailed;
    ReleaseImage(context.image);
    return status;
}

Status CalibrateCopy(CalibrationContext &context) {
    if (OpenFile(context.database, context.targetDir, CopyName(context), OpenMode::ReadWrite) != kOk) return kFileFailed;
    const Status status = UpdateToneTables(context);
    context.database.Close();
    return status;
}
