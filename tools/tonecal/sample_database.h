// The sample table database: a small file that holds print-mode record sections of all three
// layouts and tone tables of every kind (plain with 4, 6 and 7 curves, tagged), some of which the
// built-in curves calibrate and some of which they leave alone, for demonstrations and for users
// to try the calibration on.
#pragma once

#include <cstdint>
#include <vector>

namespace tools {

inline constexpr const char *kSampleDatabaseName = "tables.db";
inline constexpr const char *kSampleIdentification = "sample tone tables, issue 1";

[[nodiscard]] std::vector<std::uint8_t> SampleDatabase();

}  // namespace tools
