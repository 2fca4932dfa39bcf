/*
 * Lists the .ini files of one directory in sorted order and prints the records of each. RunIndex
 * loads a file with ReadWholeFile, splits it with ReadIndexText and prints a row per line, looking
 * up each named copy beside its index. Failures it reports through Fail go to stderr and give 1;
 * malformed content is only shown.
 */
#include "index_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "database_reader.h"
#include "index_reader.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

int Fail(const std::string &message) {
    std::fprintf(stderr, "tonecal index: %s\n", message.c_str());
    return 1;
}

}  // namespace

int RunIndex(const std::string &directory) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) return Fail(directory + ": not a directory");
    std::vector<fs::path> indexFiles;
    // A failed increment ends the loop with error set, so the test after it must precede any
    // output.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file() && it->path().extension() == ".ini") indexFiles.push_back(it->path());
    if (error) return Fail(directory + ": cannot list (" + error.message() + ")");
    std::sort(indexFiles.begin(), indexFiles.end());
    if (indexFiles.empty()) {
        std::printf("%s: no index files\n", directory.c_str());
        return 0;
    }
    for (const fs::path &path : indexFiles) {
        std::vector<std::uint8_t> bytes;
        std::string message;
        if (!ReadWholeFile(path.string(), bytes, message)) return Fail(message);
        const IndexText index = ReadIndexText(bytes);
        std::printf("%s: %zu bytes, %zu line%s\n", path.string().c_str(), bytes.size(), index.lines.size(),
                    index.lines.size() == 1 ? "" : "s");
        // Empty must be tested first, since ReadIndexText marks empty text unusable too.
        if (bytes.empty()) std::printf("  empty: the next calibration starts a new index\n");
        else if (!index.usable) std::printf("  malformed: the next calibration starts a new index\n");
        else if (!index.lines.empty()) std::printf("  %-5s %7s %11s %11s %11s  %s\n", "line", "device", "key1", "key2", "key3", "copy");
        for (const IndexLine &line : index.lines) {
            if (!line.problem.empty()) {
                std::printf("  %-5zu malformed (%s): %s\n", line.lineNumber, line.problem.c_str(), line.text.c_str());
                continue;
            }
            // An empty name would join to the directory's own path, so it counts as missing
            // without a lookup. A lookup error also counts as missing.
            const bool present = !line.name.empty() && fs::is_regular_file(path.parent_path() / line.name, error);
            std::printf("  %-5zu %7d %11d %11d %11d  %s%s\n", line.lineNumber, line.deviceNumber, line.key1, line.key2, line.key3,
                        line.name.c_str(), present ? "" : " (missing)");
        }
        if (index.linesIgnored) std::printf("  lines after the 128th are never read\n");
        if (index.unterminatedTail) std::printf("  text after the last line end is not a record\n");
    }
    return 0;
}

}  // namespace tools
