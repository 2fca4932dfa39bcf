// What the tests of the command-line programs share: a fresh directory for each test, named for
// it and the test process (two builds' suites may run the same test at once) and removed when the
// test passes, and a run of a shell command whose standard output and standard error are kept.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace program_test {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

inline std::string ReadText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        dir_ = fs::temp_directory_path() / ("program_test_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // Runs command with its output captured in the test's directory; the capture files are
    // removed again, so they never count as output of the program. Each run has files of its own,
    // so that clients on several threads of a test may run commands at once.
    ProgramRun RunCommand(const std::string &command) {
        const std::string name = "captured-" + std::to_string(nextCapture_++);
        const fs::path out = dir_ / (name + ".out"), err = dir_ / (name + ".err");
        ProgramRun run;
        const int raw = std::system((command + " >" + out.string() + " 2>" + err.string()).c_str());
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = ReadText(out);
        run.err = ReadText(err);
        fs::remove(out);
        fs::remove(err);
        return run;
    }

    fs::path dir_;

  private:
    std::atomic<unsigned> nextCapture_{0};
};

}  // namespace program_test
