// What the calibration tests share: a fresh temporary directory per test, its path as the module
// receives it, and a guard that switches the platform's fault hooks off and proves that a test
// left no heap block or file handle behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "test_platform.h"
#include "win32_subset.h"

namespace calibration_test {

// A path in the wide form the module receives.
inline testing_support::WideString Wide(const std::filesystem::path &path) { return testing_support::WidePath(path); }

class TemporaryDirectory {
public:
    // A new directory of its own under the system's temporary directory.
    TemporaryDirectory() {
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            auto candidate = std::filesystem::temp_directory_path() / ("tonecal-" + std::to_string(random() % 1000000000));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
        }
        if (path_.empty()) throw std::runtime_error("no temporary directory");
        wide_ = calibration_test::Wide(path_);
    }
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path &Path() const { return path_; }
    const WCHAR *Wide() const { return wide_.c_str(); }

    void Write(const std::string &name, const std::vector<std::uint8_t> &bytes) const {
        std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(file.is_open()) << name;
        file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        EXPECT_TRUE(file.good()) << name;
    }

    std::vector<std::uint8_t> Read(const std::string &name) const {
        std::ifstream file(path_ / name, std::ios::binary);
        if (!file) return {};
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    bool Exists(const std::string &name) const { return std::filesystem::exists(path_ / name); }

    // The names of everything in the directory, sorted.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
    testing_support::WideString wide_;
};

// A fixture base: fault hooks off before and after, and no block or handle left at the end.
class ResourceCheckedTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::FailAllocationAfter(0);
        platform::ClearFileFaults();
        allocationsBefore_ = platform::LiveAllocations();
        handlesBefore_ = platform::LiveFileHandles();
    }
    void TearDown() override {
        platform::FailAllocationAfter(0);
        platform::ClearFileFaults();
        EXPECT_EQ(platform::LiveAllocations(), allocationsBefore_) << "a heap block was left behind";
        EXPECT_EQ(platform::LiveFileHandles(), handlesBefore_) << "a file handle was left open";
    }

    long allocationsBefore_ = 0;
    long handlesBefore_ = 0;
};

inline std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

}  // namespace calibration_test
