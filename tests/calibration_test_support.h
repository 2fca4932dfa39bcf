// What the calibration tests share: a fresh temporary directory per test, its path as the module
// receives it, and a guard that switches the platform's fault hooks off and proves that a test
// left no heap block or file handle behind.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "win32_subset.h"

namespace calibration_test {

// The UTF-16 form of a path that is plain ASCII (the temporary directories are).
inline std::u16string Wide(const std::string &text) { return {text.begin(), text.end()}; }

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tonecal-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) throw std::runtime_error("no temporary directory");
        path_ = buffer.data();
        wide_ = calibration_test::Wide(path_.string());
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
        std::FILE *file = std::fopen((path_ / name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        if (!bytes.empty()) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        }
        std::fclose(file);
    }

    std::vector<std::uint8_t> Read(const std::string &name) const {
        std::vector<std::uint8_t> bytes;
        std::FILE *file = std::fopen((path_ / name).c_str(), "rb");
        if (!file) return bytes;
        for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(file);
        return bytes;
    }

    bool Exists(const std::string &name) const { return std::filesystem::exists(path_ / name); }

    // The names of everything in the directory, sorted.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
    std::u16string wide_;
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
