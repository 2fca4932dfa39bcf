/*
 * Builds the sample database in memory and writes it into a directory, which is created with its
 * parents if needed. Failures go to stderr with exit code 1.
 */
#include "sample_command.h"

#include <cstdio>
#include <filesystem>

#include "output_file.h"
#include "sample_database.h"

namespace tools {

int RunSample(const std::string &directory) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The existence test comes first because create_directories also returns false for a directory
    // that is already there, which would look like a failure.
    if (!fs::is_directory(directory, error) && !fs::create_directories(directory, error)) {
        std::fprintf(stderr, "tonecal sample: cannot create the directory \"%s\" (%s)\n", directory.c_str(), error.message().c_str());
        return 1;
    }
    const std::string path = (fs::path(directory) / kSampleDatabaseName).string();
    const std::vector<std::uint8_t> bytes = SampleDatabase();
    std::string message;
    if (!WriteWholeFile(path, bytes, message)) {
        std::fprintf(stderr, "tonecal sample: %s\n", message.c_str());
        return 1;
    }
    std::printf("sample database: %s (%zu bytes, \"%s\")\n", path.c_str(), bytes.size(), kSampleIdentification);
    return 0;
}

}  // namespace tools
