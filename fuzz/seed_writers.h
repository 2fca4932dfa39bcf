// The seed writers of the fuzz targets beyond the first three (whose seeds seed_generator.cpp
// writes itself): each fills a target's folder with inputs made by the project's own writers, or
// written here in the forms the readers take.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace fuzzing {

using SeedBytes = std::vector<std::uint8_t>;

void WriteSeed(const std::filesystem::path &path, const SeedBytes &bytes);

// Images for the readers of `bandout render`: PNG in every layout libpng writes, the PNM family.
void WriteImageSeeds(const std::filesystem::path &directory);

// CUPS raster streams for the filter's header mapping and host loop, written by libcups.
void WriteRasterSeeds(const std::filesystem::path &directory);

// Calls of the per-line kernels: lines of zeros, runs and literals at the coder's limits, lines of
// 32767 bytes, planes of the test page.
void WriteKernelSeeds(const std::filesystem::path &directory);

// The printer application's documents (PNG, JPEG) and Print-Job requests: job attributes alone
// (jobOptions) and followed by PWG and Apple raster documents (raster).
void WriteAppImageSeeds(const std::filesystem::path &directory);
void WriteAppRequestSeeds(const std::filesystem::path &jobOptions, const std::filesystem::path &raster);

}  // namespace fuzzing
