// The shipped table database's bytes, made from the description in printer_tables.h: a print-mode
// section per resolution with one record per mode, and each tone table the modes name with the
// identity curve for all four colour slots, so that tables that no one calibrated print as the
// driver did before it read any.
#pragma once

#include <cstdint>
#include <vector>

namespace printer_tables {

[[nodiscard]] std::vector<std::uint8_t> PrinterDatabase();

}  // namespace printer_tables
