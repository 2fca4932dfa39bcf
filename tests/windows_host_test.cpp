// A Windows host of the two libraries: it loads each DLL with LoadLibraryW, takes its exports with
// GetProcAddress and calls them as a driver host does, in real directories with backslash paths.
// The program itself carries no tables: only the DLL's own module handle finds them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fixed_job.h"
#include "page_reader.h"
#include "stream_reader.h"
#include "tonecal.h"

namespace {

namespace fs = std::filesystem;

// The directory of this program, where the build puts the two DLLs beside it.
std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\'));
}

// A DLL loaded by its full path, released at the end of the test.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const wchar_t *name) : module_(LoadLibraryW((ProgramDirectory() + L"\\" + name).c_str())) {}
    ~LoadedLibrary() {
        if (module_) FreeLibrary(module_);
    }
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    HMODULE Module() const { return module_; }
    void *Export(const char *name) const { return reinterpret_cast<void *>(GetProcAddress(module_, name)); }

private:
    HMODULE module_;
};

TEST(HostOutput, PrintsAJobThroughTheLoadedDll) {
    LoadedLibrary bandout(L"bandout.dll");
    ASSERT_NE(bandout.Module(), nullptr) << "LoadLibraryW failed: " << GetLastError();
    const auto exports = testing_support::TakeOutputExports([&](const char *name) { return bandout.Export(name); });
    ASSERT_TRUE(exports.Complete());
    EXPECT_EQ(bandout.Export("_OutputOpen@4"), nullptr) << "exports carry no decoration";

    const auto job = testing_support::PrintFixedJob(exports, bandout.Module());
    ASSERT_EQ(job.status, kOutputOk);

    // The stream holds both pages: a printer reading it finds every band well formed.
    std::vector<stream::Command> commands;
    stream::ReadError error;
    ASSERT_TRUE(stream::ReadCommands(job.stream, commands, error)) << error.offset << ": " << error.message;
    int bands = 0;
    for (const stream::Command &command : commands) bands += command.letter == 'F';
    // Page 1: 7 planes, bands 0, 1 (lines 0-19) and 3, 4 (lines 52-71) of 16 lines; page 2: ternary
    // M and C on 4 planes, bands 0, 1, 2 (lines 0-19) of 8 lines.
    EXPECT_EQ(bands, 4 * 7 + 3 * 4);
}

TEST(HostOutput, TablesAreFoundOnlyUnderTheDllsHandle) {
    LoadedLibrary bandout(L"bandout.dll");
    ASSERT_NE(bandout.Module(), nullptr);
    const auto exports = testing_support::TakeOutputExports([&](const char *name) { return bandout.Export(name); });
    ASSERT_TRUE(exports.Complete());
    // No handle names this program, which holds no tables; kernel32 holds none either.
    for (HMODULE module : {HMODULE{nullptr}, GetModuleHandleW(nullptr), GetModuleHandleW(L"kernel32.dll"),
                           bandout.Module()}) {
        OutputHandle handle = nullptr;
        ASSERT_EQ(exports.open(&handle), kOutputSessionCreated);
        JobParameters params = testing_support::fixed_job::Parameters(testing_support::fixed_job::kPages[0], module);
        EXPECT_EQ(exports.init(&handle, &params), module == bandout.Module() ? kOutputOk : kTableOrBufferFailed);
        exports.close(&handle);
    }
}

// Real directories under the user's temporary directory, named by backslash paths.
class HostCalibration : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::temp_directory_path() / ("tonecal-host-" + std::to_string(seed() % 1000000000));
        ASSERT_TRUE(fs::create_directories(root_ / "source"));
        ASSERT_TRUE(fs::create_directories(root_ / "target"));
        sourceDir_ = (root_ / "source").wstring();
        targetDir_ = (root_ / "target").wstring();
        ASSERT_NE(sourceDir_.find(L'\\'), std::wstring::npos);
        ASSERT_EQ(sourceDir_.find(L'/'), std::wstring::npos);
        ASSERT_NE(tonecal_.Module(), nullptr) << "LoadLibraryW failed: " << GetLastError();
        calibrate_ = reinterpret_cast<decltype(&ZRCalibration)>(tonecal_.Export("ZRCalibration"));
        ASSERT_NE(calibrate_, nullptr);
        std::strncpy(names_.sourceName, "ZRDB0.DAT", sizeof names_.sourceName);
        std::memcpy(names_.indexPrefix, "ZRIDX", sizeof names_.indexPrefix);  // five characters, no NUL
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::int16_t Calibrate(std::int16_t deviceClass, std::int16_t value) {
        const DeviceInfo device{7, deviceClass, 11, 22, 33};
        std::vector<std::int16_t> adjustments(16, value);
        std::memset(names_.resultName, 'x', sizeof names_.resultName);
        return calibrate_(&device, &names_, adjustments.data(), sourceDir_.c_str(), targetDir_.c_str());
    }

    std::string ResultName() const { return std::string(names_.resultName, strnlen(names_.resultName, kDatabaseNameSize)); }
    bool TargetIsEmpty() const { return fs::is_empty(root_ / "target"); }

    LoadedLibrary tonecal_{L"tonecal.dll"};
    decltype(&ZRCalibration) calibrate_ = nullptr;
    fs::path root_;
    std::wstring sourceDir_, targetDir_;
    DatabaseNames names_{};
};

TEST_F(HostCalibration, RefusedAndSkippedRequestsHandBackTheSourceAndTouchNothing) {
    EXPECT_EQ(Calibrate(0, 0), kCalibrationNotAllowed);
    EXPECT_EQ(ResultName(), "ZRDB0.DAT");
    EXPECT_EQ(Calibrate(1, -8), kCalibrationOk);  // the skip value
    EXPECT_EQ(ResultName(), "ZRDB0.DAT");
    EXPECT_TRUE(TargetIsEmpty());
}

TEST_F(HostCalibration, MissingSourceDatabaseFailsWithoutAnIndex) {
    EXPECT_EQ(Calibrate(1, 0), kCalibrationFileFailed);
    EXPECT_EQ(ResultName(), "ZRDB0.DAT");
    EXPECT_TRUE(TargetIsEmpty());
}

TEST_F(HostCalibration, CopyIsMadeAndRecordedThroughTheBackslashPaths) {
    // A database whose print-mode sections cannot be reached names no tone table: the copy is made,
    // needs no curves, and is recorded in the index in the target directory.
    const std::vector<char> database(24, '\xFF');
    std::ofstream(root_ / "source" / "ZRDB0.DAT", std::ios::binary).write(database.data(), 24);
    ASSERT_EQ(Calibrate(1, 3), kCalibrationOk);
    EXPECT_EQ(ResultName(), "zrdb1.dat");
    {
        // Closed before the next call: Windows deletes no file that is still open.
        std::ifstream copy(root_ / "target" / "zrdb1.dat", std::ios::binary);
        ASSERT_TRUE(copy.is_open());
        EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(copy), std::istreambuf_iterator<char>()), database);
        std::ifstream index(root_ / "target" / "ZRIDX007.ini", std::ios::binary);
        ASSERT_TRUE(index.is_open());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(index), std::istreambuf_iterator<char>()),
                  "7,11,22,33,zrdb1.dat\r\n");
    }
    // The same request again: the source's identification cannot be read, so the copy is made
    // again under its recorded name.
    ASSERT_EQ(Calibrate(1, 3), kCalibrationOk);
    EXPECT_EQ(ResultName(), "zrdb1.dat");
}

}  // namespace
