// The table database the driver ships, as the build generated it: every print mode of the mode
// table finds its record where a calibration looks, naming a tone table the file holds, the built-in
// curve sets know and the description of the tables names for it, with identity curves; and
// `tonecal inspect` shows which mode names which table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "builtin_tables.h"
#include "database_reader.h"
#include "mode_tables.h"
#include "printer_tables.h"
#include "program_test_support.h"

namespace {

using ModeKey = std::tuple<int, int, int>;  // resolution, quality row, media column

// The tone table of each mode as `tonecal inspect` lists it: lines "300 dpi, row 2 (...): 0:1202 1:1207 ...".
std::map<ModeKey, int> InspectedModes(const std::string &report) {
    std::map<ModeKey, int> modes;
    std::istringstream in(report);
    for (std::string text; std::getline(in, text);) {
        int resolution = 0, row = 0, used = 0;
        if (std::sscanf(text.c_str(), " %d dpi, row %d (%n", &resolution, &row, &used) != 2 || used == 0) continue;
        const std::size_t colon = text.find("):");
        if (colon == std::string::npos) continue;
        std::istringstream pairs(text.substr(colon + 2));
        for (std::string pair; pairs >> pair;) {
            int column = -1, table = -1;
            char separator = 0;
            std::istringstream parts(pair);
            if (parts >> column >> separator >> table && separator == ':') modes[{resolution, row, column}] = table;
            else ADD_FAILURE() << "not a column and its table: " << pair << " in " << text;
        }
    }
    return modes;
}

class ShippedTables : public program_test::ProgramTest {};

TEST_F(ShippedTables, EveryModeNamesAKnownToneTableWithIdentityCurves) {
    const std::string path = std::string(BANDOUT_TABLES_DIR) + "/" + printer_tables::kDatabaseName;
    tools::DatabaseInfo info;
    std::string error;
    ASSERT_TRUE(tools::ReadDatabaseFile(path, info, error)) << error;
    EXPECT_EQ(info.ident, printer_tables::kIdentification);

    const auto inspect = RunCommand(std::string(TONECAL_PROGRAM) + " inspect " + path);
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    const std::map<ModeKey, int> inspected = InspectedModes(inspect.out);

    // The records a calibration reads, by the mode they name: those of walked sections, each of a
    // number among those the calibration library walks.
    std::map<ModeKey, std::vector<std::int32_t>> records;
    for (const tools::ModeSectionInfo &section : info.modes) {
        if (!section.walked || section.shadowed) continue;
        bool walkedByTheLibrary = false;
        for (std::size_t i = 0; i < kModeSectionNumbers.size(); ++i) walkedByTheLibrary |= ModeSectionNumber(i) == section.number;
        EXPECT_TRUE(walkedByTheLibrary) << "section " << section.number;
        for (const tools::ModeRecordInfo &record : section.records)
            records[{record.leading[0], record.leading[1], record.leading[2]}].push_back(record.toneTableId);
    }

    for (const int resolution : {300, 600})
        for (int row = 0; row < modes::kRows; ++row)
            for (int column = 0; column < modes::kColumns; ++column) {
                const std::string mode = std::to_string(resolution) + " dpi, row " + std::to_string(row) + ", column " + std::to_string(column);
                const std::vector<std::int32_t> &named = records[{resolution, row, column}];
                ASSERT_EQ(named.size(), 1u) << mode << ": records naming it";
                const std::int32_t table = named[0];
                EXPECT_EQ(printer_tables::ToneTableOf(resolution, row, column), std::optional<std::int16_t>(table)) << mode;

                const auto tone = std::find_if(info.tones.begin(), info.tones.end(),
                                               [&](const tools::ToneTableInfo &t) { return t.number == table && !t.shadowed; });
                ASSERT_NE(tone, info.tones.end()) << mode << ": tone table " << table << " is not in the file";
                EXPECT_EQ(tone->layout, tools::ToneLayout::Plain) << table;
                EXPECT_EQ(tone->refusal, "") << table;
                EXPECT_EQ(tone->curves.size(), 4u) << table;
                for (const tools::CurveInTable &curve : tone->curves)
                    for (std::size_t i = 0; i < curve.entries.size(); ++i)
                        if (curve.entries[i] != static_cast<std::int16_t>(16 * i)) {
                            ADD_FAILURE() << "tone table " << table << " slot " << curve.colour << " entry " << i << " is " << curve.entries[i];
                            break;
                        }
                EXPECT_TRUE(HasCurveSet(table)) << mode << ": the built-in curve sets do not know tone table " << table;

                const auto shown = inspected.find({resolution, row, column});
                EXPECT_TRUE(shown != inspected.end() && shown->second == table) << mode << " in tonecal inspect:\n" << inspect.out;
            }
    EXPECT_EQ(inspected.size(), 2u * modes::kRows * modes::kColumns) << "tonecal inspect lists modes the mode table lacks";
}

}  // namespace
