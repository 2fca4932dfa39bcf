/*
 * Obtains a job's tone curves by having the calibration library copy the installed table database
 * for the chosen adjustments, then reading the curves out of that copy. CalibrateJob prepares and
 * locks the target directory, calls the library and parses the copy into a JobCalibration;
 * CurvesForMode later looks up the mode's tone table in that record. A failure here does not stop
 * the job: it leaves a warning and the identity curves. ParseAdjustments turns a user's text into
 * the adjustment values.
 */
#include "job_calibration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "builtin_tables.h"
#include "printer_tables.h"
#include "tonecal.h"
#include "utf16.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr const char *kLockName = ".calibration.lock";

std::string StatusMeaning(std::int16_t status) {
    switch (status) {
        case kCalibrationNotAllowed: return "an adjustment value is not allowed";
        case kCalibrationNoMemory: return "out of memory";
        case kCalibrationFileFailed: return "a file could not be read or written";
        default: return "status " + std::to_string(status);
    }
}

// The target directory, made when missing (only its owner may enter it); one that belongs to
// another user is not written into, since its copies would decide what this user's jobs print.
bool PrepareTarget(const std::string &directory, std::string &error) {
    std::error_code code;
    if (!fs::is_directory(directory, code)) {
        fs::create_directories(directory, code);
        // The comma makes this two steps: the message is assigned to error, then false is
        // returned. The later refusals use the same form.
        if (code) return error = "cannot create the calibration directory " + directory + " (" + code.message() + ")", false;
        (void)chmod(directory.c_str(), 0700);
    }
    // is_directory above follows a symbolic link, while lstat describes the link itself, so a link
    // to a directory is refused here.
    struct stat info{};
    if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return error = "the calibration directory " + directory + " is not a directory", false;
    if (info.st_uid != geteuid()) return error = "the calibration directory " + directory + " belongs to another user", false;
    return true;
}

// Holds the target directory's lock for the life of the record.
class TargetLock {
  public:
    explicit TargetLock(const std::string &directory)
        : fd_(open((fs::path(directory) / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (fd_ < 0) return;
        // A signal can interrupt the wait for the lock, so EINTR tries again; another error closes
        // the file and leaves fd_ at -1, which Held reports.
        while (flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return;
            }
    }
    ~TargetLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    TargetLock(const TargetLock &) = delete;
    TargetLock &operator=(const TargetLock &) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Empties bytes and info first, because CalibrateJob reads twice into the same job: the source
// database, then its copy.
bool ReadTables(const std::string &path, JobCalibration &job, std::string &error) {
    job.bytes.clear();
    job.info = {};
    return tools::ReadWholeFile(path, job.bytes, error) && tools::ReadDatabase(job.bytes, job.info, error);
}

JobCalibration Uncalibrated(const std::string &warning) {
    JobCalibration job;
    job.warning = warning + ": printing without calibration";
    return job;
}

}  // namespace

// Each value becomes a digit: -3 is 0, 0 is 1 and 3 is 2. Going from the last slot down leaves
// slot 0 lowest: {-3, 0, 3, 0} runs 1, 5, 16, 48. The skip value has no digit, so CalibrateJob
// returns before it gets here.
std::int32_t AdjustmentKey(const Adjustments &adjustments) {
    std::int32_t key = 0;
    for (std::size_t slot = adjustments.size(); slot-- > 0;) key = key * 3 + (adjustments[slot] / 3 + 1);
    return key;
}

std::int32_t DatabaseKey(const std::string &identification) {
    // What the library compares of an identification: up to 31 characters.
    std::uint32_t hash = 2166136261u;
    // This is the 32-bit FNV-1a hash; the cast to unsigned char gives the same key whether char is
    // signed or not, and the mask below keeps the key from being negative.
    for (const char c : identification.substr(0, 31)) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return static_cast<std::int32_t>(hash & 0x7FFFFFFFu);
}

JobCalibration CalibrateJob(const Adjustments &adjustments, const CalibrationPlaces &places) {
    // One skip value in any slot turns calibration off for all four inks, and the empty record
    // carries no warning.
    if (std::find(adjustments.begin(), adjustments.end(), kSkipCalibration) != adjustments.end()) return {};
    const std::string source = (fs::path(places.tablesDirectory) / printer_tables::kDatabaseName).string();
    JobCalibration job;
    std::string error;
    if (!ReadTables(source, job, error)) return Uncalibrated("the table database cannot be read (" + error + ")");
    if (!PrepareTarget(places.targetDirectory, error)) return Uncalibrated(error);

    DeviceInfo device{};
    device.deviceNumber = kPrinterDeviceNumber;
    device.deviceClass = kPrinterDeviceClass;
    device.key1 = AdjustmentKey(adjustments);
    // The key comes from the source's identification, so the source has to be read before the
    // library is called.
    device.key2 = DatabaseKey(job.info.ident);
    DatabaseNames names{};
    std::strncpy(names.sourceName, printer_tables::kDatabaseName, sizeof names.sourceName);
    std::memcpy(names.indexPrefix, kIndexPrefix, sizeof names.indexPrefix);
    // The class reads six values; the two past the four inks ask for nothing.
    std::int16_t values[6] = {};
    std::copy(adjustments.begin(), adjustments.end(), values);
    std::u16string sourceDir, targetDir;
    if (!tools::Utf8ToUtf16(places.tablesDirectory, sourceDir) || !tools::Utf8ToUtf16(places.targetDirectory, targetDir))
        return Uncalibrated("a calibration directory is not valid UTF-8");

    // Held until the function returns, so it covers both the library's work on the copy and the
    // reading of it.
    const TargetLock lock(places.targetDirectory);
    if (!lock.Held()) return Uncalibrated("cannot lock the calibration directory " + places.targetDirectory);
    const std::int16_t status = ZRCalibration(&device, &names, values, sourceDir.c_str(), targetDir.c_str());
    if (CalibrationFailed(status)) return Uncalibrated("the calibration failed: " + StatusMeaning(status));
    // strnlen stops at the end of the field, so a name that fills it without a terminating null is
    // still read within bounds.
    const std::string result(names.resultName, strnlen(names.resultName, sizeof names.resultName));
    // The copy is read while the lock is held, so that no other job makes it again meanwhile.
    const std::string copy = (fs::path(places.targetDirectory) / result).string();
    if (!ReadTables(copy, job, error)) return Uncalibrated("the calibrated tables cannot be read (" + error + ")");
    job.database = copy;
    job.calibrated = true;
    return job;
}

// Searches in two steps: the mode records give a tone table number, then the tone tables are
// searched for that number. Shadowed entries are passed over in both, and the first matching
// record wins.
render::InkCurves CurvesForMode(JobCalibration &job, int resolution, std::int16_t quality, std::int16_t media) {
    const render::InkCurves identity = render::InkCurves::Identity();
    if (!job.calibrated) return identity;
    const std::int32_t row = modes::QualityRow(quality), column = modes::MediaColumn(media);
    std::optional<std::int32_t> table;
    for (const tools::ModeSectionInfo &section : job.info.modes) {
        if (!section.walked || section.shadowed) continue;
        for (const tools::ModeRecordInfo &record : section.records)
            if (!table && record.leading == std::array<std::int32_t, 3>{resolution, row, column}) table = record.toneTableId;
    }
    std::ostringstream mode;
    mode << resolution << " dpi, quality " << quality << ", media " << media;
    // Keeps a warning the job already has, so the first reason is the one reported, and gives the
    // identity curves as the result.
    const auto fail = [&](const std::string &why) {
        if (job.warning.empty()) job.warning = why + ": printing without calibration";
        return identity;
    };
    if (!table) return fail("the tables name no tone table for " + mode.str());
    for (const tools::ToneTableInfo &tone : job.info.tones) {
        if (tone.number != *table || tone.shadowed) continue;
        // Leaving the loop leads to the failure below: an unusable table is not replaced by a
        // later one of the same number.
        if (tone.layout != tools::ToneLayout::Plain || tone.curves.size() < kInkSlots || !tone.refusal.empty())
            break;
        render::InkCurves curves;
        // The database orders curves by slot while InkCurves is indexed by ink, so kInkOfSlot maps
        // one to the other.
        for (std::size_t slot = 0; slot < kInkSlots; ++slot)
            std::copy(tone.curves[slot].entries.begin(), tone.curves[slot].entries.end(),
                      curves.ink[static_cast<std::size_t>(kInkOfSlot[slot])].begin());
        return curves;
    }
    return fail("tone table " + std::to_string(*table) + " of " + mode.str() + " is missing or not of four plain curves");
}

// Splits at each comma, so empty items count: "0,0,,0" has four items and fails on the third. The
// caller's adjustments are written only after all four pass.
bool ParseAdjustments(const std::string &text, Adjustments &adjustments, std::string &error) {
    std::vector<std::string> items(1);
    for (const char c : text) {
        if (c == ',') items.emplace_back();
        else items.back().push_back(c);
    }
    if (items.size() != adjustments.size()) return error = "four adjustments are needed, for C,M,Y,K: \"" + text + "\"", false;
    Adjustments parsed{};
    for (std::size_t slot = 0; slot < items.size(); ++slot) {
        const std::string &item = items[slot];
        int value = 0;
        std::size_t used = 0;
        try {
            value = std::stoi(item, &used);
        } catch (const std::exception &) {
            used = 0;
        }
        const bool known = std::find(kAdjustmentValues.begin(), kAdjustmentValues.end(), value) != kAdjustmentValues.end();
        // After a failed conversion value is still 0, an allowed value, so used == 0 is what
        // refuses an empty item. Comparing used with the length refuses trailing text: "3x" uses
        // one character of two.
        if (used == 0 || used != item.size() || (!known && value != kSkipCalibration))
            return error = "\"" + item + "\" is not an adjustment (-3, 0, 3, or -8 for none)", false;
        parsed[slot] = static_cast<std::int16_t>(value);
    }
    adjustments = parsed;
    return true;
}

}  // namespace host
