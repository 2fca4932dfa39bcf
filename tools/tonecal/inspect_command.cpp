/*
 * Runs the inspect command for either a database file or the built-in curves. RunInspect rejects
 * option combinations that do not fit, then gathers the curves through PlotTable or PlotBuiltIn,
 * writes the chart if one was asked for and prints the report last. Every step reports failure
 * through one shared error string, which Fail prints before giving exit status 1.
 */
#include "inspect_command.h"

#include <cstdio>
#include <span>

#include "builtin_tables.h"
#include "curve_plot.h"
#include "database_reader.h"
#include "inspect_report.h"
#include "output_file.h"

namespace tools {

namespace {

int Fail(const std::string &message) {
    std::fprintf(stderr, "tonecal inspect: %s\n", message.c_str());
    return 1;
}

// Appends one curve for each filled slot of each adjustment entry in the set with this id. When no
// set matches, curves and titles stay untouched and the error lists the ids that exist.
bool PlotBuiltIn(std::int32_t id, std::vector<PlotCurve> &curves, std::string &title, std::string &subtitle, std::string &error) {
    for (const CurveSet &set : kCurveSets) {
        if (set.id != id) continue;
        for (const AdjustmentEntry &entry : set.entries)
            for (std::size_t slot = 0; slot < kColourSlots; ++slot) {
                // A slot without a curve is a null pointer and must be skipped before the
                // dereference below.
                if (!entry.curves[slot]) continue;
                PlotCurve curve;
                curve.label = "slot " + std::to_string(slot) + ", value " + std::to_string(entry.value);
                curve.entries = *entry.curves[slot];
                curve.colour = static_cast<int>(slot);
                curve.dashed = entry.value < 0;
                curves.push_back(curve);
            }
        title = "Built-in curves of tone table " + std::to_string(id);
        subtitle = "solid: adjustment value 3, dashed: -3; one colour per slot";
        return true;
    }
    std::string known;
    for (const CurveSet &set : kCurveSets) known += (known.empty() ? "" : ", ") + std::to_string(set.id);
    error = "no built-in curves for tone table " + std::to_string(id) + " (there are curves for " + known + ")";
    return false;
}

}  // namespace

int RunInspect(const InspectOptions &options) {
    if (options.builtIn && !options.database.empty()) return Fail("give either a database or --builtin, not both");
    if (!options.builtIn && options.database.empty()) return Fail("a database to inspect is needed (or --builtin)");
    if (options.builtIn && options.plot.empty()) return Fail("--builtin draws a chart: --plot OUT.svg is needed");
    if (options.section && options.plot.empty()) return Fail("--section chooses the table to draw: --plot OUT.svg is needed");
    if (options.section && (*options.section < -32768 || *options.section > 32767))
        return Fail("--section " + std::to_string(*options.section) + " is not a section number (-32768 to 32767)");

    std::string error, title, subtitle;
    std::vector<PlotCurve> curves;
    DatabaseInfo info;
    if (!options.builtIn) {
        if (!ReadDatabaseFile(options.database, info, error)) return Fail(error);
        // Without --section the empty optional is passed on, and PlotTable takes the first table
        // it can draw.
        if (!options.plot.empty() && !PlotTable(options.database, info, options.section, curves, title, subtitle, error))
            return Fail(error);
    } else if (!PlotBuiltIn(options.section.value_or(kCurveSets[0].id), curves, title, subtitle, error)) {
        return Fail(error);
    }
    // The chart is written before anything is printed, so a failure leaves no partial report.
    if (!options.plot.empty()) {
        // The span below only views the characters, so the string has to be a named variable that
        // outlives the write.
        const std::string svg = CurveChart(title, subtitle, curves);
        if (!WriteWholeFile(options.plot, std::span(reinterpret_cast<const std::uint8_t *>(svg.data()), svg.size()), error))
            return Fail(error);
    }
    if (!options.builtIn) PrintDatabase(stdout, options.database, info);
    // The blank line sets the chart line apart from the report, which is not printed for built-in
    // curves.
    if (!options.plot.empty()) std::printf("%schart:          %s\n", options.builtIn ? "" : "\n", options.plot.c_str());
    return 0;
}

}  // namespace tools
