// Plays an arbitrary calibration request on real files: the database and the index file come from
// the input, written into a fresh source and target directory, and the request is made twice. The
// call must give one of its statuses, return every block and handle, hand back the source name on
// failure, never write the source, never create anything outside the target directory (the two
// directories lie deep enough below a watched root that a name climbing out of them lands inside
// it), and a request that succeeded must succeed again with the same name and without changing a
// byte of the target directory, also after a second printer calibrated into that directory.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "context.h"
#include "fault_injection.h"
#include "index_file.h"
#include "names.h"
#include "request_script.h"
#include "tonecal.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::vector<std::uint8_t>>;


// Names the broken expectation before stopping, so that a finding says what went wrong.
void Check(bool holds, int line, const char *expectation) {
    if (holds) return;
    std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, line, expectation);
    __builtin_trap();
}
#define Expect(condition) Check((condition), __LINE__, #condition)

std::vector<std::uint8_t> ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::u16string Wide(const std::string &text) { return {text.begin(), text.end()}; }

// The watched root, made once per process; each input gets fresh directories below it.
const fs::path &Root() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "tonecal-fuzz-XXXXXX").string();
        Expect(mkdtemp(pattern.data()) != nullptr);
        return fs::path(pattern);
    }();
    return root;
}

// Deeper than the most ".." parts a 16-character name can hold.
fs::path WorkDirectory() { return Root() / "a" / "b" / "c" / "d" / "e" / "f"; }

// Everything below the root, by path relative to it; directories end in '/'.
Files Tree() {
    Files files;
    for (const auto &entry : fs::recursive_directory_iterator(Root())) {
        std::string name = fs::relative(entry.path(), Root()).string();
        if (entry.is_directory()) files[name + "/"] = {};
        else files[name] = ReadFile(entry.path());
    }
    return files;
}

// The result field after a call that hands back the source name.
std::vector<char> HandedBackSource(const char (&source)[kDatabaseNameSize]) {
    std::vector<char> field(kDatabaseNameSize, 0);
    for (std::size_t i = 0; i < kDatabaseNameSize; ++i) {
        field[i] = source[i];
        if (source[i] == '\0') break;
    }
    return field;
}

bool IsStatus(std::int16_t status) {
    return status == kCalibrationOk || status == kCalibrationNotAllowed || status == kCalibrationNoMemory ||
           status == kCalibrationFileFailed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const fuzzing::RequestScript request = fuzzing::ReadRequest({data, size});

    const fs::path work = WorkDirectory();
    std::error_code ignored;
    fs::remove_all(Root() / "a", ignored);
    const fs::path sourceDir = work / "source", targetDir = work / "target";
    fs::create_directories(sourceDir);
    fs::create_directories(targetDir);

    DatabaseNames names{};
    std::memcpy(names.sourceName, request.sourceName, sizeof names.sourceName);
    std::memcpy(names.indexPrefix, request.indexPrefix, sizeof names.indexPrefix);
    const std::string sourceName(NameInField(names.sourceName));
    if (IsPlainFileName(sourceName)) WriteFile(sourceDir / sourceName, request.database);
    char indexName[kIndexNameSize];
    BuildIndexName(names.indexPrefix, request.device.deviceNumber, indexName);
    const std::string index(NameInField(indexName));
    if (IsPlainFileName(index) && !request.index.empty()) WriteFile(targetDir / index, request.index);

    // Exactly as many values as a device class may read: a read beyond them is caught.
    const auto adjustments = std::make_unique<std::int16_t[]>(fuzzing::kAdjustmentCount);
    std::memcpy(adjustments.get(), request.adjustments, sizeof request.adjustments);
    const std::u16string source = Wide(sourceDir.string()), target = Wide(targetDir.string());
    const Files before = Tree();

    const long blocks = platform::LiveAllocations(), handles = platform::LiveFileHandles();
    DeviceInfo device = request.device;
    const auto call = [&] {
        std::memset(names.resultName, 0x55, sizeof names.resultName);
        const std::int16_t status = ZRCalibration(&device, &names, adjustments.get(), source.c_str(), target.c_str());
        Expect(IsStatus(status));
        Expect(platform::LiveAllocations() == blocks);
        Expect(platform::LiveFileHandles() == handles);
        const std::vector<char> result(names.resultName, names.resultName + kDatabaseNameSize);
        if (status != kCalibrationOk) Expect(result == HandedBackSource(names.sourceName));
        // Only the target directory gains or changes files; the source stays as it was.
        const Files now = Tree();
        const std::string targetPrefix = fs::relative(targetDir, Root()).string() + "/";
        for (const auto &[name, bytes] : now) {
            const auto was = before.find(name);
            if (was != before.end() && was->second == bytes) continue;
            Expect(name.rfind(targetPrefix, 0) == 0 && name.back() != '/' &&
                   name.find('/', targetPrefix.size()) == std::string::npos);
        }
        for (const auto &[name, bytes] : before) Expect(now.count(name) || name.rfind(targetPrefix, 0) == 0);
        if (status == kCalibrationOk) {
            const std::string handed(NameInField(names.resultName));
            Expect(handed == sourceName || fs::exists(targetDir / handed));
        }
        return std::pair{status, result};
    };

    const auto first = call();
    const Files afterFirst = Tree();
    const auto second = call();
    if (first.first == kCalibrationOk) {
        Expect(second == first);
        Expect(Tree() == afterFirst);
    }

    // A second printer calibrates the same source into the same directory, with an index of its
    // own: it must not write over the first printer's copy, which the first then finds as it was.
    // Only a copy the second one's own index records (a shared index, when the prefix holds a NUL)
    // may be taken over.
    const std::string handed(NameInField(first.second.data(), kDatabaseNameSize));
    if (first.first == kCalibrationOk && handed != sourceName) {
        const auto copyBefore = ReadFile(targetDir / handed);
        const auto indexBefore = ReadFile(targetDir / index);
        device.deviceNumber = static_cast<std::int16_t>(device.deviceNumber + 1);
        const auto other = call();
        device.deviceNumber = request.device.deviceNumber;
        if (NameInField(other.second.data(), kDatabaseNameSize) != handed) {
            Expect(ReadFile(targetDir / handed) == copyBefore);
            if (ReadFile(targetDir / index) == indexBefore) Expect(call() == first);
        }
    }
    fs::remove_all(Root() / "a", ignored);
    return 0;
}
