/*
 * Reports on a tone table database as text and draws the curves of one table, or of one built-in
 * set, as an SVG chart. RunInspect checks the option combination, then either fills a DatabaseInfo
 * from the file or goes straight to the built-in curves. PlotTable or PlotBuiltIn collects the
 * lines and titles of the chart, which is written before PrintDatabase runs. The plot helpers
 * report failure as a false return with text in error, and RunInspect turns that into a message on
 * stderr and exit code 1.
 */
#include "inspect_command.h"

#include <cstdio>
#include <filesystem>
#include <span>
#include <string_view>

#include "builtin_tables.h"
#include "curve_plot.h"
#include "database_reader.h"
#include "output_file.h"

namespace tools {

namespace {

int Fail(const std::string &message) {
    std::fprintf(stderr, "tonecal inspect: %s\n", message.c_str());
    return 1;
}

// Returns a std::string so that Hex(x).c_str() in a printf argument list stays valid until that
// call ends. The longest result, 0xFFFFFFFF, takes 11 of the 16 chars with its terminator.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The identity maps index i to 16 * i, so entry 64 must be 1024 and entry 255 must be 4080; one
// differing entry gives false.
bool IsIdentity(const CurveEntries &curve) {
    for (std::size_t i = 0; i < curve.size(); ++i)
        if (curve[i] != static_cast<std::int16_t>(16 * i)) return false;
    return true;
}

// Compares neighbours, and equal ones pass: 0, 16, 16 rises, 0, 16, 15 does not.
bool Rises(const CurveEntries &curve) {
    for (std::size_t i = 1; i < curve.size(); ++i)
        if (curve[i] < curve[i - 1]) return false;
    return true;
}

// Enough of a curve to recognise it: its ends and two points on the way.
std::string CurveSummary(const CurveEntries &curve) {
    std::string text = "0:" + std::to_string(curve[0]) + " 64:" + std::to_string(curve[64]) + " 128:" +
                       std::to_string(curve[128]) + " 255:" + std::to_string(curve[255]);
    // An identity curve also rises, so the second test matters only for the others. A rising curve
    // that is not the identity gets no remark.
    if (IsIdentity(curve)) text += "  identity";
    else if (!Rises(curve)) text += "  falls somewhere";
    return text;
}

std::string Records(std::int32_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }

const char *LayoutName(const ToneTableInfo &tone) { return tone.layout == ToneLayout::Tagged ? "tagged" : "plain"; }

// Searches the same kCurveSets as PlotBuiltIn, so a table reported as having built-in curves can
// also be drawn with --builtin --section.
bool HasBuiltInCurves(std::int32_t id) {
    for (const CurveSet &set : kCurveSets)
        if (set.id == id) return true;
    return false;
}

void PrintDatabase(const std::string &path, const DatabaseInfo &info) {
    std::printf("database:       %s (%llu bytes)\n", path.c_str(), static_cast<unsigned long long>(info.fileSize));
    std::printf("identification: \"%s\" (%d characters, block at %s)\n", info.ident.c_str(), info.identLength,
                Hex(info.identBlock).c_str());
    if (info.ident.size() > 31) std::printf("                a calibration compares only its first 31 characters\n");
    std::printf("directories:    print modes at %s, %d entries; tone tables at %s, %d entries\n",
                Hex(info.modeDirectory.offset).c_str(), info.modeDirectory.count, Hex(info.toneDirectory.offset).c_str(),
                info.toneDirectory.count);
    for (const std::string &note : info.notes) std::printf("note:           %s\n", note.c_str());

    std::printf("\nprint-mode sections\n");
    for (const ModeSectionInfo &mode : info.modes) {
        std::printf("  %d at %s: ", mode.number, Hex(mode.offset).c_str());
        // A record size of 0 marks a layout the reader does not know, and its whole value is
        // printed. For a known layout only the low 16 bits are shown, so 0x00050001 prints as 1.
        if (mode.recordSize == 0) std::printf("layout %u (unknown), %s", mode.layout, Records(mode.recordCount).c_str());
        else std::printf("layout %u (%zu-byte records), %s", mode.layout & 0xFFFF, mode.recordSize, Records(mode.recordCount).c_str());
        // Shadowing is tested first, so a section that is both shadowed and not walked gets only
        // the first remark.
        if (mode.shadowed) std::printf(", never read (an earlier entry has its number)");
        else if (!mode.walked) std::printf(", not read by a calibration");
        std::printf("\n");
        if (!mode.toneTableIds.empty()) {
            std::printf("    tone tables:");
            // toneTableIds and recordsPerId run in parallel: entry i of the second counts the
            // records that name id i of the first. An id named by two records prints as "1200
            // (x2)", one named once prints bare.
            for (std::size_t i = 0; i < mode.toneTableIds.size(); ++i)
                std::printf(" %d%s", mode.toneTableIds[i],
                            mode.recordsPerId[i] > 1 ? (" (x" + std::to_string(mode.recordsPerId[i]) + ")").c_str() : "");
            std::printf("\n");
        }
    }

    std::printf("\ntone sections\n");
    for (const ToneTableInfo &tone : info.tones) {
        std::printf("  %d at %s: %s, %u bytes, %zu curves", tone.number, Hex(tone.offset).c_str(), LayoutName(tone), tone.size,
                    tone.curves.size());
        if (tone.layout == ToneLayout::Plain && tone.trailingBytes) std::printf(" and %u bytes after them", tone.trailingBytes);
        if (tone.layout == ToneLayout::Tagged)
            std::printf(" (%d entries, sub-block count %d)", tone.entryCount, tone.subBlockCount);
        std::printf(HasBuiltInCurves(tone.number) ? ", built-in curves exist" : ", no built-in curves");
        if (tone.shadowed) std::printf(", never read (an earlier entry has its number)");
        std::printf("\n");
        // A refusal does not end the entry: whatever curves were read from the table are still
        // listed below it.
        if (!tone.refusal.empty()) std::printf("    a calibration refuses it: %s\n", tone.refusal.c_str());
        for (const CurveInTable &curve : tone.curves)
            std::printf("    %s %d at +%u: %s\n", tone.layout == ToneLayout::Tagged ? "colour" : "slot  ", curve.colour,
                        curve.offset, CurveSummary(curve.entries).c_str());
    }
}

// Appends one line for each curve present in the set with this id. An id without a set leaves
// curves and the titles untouched and fills error.
bool PlotBuiltIn(std::int32_t id, std::vector<PlotCurve> &curves, std::string &title, std::string &subtitle, std::string &error) {
    for (const CurveSet &set : kCurveSets) {
        if (set.id != id) continue;
        for (const AdjustmentEntry &entry : set.entries)
            for (std::size_t slot = 0; slot < kColourSlots; ++slot) {
                // A slot may have no curve for this adjustment value; it has to be skipped before
                // the dereference below.
                if (!entry.curves[slot]) continue;
                PlotCurve curve;
                curve.label = "slot " + std::to_string(slot) + ", value " + std::to_string(entry.value);
                curve.entries = *entry.curves[slot];
                curve.colour = static_cast<int>(slot);
                // Colour tells the slot and dashing the sign, so the curves of one slot for values
                // 3 and -3 share a colour and stay distinguishable.
                curve.dashed = entry.value < 0;
                curves.push_back(curve);
            }
        title = "Built-in curves of tone table " + std::to_string(id);
        subtitle = "solid: adjustment value 3, dashed: -3; one colour per slot";
        return true;
    }
    // Lists the ids that would have worked, so the message itself tells the user what to pass to
    // --section.
    std::string known;
    for (const CurveSet &set : kCurveSets) known += (known.empty() ? "" : ", ") + std::to_string(set.id);
    error = "no built-in curves for tone table " + std::to_string(id) + " (there are curves for " + known + ")";
    return false;
}

// Picks one table and turns its curves into chart lines. Without an id the first eligible table
// wins; with one, the first eligible table of that number.
bool PlotTable(const std::string &path, const DatabaseInfo &info, std::optional<std::int32_t> id, std::vector<PlotCurve> &curves,
               std::string &title, std::string &subtitle, std::string &error) {
    const ToneTableInfo *chosen = nullptr;
    for (const ToneTableInfo &tone : info.tones) {
        // Shadowed tables are passed over because an earlier entry already has their number, and
        // tables without curves would give an empty chart. A refusal is not looked at, so a
        // refused table that has curves can be drawn.
        if (tone.shadowed || tone.curves.empty()) continue;
        if (!id || tone.number == *id) {
            chosen = &tone;
            break;
        }
    }
    if (!chosen) {
        error = id ? "no tone table " + std::to_string(*id) + " with curves in " + path : "no tone table with curves in " + path;
        return false;
    }
    for (const CurveInTable &curve : chosen->curves) {
        PlotCurve line;
        line.label = (chosen->layout == ToneLayout::Tagged ? "colour " : "slot ") + std::to_string(curve.colour);
        line.entries = curve.entries;
        // PlotCurve::colour gets no negative number from here: a curve numbered -1 is drawn in
        // colour 0, while its label still says -1.
        line.colour = curve.colour >= 0 ? curve.colour : 0;
        curves.push_back(line);
    }
    title = "Tone table " + std::to_string(chosen->number) + " of " + std::filesystem::path(path).filename().string();
    subtitle = std::string(LayoutName(*chosen)) + " layout, " + std::to_string(chosen->curves.size()) + " curves; \"" + info.ident + "\"";
    return true;
}

}  // namespace

int RunInspect(const InspectOptions &options) {
    // Contradictory options are turned down before any file is read or written. The order decides
    // which message appears: --builtin with --section but no --plot gets the --builtin one.
    if (options.builtIn && !options.database.empty()) return Fail("give either a database or --builtin, not both");
    if (!options.builtIn && options.database.empty()) return Fail("a database to inspect is needed (or --builtin)");
    if (options.builtIn && options.plot.empty()) return Fail("--builtin draws a chart: --plot OUT.svg is needed");
    if (options.section && options.plot.empty()) return Fail("--section chooses the table to draw: --plot OUT.svg is needed");
    // Section numbers are held to the signed 16-bit range although the option is parsed as 32
    // bits, so 40000 is reported as out of range instead of as a table that was not found.
    if (options.section && (*options.section < -32768 || *options.section > 32767))
        return Fail("--section " + std::to_string(*options.section) + " is not a section number (-32768 to 32767)");

    std::string error, title, subtitle;
    std::vector<PlotCurve> curves;
    DatabaseInfo info;
    if (!options.builtIn) {
        if (!ReadDatabaseFile(options.database, info, error)) return Fail(error);
        if (!options.plot.empty() && !PlotTable(options.database, info, options.section, curves, title, subtitle, error))
            return Fail(error);
    } else if (!PlotBuiltIn(options.section.value_or(kCurveSets[0].id), curves, title, subtitle, error)) {
        return Fail(error);
    }
    // The chart is written before anything is printed, so a failure leaves no partial report.
    if (!options.plot.empty()) {
        // The span passed to WriteWholeFile only points into this string, so it needs a named
        // variable that outlives the call.
        const std::string svg = CurveChart(title, subtitle, curves);
        if (!WriteWholeFile(options.plot, std::span(reinterpret_cast<const std::uint8_t *>(svg.data()), svg.size()), error))
            return Fail(error);
    }
    if (!options.builtIn) PrintDatabase(options.database, info);
    // The extra newline separates this line from the report; with --builtin no report precedes it.
    if (!options.plot.empty()) std::printf("%schart:          %s\n", options.builtIn ? "" : "\n", options.plot.c_str());
    return 0;
}

}  // namespace tools
