// Writes the resource script that carries the two built-in tables in the Windows library: one
// resource of type ZRTABLE per table, its bytes taken from the constant tables of mode_tables.h, so
// that the data has one source on every system. Built and run on the build machine.
// usage: table_resource_script OUTPUT.rc
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "bandout.h"
#include "mode_tables.h"

namespace {

// A raw-data block of the script is a list of 16-bit little-endian words; both tables have an even
// number of bytes, so every byte lands in a word and none is added.
bool WriteTable(std::FILE *out, int id, const char *what, std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 2 != 0) return false;
    std::fprintf(out, "// %s, %zu bytes\n%d ZRTABLE\nBEGIN\n", what, bytes.size(), id);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const unsigned word = bytes[i] | static_cast<unsigned>(bytes[i + 1]) << 8;
        const bool lineEnds = (i / 2) % 12 == 11 || i + 2 == bytes.size();
        std::fprintf(out, "%s0x%04X%s", (i / 2) % 12 == 0 ? "    " : "", word,
                     i + 2 == bytes.size() ? "\n" : (lineEnds ? ",\n" : ", "));
    }
    std::fprintf(out, "END\n\n");
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.rc\n", argv[0]);
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Generated from output/mode_tables.h at build time; edit the tables there.\n\n");
    const bool written = WriteTable(out, kTernaryTableId, "ternary table", modes::kTernaryTable) &&
                         WriteTable(out, kModeTableId, "mode table", modes::kModeTable);
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "%s: could not write the resource script\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
