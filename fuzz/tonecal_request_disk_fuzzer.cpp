// Plays an arbitrary calibration request (request_check.h) on real files, in directories made below
// the system's temporary directory: slower than tonecal_request by the directories and files every
// execution makes, and kept for the system's own file calls.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>

#include "expect.h"
#include "request_check.h"

namespace {

namespace fs = std::filesystem;

// Backs the request player with one real directory per process. The constructor creates that root
// under a unique name, and the single static instance serves every execution, so files left by one
// request stay until Clear empties the root. Paths go to the system as given, while Tree reports
// names relative to the root.
class DiskRequestFiles final : public fuzzing::RequestFiles {
public:
    DiskRequestFiles() {
        std::string pattern = (fs::temp_directory_path() / "tonecal-fuzz-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so the root is taken from the string
        // only after the call.
        Expect(mkdtemp(pattern.data()) != nullptr);
        root_ = pattern;
    }

    const std::string &Root() const override { return root_; }
    void Clear() override {
        std::error_code ignored;
        for (const auto &entry : fs::directory_iterator(root_)) fs::remove_all(entry.path(), ignored);
    }
    void MakeDirectories(const std::string &path) override { fs::create_directories(path); }
    void Write(const std::string &path, const fuzzing::FileBytes &bytes) override {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    fuzzing::FileBytes Read(const std::string &path) const override {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened reads as empty, the same as one of zero length; Exists
        // tells them apart.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Exists(const std::string &path) const override { return fs::exists(path); }
    fuzzing::FileTree Tree() const override {
        fuzzing::FileTree files;
        for (const auto &entry : fs::recursive_directory_iterator(root_)) {
            const std::string name = fs::relative(entry.path(), root_).string();
            // The trailing slash keeps empty directories visible: a/b.bin yields the entries "a/"
            // and "a/b.bin".
            if (entry.is_directory()) files[name + "/"] = {};
            else files[name] = Read(entry.path().string());
        }
        return files;
    }
    // Disk changes are not tracked, so each call returns a new number and no two calls compare as
    // unchanged.
    std::uint64_t Changes() const override { return ++looks_; }

private:
    std::string root_;
    mutable std::uint64_t looks_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static DiskRequestFiles files;
    fuzzing::PlayRequest(files, std::span(data, size));
    return 0;
}
