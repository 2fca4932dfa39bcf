/*
 * Builds the whole table database in memory and returns it as one byte vector. Each resolution
 * gets a section of equal-sized mode records, row by row and column by column within a row, and
 * the tone-table ids those records name are gathered along the way. Only then are the tone
 * sections added, one per distinct id, so that each id in a record has a section to lead to.
 */
#include "printer_database.h"

#include <algorithm>

#include "database_builder.h"
#include "printer_tables.h"

namespace printer_tables {

namespace {

constexpr std::size_t kColourSlots = 4;

fixtures::Bytes ModeSection(std::size_t resolution) {
    fixtures::ByteWriter body(fixtures::ByteOrder::Little);
    body.U32(kRecordLayout);
    body.U32(static_cast<std::uint32_t>(modes::kRows * modes::kColumns));
    body.U32(0);
    for (int row = 0; row < modes::kRows; ++row)
        for (int column = 0; column < modes::kColumns; ++column) {
            const std::size_t start = body.Size();
            // Zeroes the whole record first, so that the fields not set below read as 0. Offsets
            // count from start, which includes the 12 header bytes: with eight columns, row 1,
            // column 2 starts at 12 + 10 * 164 = 1652.
            body.PadTo(start + kRecordSize, 0);
            body.Put32At(start + kResolutionAt, static_cast<std::uint32_t>(kResolutions[resolution]));
            body.Put32At(start + kRowAt, static_cast<std::uint32_t>(row));
            body.Put32At(start + kColumnAt, static_cast<std::uint32_t>(column));
            body.Put32At(start + kToneTableAt,
                         static_cast<std::uint32_t>(kToneTables[resolution][static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]));
        }
    return body.Take();
}

}  // namespace

std::vector<std::uint8_t> PrinterDatabase() {
    fixtures::DatabaseBuilder builder;
    builder.Identification(kIdentification);
    std::vector<std::int16_t> tables;
    for (std::size_t r = 0; r < kResolutions.size(); ++r) {
        builder.AddSection(fixtures::kModeKind, kModeSections[r], ModeSection(r));
        for (const ColumnTables &row : kToneTables[r])
            for (std::int16_t id : row)
                if (std::find(tables.begin(), tables.end(), id) == tables.end()) tables.push_back(id);
    }
    // Puts the tone sections in ascending id order, whatever order the modes name them in.
    std::sort(tables.begin(), tables.end());
    const std::vector<fixtures::Curve> identity(kColourSlots, fixtures::IdentityCurve());
    for (std::int16_t id : tables)
        builder.AddSection(fixtures::kToneKind, id, fixtures::PlainToneBody(identity, 0, fixtures::ByteOrder::Little));
    return builder.Build();
}

}  // namespace printer_tables
