// Arbitrary bytes as a table database, through the reader of `tonecal inspect`, its report and its
// charts. A database the reader takes must describe only what lies inside the file (AddressSanitizer
// catches a read outside it), every tone table it shows must be refused by the reader exactly when
// the calibration library refuses to write curves into it (the reader says why beside it), a table
// it refuses keeps every byte, and a table it calibrates reads as the same table afterwards.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "argument_checks.h"
#include "builtin_tables.h"
#include "context.h"
#include "curve_plot.h"
#include "database_builder.h"
#include "database_reader.h"
#include "expect.h"
#include "inspect_report.h"
#include "tone_curves.h"

namespace {

constexpr std::size_t kCurveBytes = 512;

// The calibration library's writing of curves into a copy of the table's body, with any of its
// curve sets (the one set chosen does not change what is refused).
Status LibraryCalibrates(const tools::ToneTableInfo &tone, std::span<const std::uint8_t> file, std::vector<std::uint8_t> &body) {
    body.assign(file.begin() + tone.offset + 4, file.begin() + tone.offset + 4 + tone.size);
    const DeviceInfo device{7, 1, 0, 0, 0};
    const std::int16_t adjustments[6] = {3, -3, 3, -3, 3, -3};
    CalibrationContext context{};
    context.device = &device;
    context.adjustments = adjustments;
    context.hostOrder = HostOrder::Little;
    const UsedAdjustments used = MapAdjustments(device, adjustments);
    const CurveSet &set = kCurveSets[0];
    return tone.layout == tools::ToneLayout::Tagged ? ApplyTaggedCurves(context, set, body, used)
                                                    : ApplyPlainCurves(context, set, tone.number, body, used);
}

// A calibrated body, alone in a database, reads as the table it was: the same layout, no refusal,
// and its curves where they were.
void ExpectReadsAsBefore(const tools::ToneTableInfo &tone, const std::vector<std::uint8_t> &calibrated) {
    fixtures::DatabaseBuilder builder;
    builder.Identification("t").AddSection(fixtures::kToneKind, tone.number, calibrated);
    tools::DatabaseInfo again;
    std::string error;
    Expect(tools::ReadDatabase(builder.Build(), again, error));
    Expect(again.tones.size() == 1);
    const tools::ToneTableInfo &read = again.tones[0];
    Expect(read.layout == tone.layout && read.refusal.empty() && read.curves.size() == tone.curves.size());
    for (std::size_t c = 0; c < tone.curves.size(); ++c)
        Expect(read.curves[c].offset == tone.curves[c].offset && read.curves[c].colour == tone.curves[c].colour);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static std::FILE *const nowhere = std::fopen("/dev/null", "w");
    const std::span<const std::uint8_t> file(data, size);
    tools::DatabaseInfo info;
    std::string error;
    const bool read = tools::ReadDatabase(file, info, error);
    Expect(read == error.empty());
    if (!read) return 0;

    Expect(info.fileSize == size);
    Expect(info.identLength <= 0 || info.ident.size() == static_cast<std::size_t>(info.identLength));
    for (const tools::ModeSectionInfo &mode : info.modes) {
        Expect(std::uint64_t{mode.offset} + 4 + mode.size <= size);
        Expect(mode.toneTableIds.size() == mode.recordsPerId.size());
        std::int64_t records = 0;
        for (const std::int32_t count : mode.recordsPerId) records += count;
        Expect(records == (mode.recordSize && mode.recordCount > 0 ? mode.recordCount : 0));
    }
    for (const tools::ToneTableInfo &tone : info.tones) {
        Expect(std::uint64_t{tone.offset} + 4 + tone.size <= size);
        for (const tools::CurveInTable &curve : tone.curves) Expect(std::uint64_t{curve.offset} + kCurveBytes <= tone.size);
        Expect(tone.curves.size() <= 7);
        std::vector<std::uint8_t> calibrated;
        const bool refused = LibraryCalibrates(tone, file, calibrated) != kOk;
        Expect(refused == !tone.refusal.empty());
        if (refused)
            Expect(std::equal(calibrated.begin(), calibrated.end(), file.begin() + tone.offset + 4));  // nothing written
        else
            ExpectReadsAsBefore(tone, calibrated);
    }

    // The report, and the charts of the table --plot draws by default and of the last one (the
    // chart's formatting of 256 points a curve would otherwise take most of the time).
    tools::PrintDatabase(nowhere, "input", info);
    for (const std::optional<std::int32_t> id : {std::optional<std::int32_t>(),
                                                 info.tones.empty() ? std::optional<std::int32_t>() : info.tones.back().number}) {
        std::vector<tools::PlotCurve> curves;
        std::string title, subtitle, message;
        if (tools::PlotTable("input", info, id, curves, title, subtitle, message))
            Expect(!tools::CurveChart(title, subtitle, curves).empty());
        else
            Expect(!message.empty());
    }
    return 0;
}
