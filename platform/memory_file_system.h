// A file system held in memory, for test and fuzz harnesses: installed with platform::UseFileSystem,
// it takes the place of the system's files under the Win32 file calls, so that a calibration runs
// without touching a disk. It answers every operation as Linux does for the superuser (no
// permission is ever refused): paths resolve component by component, "." and ".." included, a
// missing directory on the way or a file used as one fails the call, directories open only for
// reading (and are then refused by the file calls), a file removed while open stays readable and
// writable through its descriptor, a write past the end fills the gap with zeros, and names longer
// than 255 bytes or paths longer than 4095 are refused. A relative path starts at the root. A file
// grows to 1 GiB at most (the system would make a sparse file). It is for one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"

namespace platform {

class MemoryFileSystem final : public FileSystem {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Everything below a directory by path relative to it; a directory's path ends in '/' and has
    // no bytes.
    using Tree = std::map<std::string, Bytes>;

    MemoryFileSystem();
    ~MemoryFileSystem() override;
    MemoryFileSystem(const MemoryFileSystem &) = delete;
    MemoryFileSystem &operator=(const MemoryFileSystem &) = delete;

    // The harness's side. MakeDirectories makes every missing directory of the path (false when a
    // file is in the way); PutFile writes a whole file, replacing one of that name, in a directory
    // that exists; RemoveAll removes a file or a directory with everything in it, if it is there.
    [[nodiscard]] bool MakeDirectories(std::string_view path);
    [[nodiscard]] bool PutFile(std::string_view path, std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::optional<Bytes> FileBytes(std::string_view path) const;
    [[nodiscard]] bool IsDirectory(std::string_view path) const;
    [[nodiscard]] bool Exists(std::string_view path) const;
    [[nodiscard]] Tree Below(std::string_view directory) const;
    void RemoveAll(std::string_view path);
    [[nodiscard]] std::size_t OpenDescriptors() const;
    // A count that grows with every change to a file or directory: when it reads the same twice,
    // nothing changed in between.
    [[nodiscard]] std::uint64_t Changes() const;

    int Open(const char *path, int flags) override;
    long Read(int descriptor, void *buffer, std::size_t count) override;
    long Write(int descriptor, const void *buffer, std::size_t count) override;
    std::int64_t Seek(int descriptor, std::int64_t position) override;
    int Status(int descriptor, FileStatus &status) override;
    int Close(int descriptor) override;
    int Unlink(const char *path) override;

    struct Node;
    struct Descriptor;

private:
    struct Lookup;
    [[nodiscard]] Lookup Find(std::string_view path) const;
    [[nodiscard]] Descriptor *DescriptorAt(int descriptor);
    Node &AddNode(Node &directory, std::string_view name, bool isDirectory);

    std::shared_ptr<Node> root_;
    std::vector<std::unique_ptr<Descriptor>> descriptors_;  // by number; null where free
    std::uint64_t changes_ = 0;
};

}  // namespace platform
