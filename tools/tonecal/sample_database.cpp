#include "sample_database.h"

#include <cmath>
#include <span>

#include "database_builder.h"

namespace tools {

namespace {

using fixtures::Curve;

// Gamma curves that differ a little from slot to slot and from table to table, so that a plot of
// the sample shows each curve apart and a calibrated copy differs visibly from its source.
Curve SampleCurve(int table, int slot) {
    const double gamma = 0.78 + 0.09 * slot + 0.03 * (table % 10);
    Curve curve{};
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] = static_cast<std::int16_t>(std::lround(4080.0 * std::pow(static_cast<double>(i) / 255.0, gamma)));
    return curve;
}

std::vector<Curve> SampleCurves(int table, int count) {
    std::vector<Curve> curves;
    for (int slot = 0; slot < count; ++slot) curves.push_back(SampleCurve(table, slot));
    return curves;
}

fixtures::Bytes PlainTable(int table, int count, std::size_t trailingBytes) {
    return fixtures::PlainToneBody(SampleCurves(table, count), trailingBytes, fixtures::ByteOrder::Little);
}

// A tagged table with one sub-block per colour index and an entry the module skips.
fixtures::Bytes TaggedTable(int table, int count) {
    std::vector<fixtures::TaggedSubBlock> subBlocks;
    for (int colour = 0; colour < count; ++colour) subBlocks.push_back({colour, SampleCurve(table, colour)});
    fixtures::TaggedToneTable tagged = fixtures::StandardTaggedTable(std::move(subBlocks));
    tagged.entries.insert(tagged.entries.begin(), {fixtures::kTagIgnored, 0});
    return fixtures::TaggedToneBody(tagged, fixtures::ByteOrder::Little);
}

fixtures::Bytes Modes(std::uint32_t layout, std::vector<std::int32_t> ids) {
    return fixtures::ModeSectionBody(layout, ids, fixtures::ByteOrder::Little);
}

}  // namespace

std::vector<std::uint8_t> SampleDatabase() {
    fixtures::DatabaseBuilder builder;
    builder.Identification(kSampleIdentification);
    // Print modes of every record layout. 1019 is not among the sections a calibration reads, so
    // the table only it names (1209) keeps its curves.
    builder.AddSection(fixtures::kModeKind, 1000, Modes(0, {1200, 1200, 1201, 1300}));
    builder.AddSection(fixtures::kModeKind, 1001, Modes(1, {1202, 1204, 1400}));
    builder.AddSection(fixtures::kModeKind, 1002, Modes(2, {1216, 1200, 1202}));
    builder.AddSection(fixtures::kModeKind, 1019, Modes(0, {1209}));
    // Tone tables: plain with 4 curves (with and without bytes after them), tagged, and tables
    // with 6 and 7 curves for which there are no built-in curves.
    builder.AddSection(fixtures::kToneKind, 1200, PlainTable(1200, 4, 64));
    builder.AddSection(fixtures::kToneKind, 1201, PlainTable(1201, 4, 0));
    builder.AddSection(fixtures::kToneKind, 1202, TaggedTable(1202, 4));
    builder.AddSection(fixtures::kToneKind, 1204, PlainTable(1204, 4, 16));
    builder.AddSection(fixtures::kToneKind, 1209, PlainTable(1209, 4, 0));
    builder.AddSection(fixtures::kToneKind, 1216, PlainTable(1216, 4, 0));
    builder.AddSection(fixtures::kToneKind, 1300, PlainTable(1300, 6, 0));
    builder.AddSection(fixtures::kToneKind, 1400, TaggedTable(1400, 7));
    return builder.Build();
}

}  // namespace tools
