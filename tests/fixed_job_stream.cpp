// Prints the fixed job through a library loaded by its path and writes the stream to a file, so
// that the streams of the Linux and the Windows library can be compared byte for byte.
// usage: fixed_job_stream LIBRARY OUTPUT
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fixed_job.h"
#include "test_platform.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY OUTPUT\n", argv[0]);
        return 2;
    }
    void *library = testing_support::LoadLibraryAt(argv[1]);
    if (!library) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    const auto exports =
        testing_support::TakeOutputExports([library](const char *name) { return testing_support::ExportOf(library, name); });
    if (!exports.Complete()) {
        std::fprintf(stderr, "%s lacks an export of the output module\n", argv[1]);
        return 1;
    }
    // The library's own handle is the module that holds its tables.
    const auto job = testing_support::PrintFixedJob(exports, library);
    if (job.status != kOutputOk) {
        std::fprintf(stderr, "the job failed with status 0x%04X\n", job.status);
        return 1;
    }
    std::ofstream out(std::filesystem::path(argv[2]), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(job.stream.data()), static_cast<std::streamsize>(job.stream.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%zu bytes\n", job.stream.size());
    return 0;
}
