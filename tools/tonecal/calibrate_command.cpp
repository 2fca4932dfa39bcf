// The host side of a calibration: the arguments are checked here only as far as the library
// cannot report them itself (names that do not fit their fields, directories that cannot be
// passed), everything else is the library's to judge.
#include "calibrate_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "index_reader.h"
#include "target_snapshot.h"
#include "tonecal.h"
#include "utf16.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// Every slot of a tone table can carry a value; the library reads as many as the class uses.
constexpr std::size_t kMaxAdjustments = 7;

const char *StatusMeaning(std::int16_t status) {
    switch (status) {
        case kCalibrationOk: return "success";
        case kCalibrationNotAllowed: return "the device class or an adjustment value in use is not supported";
        case kCalibrationNoMemory: return "out of memory";
        case kCalibrationFileFailed: return "a file could not be opened, read, created or written";
        default: return "not a status of the library";
    }
}

bool Fail(const std::string &message) {
    std::fprintf(stderr, "tonecal calibrate: %s\n", message.c_str());
    return false;
}

// A name that the library joins to a directory: it must fit its field and stay inside the directory.
bool CheckName(const std::string &what, const std::string &name, std::size_t size, bool exact) {
    if (name.empty() || (exact ? name.size() != size : name.size() > size))
        return Fail(what + " \"" + name + "\" must be " + (exact ? "exactly " : "1 to ") + std::to_string(size) + " characters");
    if (name.find_first_of("/\\:") != std::string::npos || name.find('\0') != std::string::npos || name == "." || name == "..")
        return Fail(what + " \"" + name + "\" must be a plain file name");
    return true;
}

bool ToDirectory(const std::string &what, const std::string &path, std::u16string &wide) {
    // The library's file layer reads a backslash as the separator, so such a name cannot reach it.
    if (path.find('\\') != std::string::npos) return Fail(what + " \"" + path + "\" holds a backslash, which cannot be passed on");
    if (!Utf8ToUtf16(path, wide)) return Fail(what + " \"" + path + "\" is not valid UTF-8");
    return true;
}

}  // namespace

const char *CalibrationStatusName(std::int16_t status) {
    switch (status) {
        case kCalibrationOk: return "Ok";
        case kCalibrationNotAllowed: return "NotAllowed";
        case kCalibrationNoMemory: return "NoMemory";
        case kCalibrationFileFailed: return "FileFailed";
        default: return "unknown";
    }
}

int RunCalibrate(const CalibrateOptions &options) {
    if (options.keys.size() != 3) return Fail("--keys takes three numbers"), 1;
    if (options.adjustments.empty() || options.adjustments.size() > kMaxAdjustments)
        return Fail("--adjust takes 1 to " + std::to_string(kMaxAdjustments) + " values"), 1;
    if (!CheckName("source name", options.sourceName, kDatabaseNameSize, false) ||
        !CheckName("index prefix", options.indexPrefix, kIndexPrefixSize, true))
        return 1;
    std::u16string sourceDir, targetDir;
    if (!ToDirectory("source directory", options.sourceDirectory, sourceDir) ||
        !ToDirectory("target directory", options.targetDirectory, targetDir))
        return 1;
    std::error_code error;
    if (!fs::is_directory(options.sourceDirectory, error))
        return Fail("source directory \"" + options.sourceDirectory + "\" does not exist"), 1;
    if (!fs::is_directory(options.targetDirectory, error) && !fs::create_directories(options.targetDirectory, error))
        return Fail("cannot create the target directory \"" + options.targetDirectory + "\" (" + error.message() + ")"), 1;

    DeviceInfo device{};
    device.deviceNumber = options.deviceNumber;
    device.deviceClass = options.deviceClass;
    device.key1 = options.keys[0];
    device.key2 = options.keys[1];
    device.key3 = options.keys[2];
    DatabaseNames names{};
    std::memcpy(names.sourceName, options.sourceName.data(), options.sourceName.size());
    std::memcpy(names.indexPrefix, options.indexPrefix.data(), options.indexPrefix.size());
    // Values not given are unchanged (0) in every slot the class might read.
    std::int16_t adjustments[kMaxAdjustments] = {};
    std::copy(options.adjustments.begin(), options.adjustments.end(), adjustments);

    const std::string indexName = IndexFileName(options.indexPrefix, options.deviceNumber);
    const TargetSnapshot before = TakeSnapshotBefore(options.targetDirectory, indexName, FileClockNow());
    const std::int16_t status = ZRCalibration(&device, &names, adjustments, sourceDir.c_str(), targetDir.c_str());
    const std::string result(names.resultName, strnlen(names.resultName, sizeof names.resultName));
    const TargetSnapshot after = TakeSnapshotAfter(options.targetDirectory, indexName, before, result);

    const OutcomeReport outcome = DeriveOutcome(status, options.sourceName, result, before, after);
    std::printf("status:  %s (%d)\n", CalibrationStatusName(status), status);
    std::printf("outcome: %s: %s\n", OutcomeName(outcome.outcome), outcome.explanation.c_str());
    std::printf("result:  %s\n", result.c_str());
    const fs::path resultDirectory = status == kCalibrationOk && outcome.outcome != ObservedOutcome::Skipped
                                         ? fs::path(options.targetDirectory)
                                         : fs::path(options.sourceDirectory);
    std::printf("use:     %s\n", (resultDirectory / result).string().c_str());
    if (after.files.count(indexName)) std::printf("index:   %s\n", (fs::path(options.targetDirectory) / indexName).string().c_str());
    if (CalibrationFailed(status)) {
        std::fprintf(stderr, "tonecal calibrate: the library answered %s (%d): %s\n", CalibrationStatusName(status), status,
                     StatusMeaning(status));
        return 1;
    }
    return 0;
}

}  // namespace tools
