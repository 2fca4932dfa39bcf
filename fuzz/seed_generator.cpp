// Writes the fuzzers' seed corpora from the project's own generators: job scripts of the built-in
// test page in every kind of mode, the streams those jobs print to, and calibration requests with
// fixture databases (plain and tagged tone tables, both byte orders) and index files that the
// calibration module itself wrote, or damaged copies of them.
//   fuzz_seeds DIRECTORY    writes a folder of seeds per target: DIRECTORY/bandout_job, DIRECTORY/stream_reader, ...
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database_builder.h"
#include "job_script.h"
#include "print_job.h"
#include "request_script.h"
#include "sample_database.h"
#include "seed_writers.h"
#include "tonecal.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void Write(const fs::path &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The job as the bandout fuzz target reads it: the calls a careful host makes.
Bytes ScriptOf(const jobs::PrintJob &job) {
    fuzzing::ScriptWriter script;
    script.I16(kLastParameterVersion);
    script.I16(job.mode.quality);
    script.I16(job.mode.media);
    script.I16(job.mode.resolution);
    script.I16(static_cast<std::int16_t>(job.mode.continuous));
    script.I16(job.mode.extraLevels);
    script.U8(0);
    script.I16(0);
    for (const jobs::JobPage &page : job.pages) {
        script.U8(fuzzing::kInitPart);
        script.U8(0);
        for (const jobs::JobLine &line : page.lines) {
            script.U8(fuzzing::kProduce);
            script.I32(line.lineNumber);
            std::uint8_t mask = 0;
            for (int j = 0; j < jobs::kHostPlanes; ++j)
                if (!line.planes[static_cast<std::size_t>(j)].empty()) mask |= static_cast<std::uint8_t>(1u << j);
            script.U8(mask);
            for (int j = 0; j < fuzzing::kScriptPlanes; ++j) {
                script.I16(j < jobs::kHostPlanes ? job.width : 0);
                script.I16(0);
                script.I16(0);
            }
            for (const auto &bytes : line.planes) {
                if (bytes.empty()) continue;
                script.I16(static_cast<std::int16_t>(bytes.size()));
                script.Bytes(bytes);
            }
            script.U8(fuzzing::kCompleteOnce);
        }
        if (job.mode.continuous) {
            script.U8(fuzzing::kFormFeed);
            script.I32(page.feedLength);
        } else {
            script.U8(fuzzing::kFlush);
        }
        script.U8(fuzzing::kCompleteOnce);
    }
    if (job.mode.continuous) {
        script.U8(fuzzing::kFlush);
        script.U8(fuzzing::kCompleteOnce);
    }
    return script.Result();
}

void WriteJobSeeds(const fs::path &jobsDir, const fs::path &streamsDir) {
    struct Mode {
        std::int16_t quality, media, resolution;
        bool continuous;
        int pages;
    };
    // Seven planes (quality 0), ternary packing (10), plain 2 bits (5), 1 bit (15 with media 29);
    // 300 and 600 dpi, and continuous jobs of two pages.
    const Mode modes[] = {{0, 0, 300, false, 1}, {10, 0, 300, false, 1}, {5, 0, 600, false, 2},
                          {15, 29, 300, false, 1}, {0, 0, 300, true, 2}, {10, 0, 300, true, 1}};
    void *module = dlopen(nullptr, RTLD_NOW);
    int n = 0;
    for (const Mode &mode : modes) {
        for (const int shift : {0, 200}) {
            const jobs::PrintJob job =
                jobs::MakeTestPageJob(mode.quality, mode.media, mode.resolution, mode.continuous, 0.02, mode.pages, shift);
            const std::string name = "test-page-" + std::to_string(++n);
            Write(jobsDir / name, ScriptOf(job));
            const jobs::PrintResult printed = jobs::Print(job, module);
            if (printed.failedStatus) {
                std::fprintf(stderr, "fuzz_seeds: printing job %d failed with status 0x%04X\n", n, printed.failedStatus);
                std::exit(1);
            }
            Write(streamsDir / name, printed.stream);
        }
    }
}

// Short jobs at the edges of the line numbers and widths a host can pass: the last lines below
// 2^31 at every band height, in normal and continuous mode, on lines 32767 pixels wide.
void WriteEdgeJobSeeds(const fs::path &jobsDir) {
    struct Edge {
        std::int16_t resolution, continuous;
        std::int32_t first, last, feed;
    };
    constexpr std::int32_t kTop = 2147483647;
    const Edge edges[] = {{360, 0, kTop - 1, kTop, 0}, {360, 0, kTop - 7, kTop - 1, 0}, {300, 0, kTop - 6, kTop, 0},
                          {600, 0, kTop - 16, kTop, 0}, {300, 1, kTop - 9, kTop - 1, kTop}, {300, 1, kTop - 8, kTop, kTop}};
    int n = 0;
    for (const Edge &edge : edges) {
        fuzzing::ScriptWriter script;
        for (std::int16_t value : {std::int16_t{kLastParameterVersion}, std::int16_t{7}, std::int16_t{0}, edge.resolution,
                                   edge.continuous, std::int16_t{1}})
            script.I16(value);
        script.U8(0);
        script.I16(0);
        for (const std::int32_t lineNumber : {edge.first, edge.last}) {
            script.U8(fuzzing::kProduce);
            script.I32(lineNumber);
            script.U8(0x01);  // bytes for K only
            for (int j = 0; j < fuzzing::kScriptPlanes; ++j) {
                script.I16(j < 4 ? 32767 : 0);
                script.I16(0);
                script.I16(0);
            }
            script.I16(3);
            script.Bytes(std::vector<std::uint8_t>{0xF0, 0x00, 0x81});
            script.U8(fuzzing::kCompleteOnce);
        }
        if (edge.continuous) {
            script.U8(fuzzing::kFormFeed);
            script.I32(edge.feed);
            script.U8(fuzzing::kCompleteOnce);
        }
        script.U8(fuzzing::kFlush);
        script.U8(fuzzing::kCompleteOnce);
        Write(jobsDir / ("edge-" + std::to_string(++n)), script.Result());
    }
}

fixtures::Curve Ramp(int step) {
    fixtures::Curve curve{};
    for (int i = 0; i < 256; ++i) curve[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * step);
    return curve;
}

// Print modes naming tone tables 1200, 1201 and 1300 (plain) and 1202 (tagged).
Bytes Database(fixtures::ByteOrder order, const std::string &ident) {
    fixtures::DatabaseBuilder builder(order);
    builder.Identification(ident);
    const std::int32_t first[] = {1200, 1201, 1202};
    const std::int32_t second[] = {1300, 1200};
    builder.AddSection(fixtures::kModeKind, 1000, fixtures::ModeSectionBody(0, first, order));
    builder.AddSection(fixtures::kModeKind, 1002, fixtures::ModeSectionBody(2, second, order));
    const fixtures::Curve four[] = {Ramp(1), Ramp(2), Ramp(3), Ramp(4)};
    builder.AddSection(fixtures::kToneKind, 1200, fixtures::PlainToneBody(four, 16, order));
    builder.AddSection(fixtures::kToneKind, 1201, fixtures::PlainToneBody(four, 0, order));
    builder.AddSection(fixtures::kToneKind, 1202,
                       fixtures::TaggedToneBody(fixtures::StandardTaggedTable({{0, Ramp(1)}, {2, Ramp(2)}}), order));
    const fixtures::Curve two[] = {Ramp(5), Ramp(6)};
    builder.AddSection(fixtures::kToneKind, 1300, fixtures::PlainToneBody(two, 4, order));
    return builder.Build();
}

std::u16string Wide(const std::string &text) { return {text.begin(), text.end()}; }

// Calibration requests, and for the readers of the tonecal program the databases and index files
// those requests hold or the library wrote for them.
void WriteRequestSeeds(const fs::path &dir, const fs::path &databases, const fs::path &indexes) {
    fuzzing::RequestScript request;
    request.device = DeviceInfo{7, 1, 11, 22, 33};
    const std::int16_t values[fuzzing::kAdjustmentCount] = {3, 0, -3, 0, 3, 0};
    std::memcpy(request.adjustments, values, sizeof values);
    std::memcpy(request.sourceName, "ZRDB0.BIN", 9);
    std::memcpy(request.indexPrefix, "ZRCAL", 5);

    // An index file as the module writes it: one call into an empty directory, then one for a
    // second device key, which adds its line.
    std::string pattern = (fs::temp_directory_path() / "fuzz-seeds-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::exit(1);
    const fs::path temporary(pattern);
    const fs::path source = temporary / "source", target = temporary / "target";
    fs::create_directories(source);
    fs::create_directories(target);
    request.database = Database(fixtures::ByteOrder::Little, "seed database");
    Write(source / "ZRDB0.BIN", request.database);
    DatabaseNames names{};
    std::memcpy(names.sourceName, request.sourceName, sizeof names.sourceName);
    std::memcpy(names.indexPrefix, request.indexPrefix, sizeof names.indexPrefix);
    DeviceInfo other = request.device;
    other.key3 = 44;
    if (ZRCalibration(&other, &names, request.adjustments, Wide(source).c_str(), Wide(target).c_str()) != 0 ||
        ZRCalibration(&request.device, &names, request.adjustments, Wide(source).c_str(), Wide(target).c_str()) != 0) {
        std::fprintf(stderr, "fuzz_seeds: the seed calibration failed\n");
        std::exit(1);
    }
    const Bytes index = Read(target / "ZRCAL007.ini");
    Write(databases / "calibrated-copy", Read(target / "zrdb1.bin"));
    fs::remove_all(temporary);

    int n = 0;
    const auto seed = [&](const fuzzing::RequestScript &r) { Write(dir / ("request-" + std::to_string(++n)), fuzzing::WriteRequest(r)); };
    // No index yet, the module's own index (recorded, copy missing), a malformed index.
    seed(request);
    fuzzing::RequestScript recorded = request;
    recorded.index = index;
    seed(recorded);
    fuzzing::RequestScript otherKey = recorded;
    otherKey.device.key1 = 12;
    seed(otherKey);
    fuzzing::RequestScript malformed = recorded;
    malformed.index.insert(malformed.index.begin(), {'x', ',', '\r', '\n'});
    seed(malformed);
    fuzzing::RequestScript big = request;
    big.database = Database(fixtures::ByteOrder::Big, "seed database, big-endian");
    seed(big);
    fuzzing::RequestScript classTwo = request;
    classTwo.device.deviceClass = 2;
    seed(classTwo);

    // A source name that fills its 16-byte field, with no index and with an index that records its
    // copy under a name of 16 characters too.
    fuzzing::RequestScript longName = request;
    std::memcpy(longName.sourceName, "CALIBRATIONX.TBL", kDatabaseNameSize);
    seed(longName);
    const std::string longLine = "7,11,22,33,calibration1.tbl\r\n";
    longName.index.assign(longLine.begin(), longLine.end());
    seed(longName);
    // A full index of 128 records whose fifth is the request's own, naming the source itself.
    fuzzing::RequestScript full = request;
    const std::string candidates = "123456789abcdefghijklmnopqrstuvwxyz";
    std::string lines;
    for (int i = 0; i < 128; ++i)
        lines += i == 4 ? "7,11,22,33,ZRDB0.BIN\r\n" : "7,1," + std::to_string(i) + ",0,zrdb" + candidates[static_cast<std::size_t>(i) % candidates.size()] + ".bin\r\n";
    full.index.assign(lines.begin(), lines.end());
    seed(full);

    Write(databases / "seed-database", request.database);
    Write(databases / "big-endian", big.database);
    Write(databases / "sample-database", tools::SampleDatabase());
    const auto text = [](const std::string &lines) { return Bytes(lines.begin(), lines.end()); };
    Write(indexes / "written-by-the-library", index);
    Write(indexes / "malformed-first-line", malformed.index);
    Write(indexes / "sixteen-character-name", longName.index);
    Write(indexes / "full", full.index);
    // Lines beyond the 128th, a last line without its end, a NUL that ends the text early, numbers
    // at the edges of their 32 bits, and names a calibration must not join to its directory.
    Write(indexes / "beyond-128-lines", text(lines + "7,11,22,34,zrdbz.bin\r\n"));
    Write(indexes / "unended-last-line", text("7,11,22,33,zrdb1.bin\r\n7,11,22,34,zrdb2.bin"));
    Write(indexes / "nul-ends-the-text", Bytes{'7', ',', '1', ',', '2', ',', '3', ',', 'a', '\n', 0, '8', ',', '\n'});
    Write(indexes / "number-edges", text("4294967295,2147483648,-,12-,zrdb1.bin\n65543, 1 ,2, 3 , spaced.bin \r"));
    Write(indexes / "names-that-leave", text("7,1,2,3,..\r\n7,1,2,4,sub\\x\r\n7,1,2,5,c:x\r\n7,1,2,6,Z\x93.bin\r\n"));
}

}  // namespace

void fuzzing::WriteSeed(const fs::path &path, const SeedBytes &bytes) { Write(path, bytes); }

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
        return 2;
    }
    const fs::path root(argv[1]);
    for (const char *target : {"bandout_job", "stream_reader", "tonecal_request", "tonecal_request_disk", "image_input",
                               "tonecal_inspect", "tonecal_index", "cups_raster", "kernels", "app_image", "app_raster",
                               "app_job_options"})
        fs::create_directories(root / target);
    WriteJobSeeds(root / "bandout_job", root / "stream_reader");
    WriteEdgeJobSeeds(root / "bandout_job");
    WriteRequestSeeds(root / "tonecal_request", root / "tonecal_inspect", root / "tonecal_index");
    // The calibration target on disk plays the same requests.
    fs::copy(root / "tonecal_request", root / "tonecal_request_disk",
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    fuzzing::WriteImageSeeds(root / "image_input");
    fuzzing::WriteRasterSeeds(root / "cups_raster");
    fuzzing::WriteKernelSeeds(root / "kernels");
    fuzzing::WriteAppImageSeeds(root / "app_image");
    fuzzing::WriteAppRequestSeeds(root / "app_job_options", root / "app_raster");
    return 0;
}
