// Plays an arbitrary calibration request (request_check.h) on files held in memory: the in-memory
// file system stands under the platform's file calls, so that an execution touches no disk and the
// fuzzer runs thousands of requests a second. tonecal_request_disk plays the same on real files.
#include <cstdint>
#include <span>

#include "memory_file_system.h"
#include "request_check.h"

namespace {

class MemoryRequestFiles final : public fuzzing::RequestFiles {
public:
    MemoryRequestFiles() { platform::UseFileSystem(&memory_); }
    ~MemoryRequestFiles() override { platform::UseFileSystem(nullptr); }

    const std::string &Root() const override { return root_; }
    void Clear() override { memory_.RemoveAll(root_); }
    void MakeDirectories(const std::string &path) override { (void)memory_.MakeDirectories(path); }
    void Write(const std::string &path, const fuzzing::FileBytes &bytes) override { (void)memory_.PutFile(path, bytes); }
    fuzzing::FileBytes Read(const std::string &path) const override { return memory_.FileBytes(path).value_or(fuzzing::FileBytes{}); }
    bool Exists(const std::string &path) const override { return memory_.Exists(path); }
    fuzzing::FileTree Tree() const override { return memory_.Below(root_); }
    std::uint64_t Changes() const override { return memory_.Changes(); }

private:
    platform::MemoryFileSystem memory_;
    // Short, as every path the calibration builds and converts starts with it.
    const std::string root_ = "/tf";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static MemoryRequestFiles files;
    fuzzing::PlayRequest(files, std::span(data, size));
    return 0;
}
