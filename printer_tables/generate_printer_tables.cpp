// Writes the shipped table database at build time: generate_printer_tables OUT. The file is
// written under a temporary name and renamed, so a failed run never leaves half a database.
#include <cstdio>
#include <string>

#include "printer_database.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argc ? argv[0] : "generate_printer_tables");
        return 2;
    }
    const std::vector<std::uint8_t> bytes = printer_tables::PrinterDatabase();
    const std::string partial = std::string(argv[1]) + ".partial";
    std::FILE *out = std::fopen(partial.c_str(), "wb");
    const bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out && std::fclose(out) != 0) return std::perror(partial.c_str()), 1;
    if (!written || std::rename(partial.c_str(), argv[1]) != 0) return std::perror(argv[1]), 1;
    return 0;
}
