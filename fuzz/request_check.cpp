#include "request_check.h"

#include <cstring>
#include <memory>
#include <utility>

#include "context.h"
#include "expect.h"
#include "fault_injection.h"
#include "index_file.h"
#include "names.h"
#include "request_script.h"
#include "tonecal.h"

namespace fuzzing {

namespace {

std::u16string Wide(const std::string &text) { return {text.begin(), text.end()}; }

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

void PlayRequest(RequestFiles &files, std::span<const std::uint8_t> input) {
    const RequestScript request = ReadRequest(input);

    // Deeper than the most ".." parts a 16-character name can hold.
    const std::string work = files.Root() + "/a/b/c/d/e/f";
    const std::string sourceDir = work + "/source", targetDir = work + "/target";
    files.Clear();
    files.MakeDirectories(sourceDir);
    files.MakeDirectories(targetDir);

    DatabaseNames names{};
    std::memcpy(names.sourceName, request.sourceName, sizeof names.sourceName);
    std::memcpy(names.indexPrefix, request.indexPrefix, sizeof names.indexPrefix);
    const std::string sourceName(NameInField(names.sourceName));
    if (IsPlainFileName(sourceName)) files.Write(sourceDir + "/" + sourceName, request.database);
    char indexName[kIndexNameSize];
    BuildIndexName(names.indexPrefix, request.device.deviceNumber, indexName);
    const std::string index(NameInField(indexName));
    if (IsPlainFileName(index) && !request.index.empty()) files.Write(targetDir + "/" + index, request.index);

    // Exactly as many values as a device class may read: a read beyond them is caught.
    const auto adjustments = std::make_unique<std::int16_t[]>(kAdjustmentCount);
    std::memcpy(adjustments.get(), request.adjustments, sizeof request.adjustments);
    const std::u16string source = Wide(sourceDir), target = Wide(targetDir);
    const FileTree before = files.Tree();
    const std::string targetPrefix = targetDir.substr(files.Root().size() + 1) + "/";

    // The files as last seen (before the first call: none but those), looked at again only when
    // they may have changed since.
    FileTree seen;
    const FileTree *current = &before;
    std::uint64_t seenAt = files.Changes();
    const auto look = [&] {
        const bool changed = files.Changes() != seenAt;
        if (changed) {
            seen = files.Tree();
            seenAt = files.Changes();
            current = &seen;
        }
        return changed;
    };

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
        if (look()) {
            for (const auto &[name, bytes] : seen) {
                const auto was = before.find(name);
                if (was != before.end() && was->second == bytes) continue;
                Expect(name.rfind(targetPrefix, 0) == 0 && name.back() != '/' &&
                       name.find('/', targetPrefix.size()) == std::string::npos);
            }
            for (const auto &[name, bytes] : before) Expect(seen.count(name) || name.rfind(targetPrefix, 0) == 0);
        }
        if (status == kCalibrationOk) {
            const std::string handed(NameInField(names.resultName));
            Expect(handed == sourceName || files.Exists(targetDir + "/" + handed));
        }
        return std::pair{status, result};
    };

    const auto first = call();
    const FileTree afterFirst = *current;
    const auto second = call();
    if (first.first == kCalibrationOk) {
        Expect(second == first);
        look();
        Expect(*current == afterFirst);
    }

    // A second printer calibrates the same source into the same directory, with an index of its
    // own: it must not write over the first printer's copy, which the first then finds as it was.
    // Only a copy the second one's own index records (a shared index, when the prefix holds a NUL)
    // may be taken over.
    const std::string handed(NameInField(first.second.data(), kDatabaseNameSize));
    if (first.first == kCalibrationOk && handed != sourceName) {
        const FileBytes copyBefore = files.Read(targetDir + "/" + handed);
        const FileBytes indexBefore = files.Read(targetDir + "/" + index);
        device.deviceNumber = static_cast<std::int16_t>(device.deviceNumber + 1);
        const auto other = call();
        device.deviceNumber = request.device.deviceNumber;
        if (NameInField(other.second.data(), kDatabaseNameSize) != handed) {
            Expect(files.Read(targetDir + "/" + handed) == copyBefore);
            if (files.Read(targetDir + "/" + index) == indexBefore) Expect(call() == first);
        }
    }
    files.Clear();
}

}  // namespace fuzzing
