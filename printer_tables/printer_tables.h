// The printer's table database as this project ships it, described once: which tone table every
// print mode of the mode table names (quality row x media column, at 300 and 600 dpi), how its
// print-mode records are laid out, and the file's name and identification. The build generates the
// database from this description; hosts find a job's tone table through the same rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "mode_tables.h"

namespace printer_tables {

inline constexpr const char *kDatabaseName = "tables.db";
// Part of every calibrated copy's record key: a new edition of the tables makes new copies.
inline constexpr const char *kIdentification = "bandout printer tables 1";

// One print-mode section per resolution, among the sections a calibration walks.
inline constexpr std::array<int, 2> kResolutions = {300, 600};
inline constexpr std::array<std::int16_t, 2> kModeSections = {1000, 1001};

// The print-mode records are of record layout 0 (164 bytes, the tone-table id at 64); of the rest
// they hold the resolution, the quality row and the media column, as little-endian 32-bit words.
inline constexpr std::uint32_t kRecordLayout = 0;
inline constexpr std::size_t kRecordSize = 164;
inline constexpr std::size_t kResolutionAt = 0, kRowAt = 4, kColumnAt = 8, kToneTableAt = 64;

using ColumnTables = std::array<std::int16_t, modes::kColumns>;
using ResolutionTables = std::array<ColumnTables, modes::kRows>;

// The tone table of every mode. A table carries the curves of one way of laying dots: the 1-bit
// rows share 1216, whose colour inks take one curve; the ternary rows 1201 and 1202; the 2-bit
// colour modes 1204 and 1206 at 600 dpi and 1207 (the least ink) at 300; the light-ink modes 1208
// at 600 dpi and 1200 at 300; the 2-bit columns of the light-ink row (media columns 5 and 7) 1209.
inline constexpr std::array<ResolutionTables, kResolutions.size()> kToneTables = {{
    // 300 dpi
    {{{1216, 1216, 1216, 1216, 1216, 1216, 1216, 1216},
      {1201, 1201, 1201, 1201, 1201, 1201, 1201, 1201},
      {1202, 1207, 1207, 1207, 1207, 1207, 1207, 1207},
      {1207, 1207, 1207, 1207, 1207, 1207, 1207, 1207},
      {1200, 1200, 1200, 1200, 1200, 1209, 1200, 1209}}},
    // 600 dpi
    {{{1216, 1216, 1216, 1216, 1216, 1216, 1216, 1216},
      {1201, 1201, 1201, 1201, 1201, 1201, 1201, 1201},
      {1202, 1206, 1206, 1206, 1206, 1206, 1206, 1206},
      {1204, 1204, 1204, 1204, 1204, 1204, 1204, 1204},
      {1208, 1208, 1208, 1208, 1208, 1209, 1208, 1209}}},
}};

// The tone table a mode names in the shipped tables; none for a resolution they do not hold.
constexpr std::optional<std::int16_t> ToneTableOf(int resolution, int row, int column) {
    for (std::size_t r = 0; r < kResolutions.size(); ++r)
        if (kResolutions[r] == resolution && row >= 0 && row < modes::kRows && column >= 0 && column < modes::kColumns)
            return kToneTables[r][static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    return std::nullopt;
}

}  // namespace printer_tables
