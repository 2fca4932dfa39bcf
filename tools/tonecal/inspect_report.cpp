// The report of `tonecal inspect` and the choice of the tone table it draws, apart from the command
// so that the fuzz target of the readers goes through them as the command does.
#include "inspect_report.h"

#include <cstdio>
#include <filesystem>

#include "builtin_tables.h"
#include "printer_tables.h"

namespace tools {

namespace {

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Entries are sixteenths of a level, so the identity holds 16 times the index: 0 at 0, 1024 at 64
// and 4080 at 255.
bool IsIdentity(const CurveEntries &curve) {
    for (std::size_t i = 0; i < curve.size(); ++i)
        if (curve[i] != static_cast<std::int16_t>(16 * i)) return false;
    return true;
}

// Equal neighbours are allowed, so a flat stretch or a wholly constant curve still counts as
// rising.
bool Rises(const CurveEntries &curve) {
    for (std::size_t i = 1; i < curve.size(); ++i)
        if (curve[i] < curve[i - 1]) return false;
    return true;
}

// Enough of a curve to recognise it: its ends and two points on the way.
std::string CurveSummary(const CurveEntries &curve) {
    std::string text = "0:" + std::to_string(curve[0]) + " 64:" + std::to_string(curve[64]) + " 128:" +
                       std::to_string(curve[128]) + " 255:" + std::to_string(curve[255]);
    // The two remarks exclude each other, and a curve that rises without being the identity gets
    // none.
    if (IsIdentity(curve)) text += "  identity";
    else if (!Rises(curve)) text += "  falls somewhere";
    return text;
}

std::string Records(std::int32_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }

const char *LayoutName(const ToneTableInfo &tone) { return tone.layout == ToneLayout::Tagged ? "tagged" : "plain"; }

bool HasBuiltInCurves(std::int32_t id) {
    for (const CurveSet &set : kCurveSets)
        if (set.id == id) return true;
    return false;
}

// The modes of a section whose records are the printer's (layout 0, each naming a resolution, a
// quality row and a media column), a line per quality row with the tone table of each column.
void PrintPrinterModes(std::FILE *out, const ModeSectionInfo &mode) {
    // Only the low 16 bits of the layout word choose the record layout, as in PrintDatabase.
    if ((mode.layout & 0xFFFF) != printer_tables::kRecordLayout || mode.records.empty()) return;
    std::vector<std::string> rows;
    for (const ModeRecordInfo &record : mode.records) {
        const auto [resolution, row, column] = record.leading;
        // One record that fits no printer table drops the whole listing. This is why the lines are
        // collected in rows first and printed only after the loop.
        if (!printer_tables::ToneTableOf(resolution, row, column)) return;
        std::string quality = "any other quality";
        // The code and row arrays run in parallel. A row that no code maps to keeps the text "any
        // other quality".
        for (std::size_t q = 0; q < modes::kQualityCodes.size(); ++q)
            if (modes::kQualityRows[q] == row) quality = "quality " + std::to_string(modes::kQualityCodes[q]);
        const std::string head = "    " + std::to_string(resolution) + " dpi, row " + std::to_string(row) + " (" + quality + "):";
        // Looks for head at the very start of the last line only. Neighbouring records with the
        // same resolution and row share a line, such as "0:1200 1:1201" for columns 0 and 1, while
        // a record that comes back to an earlier row opens a new line.
        if (rows.empty() || rows.back().rfind(head, 0) != 0) rows.push_back(head);
        rows.back() += " " + std::to_string(column) + ":" + std::to_string(record.toneTableId);
    }
    std::fprintf(out, "    print modes (media column:tone table):\n");
    for (const std::string &line : rows) std::fprintf(out, "%s\n", line.c_str());
}

}  // namespace

void PrintDatabase(std::FILE *out, const std::string &path, const DatabaseInfo &info) {
    std::fprintf(out, "database:       %s (%llu bytes)\n", path.c_str(), static_cast<unsigned long long>(info.fileSize));
    std::fprintf(out, "identification: \"%s\" (%d characters, block at %s)\n", info.ident.c_str(), info.identLength,
                Hex(info.identBlock).c_str());
    if (info.ident.size() > 31) std::fprintf(out, "                a calibration compares only its first 31 characters\n");
    std::fprintf(out, "directories:    print modes at %s, %d entries; tone tables at %s, %d entries\n",
                Hex(info.modeDirectory.offset).c_str(), info.modeDirectory.count, Hex(info.toneDirectory.offset).c_str(),
                info.toneDirectory.count);
    for (const std::string &note : info.notes) std::fprintf(out, "note:           %s\n", note.c_str());

    std::fprintf(out, "\nprint-mode sections\n");
    for (const ModeSectionInfo &mode : info.modes) {
        std::fprintf(out, "  %d at %s: ", mode.number, Hex(mode.offset).c_str());
        // A record size of 0 marks an unknown layout, so the full layout word is shown there
        // instead of its low half.
        if (mode.recordSize == 0) std::fprintf(out, "layout %u (unknown), %s", mode.layout, Records(mode.recordCount).c_str());
        else std::fprintf(out, "layout %u (%zu-byte records), %s", mode.layout & 0xFFFF, mode.recordSize, Records(mode.recordCount).c_str());
        // Shadowing is tested first because it is the more exact reason; a section gets at most
        // one of the two remarks.
        if (mode.shadowed) std::fprintf(out, ", never read (an earlier entry has its number)");
        else if (!mode.walked) std::fprintf(out, ", not read by a calibration");
        std::fprintf(out, "\n");
        if (!mode.toneTableIds.empty()) {
            std::fprintf(out, "    tone tables:");
            // recordsPerId runs parallel to toneTableIds, and a table named by two records prints
            // as "1200 (x2)". The temporary string behind c_str lives until the fprintf call has
            // returned.
            for (std::size_t i = 0; i < mode.toneTableIds.size(); ++i)
                std::fprintf(out, " %d%s", mode.toneTableIds[i],
                            mode.recordsPerId[i] > 1 ? (" (x" + std::to_string(mode.recordsPerId[i]) + ")").c_str() : "");
            std::fprintf(out, "\n");
        }
        PrintPrinterModes(out, mode);
    }

    std::fprintf(out, "\ntone sections\n");
    for (const ToneTableInfo &tone : info.tones) {
        std::fprintf(out, "  %d at %s: %s, %u bytes, %zu curves", tone.number, Hex(tone.offset).c_str(), LayoutName(tone), tone.size,
                    tone.curves.size());
        // Trailing bytes are mentioned for plain tables only; tagged ones show their entry and
        // sub-block counts instead.
        if (tone.layout == ToneLayout::Plain && tone.trailingBytes) std::fprintf(out, " and %u bytes after them", tone.trailingBytes);
        if (tone.layout == ToneLayout::Tagged)
            std::fprintf(out, " (%d entries, sub-block count %d)", tone.entryCount, tone.subBlockCount);
        std::fprintf(out, HasBuiltInCurves(tone.number) ? ", built-in curves exist" : ", no built-in curves");
        if (tone.shadowed) std::fprintf(out, ", never read (an earlier entry has its number)");
        std::fprintf(out, "\n");
        // The curves of a refused table are still listed below, so the reason can be compared with
        // the data.
        if (!tone.refusal.empty()) std::fprintf(out, "    a calibration refuses it: %s\n", tone.refusal.c_str());
        // "slot" is padded to the width of "colour" so that both layouts line up.
        for (const CurveInTable &curve : tone.curves)
            std::fprintf(out, "    %s %d at +%u: %s\n", tone.layout == ToneLayout::Tagged ? "colour" : "slot  ", curve.colour,
                        curve.offset, CurveSummary(curve.entries).c_str());
    }
}

// Fills curves and both titles only on success; on failure error alone is set. New curves are
// appended, so the caller passes an empty vector to get this table by itself.
bool PlotTable(const std::string &path, const DatabaseInfo &info, std::optional<std::int32_t> id, std::vector<PlotCurve> &curves,
               std::string &title, std::string &subtitle, std::string &error) {
    const ToneTableInfo *chosen = nullptr;
    for (const ToneTableInfo &tone : info.tones) {
        // A shadowed entry is passed over even when its number is the one asked for, so the id
        // always means the earlier entry that is read. A refusal does not matter here: such a
        // table can be drawn as long as it has curves.
        if (tone.shadowed || tone.curves.empty()) continue;
        if (!id || tone.number == *id) {
            chosen = &tone;
            break;
        }
    }
    if (!chosen) {
        // The message differs because without an id the search failed for the whole database, not
        // for one table.
        error = id ? "no tone table " + std::to_string(*id) + " with curves in " + path : "no tone table with curves in " + path;
        return false;
    }
    for (const CurveInTable &curve : chosen->curves) {
        PlotCurve line;
        line.label = (chosen->layout == ToneLayout::Tagged ? "colour " : "slot ") + std::to_string(curve.colour);
        line.entries = curve.entries;
        // The colour is an index into the chart's palette and must not be negative. A negative
        // index from the file is drawn as colour 0, while the label keeps the real number.
        line.colour = curve.colour >= 0 ? curve.colour : 0;
        curves.push_back(line);
    }
    // The title carries only the file name, without its directories, while the error message above
    // gives the full path.
    title = "Tone table " + std::to_string(chosen->number) + " of " + std::filesystem::path(path).filename().string();
    subtitle = std::string(LayoutName(*chosen)) + " layout, " + std::to_string(chosen->curves.size()) + " curves; \"" + info.ident + "\"";
    return true;
}

}  // namespace tools
