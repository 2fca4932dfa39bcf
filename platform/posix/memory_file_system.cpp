// The in-memory file system: a tree of directory and file nodes, and a table of open descriptors
// that hold their nodes, so that a removed file lives on until its last descriptor is closed, as on
// the system. Each operation sets errno as Linux does for the same failure.
#include "memory_file_system.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace platform {

namespace {

constexpr std::size_t kNameMax = 255;    // bytes of one path component
constexpr std::size_t kPathMax = 4095;   // bytes of a whole path, without its terminating NUL
constexpr int kFirstDescriptor = 3;      // after the standard streams, as a process's first open
constexpr std::uint64_t kDirectorySize = 4096;
constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 30;

int Fail(int error) {
    errno = error;
    return -1;
}

}  // namespace

struct MemoryFileSystem::Node {
    bool directory = false;
    Bytes bytes;
    std::map<std::string, std::shared_ptr<Node>, std::less<>> children;
};

struct MemoryFileSystem::Descriptor {
    std::shared_ptr<Node> node;
    std::uint64_t position = 0;
    bool reads = false;
    bool writes = false;
};

// Where a path leads. When error is 0, the path was resolved up to its last component: node is
// what it names (null when nothing has that name), and parent and name say where a new file of
// that name would go (no parent when the path ends in ".", ".." or is the root itself).
struct MemoryFileSystem::Lookup {
    int error = 0;
    std::shared_ptr<Node> parent;
    std::string name;
    std::shared_ptr<Node> node;
    bool endsInSlash = false;  // the path names a directory, whatever its last component names
};

MemoryFileSystem::MemoryFileSystem() : root_(std::make_shared<Node>()) { root_->directory = true; }

MemoryFileSystem::~MemoryFileSystem() = default;

MemoryFileSystem::Lookup MemoryFileSystem::Find(std::string_view path) const {
    Lookup found;
    if (path.empty()) {
        found.error = ENOENT;
        return found;
    }
    if (path.size() > kPathMax) {
        found.error = ENAMETOOLONG;
        return found;
    }
    found.endsInSlash = path.back() == '/';
    std::vector<std::shared_ptr<Node>> chain{root_};  // the directories walked, for ".."
    found.node = root_;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view component = path.substr(at, end - at);
        at = end + 1;
        if (component.empty()) continue;
        if (component.size() > kNameMax) {
            found.error = ENAMETOOLONG;
            return found;
        }
        // Whatever came before this component must be a directory that exists.
        if (!found.node) {
            found.error = ENOENT;
            return found;
        }
        if (!found.node->directory) {
            found.error = ENOTDIR;
            return found;
        }
        found.parent = nullptr;
        found.name.clear();
        if (component == ".") continue;
        if (component == "..") {
            if (chain.size() > 1) chain.pop_back();
            found.node = chain.back();
            continue;
        }
        const std::shared_ptr<Node> &directory = found.node;
        const auto child = directory->children.find(component);
        found.parent = directory;
        found.name = std::string(component);
        found.node = child == directory->children.end() ? nullptr : child->second;
        if (found.node && found.node->directory) chain.push_back(found.node);
    }
    if (found.node && !found.node->directory && found.endsInSlash) found.error = ENOTDIR;
    return found;
}

MemoryFileSystem::Descriptor *MemoryFileSystem::DescriptorAt(int descriptor) {
    if (descriptor < 0 || static_cast<std::size_t>(descriptor) >= descriptors_.size()) return nullptr;
    return descriptors_[static_cast<std::size_t>(descriptor)].get();
}

bool MemoryFileSystem::MakeDirectories(std::string_view path) {
    // Each prefix of the path that ends a component, shortest first.
    for (std::size_t end = path.find('/');; end = path.find('/', end + 1)) {
        const std::string_view prefix = path.substr(0, end == std::string_view::npos ? path.size() : end);
        if (!prefix.empty() && prefix.back() != '/') {
            const Lookup found = Find(prefix);
            if (found.error || (found.node && !found.node->directory)) return false;
            if (!found.node) {
                auto directory = std::make_shared<Node>();
                directory->directory = true;
                found.parent->children[found.name] = std::move(directory);
            }
        }
        if (end == std::string_view::npos) return true;
    }
}

bool MemoryFileSystem::PutFile(std::string_view path, std::span<const std::uint8_t> bytes) {
    const Lookup found = Find(path);
    if (found.error || found.endsInSlash || (found.node && found.node->directory) || (!found.node && !found.parent)) {
        return false;
    }
    std::shared_ptr<Node> file = found.node;
    if (!file) file = found.parent->children[found.name] = std::make_shared<Node>();
    file->bytes.assign(bytes.begin(), bytes.end());
    return true;
}

std::optional<MemoryFileSystem::Bytes> MemoryFileSystem::FileBytes(std::string_view path) const {
    const Lookup found = Find(path);
    if (found.error || !found.node || found.node->directory) return std::nullopt;
    return found.node->bytes;
}

bool MemoryFileSystem::IsDirectory(std::string_view path) const {
    const Lookup found = Find(path);
    return !found.error && found.node && found.node->directory;
}

MemoryFileSystem::Tree MemoryFileSystem::Below(std::string_view directory) const {
    Tree tree;
    const Lookup found = Find(directory);
    if (found.error || !found.node || !found.node->directory) return tree;
    const std::function<void(const Node &, const std::string &)> walk = [&](const Node &node, const std::string &prefix) {
        for (const auto &[name, child] : node.children) {
            if (child->directory) {
                tree[prefix + name + "/"] = {};
                walk(*child, prefix + name + "/");
            } else {
                tree[prefix + name] = child->bytes;
            }
        }
    };
    walk(*found.node, "");
    return tree;
}

void MemoryFileSystem::RemoveAll(std::string_view path) {
    const Lookup found = Find(path);
    if (found.error || !found.node) return;
    if (found.parent) {
        found.parent->children.erase(found.name);
    } else {
        found.node->children.clear();
    }
}

std::size_t MemoryFileSystem::OpenDescriptors() const {
    return static_cast<std::size_t>(std::count_if(descriptors_.begin(), descriptors_.end(), [](const auto &d) { return d != nullptr; }));
}

int MemoryFileSystem::Open(const char *path, int flags) {
    const Lookup found = Find(path ? std::string_view(path) : std::string_view());
    if (found.error) return Fail(found.error);
    const int access = flags & O_ACCMODE;
    const bool reads = access == O_RDONLY || access == O_RDWR;
    const bool writes = access == O_WRONLY || access == O_RDWR;
    std::shared_ptr<Node> node = found.node;
    if (node) {
        if ((flags & O_CREAT) && (flags & O_EXCL)) return Fail(EEXIST);
        if (node->directory && ((flags & (O_CREAT | O_TRUNC)) || writes)) return Fail(EISDIR);
        if (flags & O_TRUNC) node->bytes.clear();
    } else {
        if (!(flags & O_CREAT)) return Fail(ENOENT);
        if (found.endsInSlash) return Fail(EISDIR);
        if (!found.parent) return Fail(ENOENT);
        node = found.parent->children[found.name] = std::make_shared<Node>();
    }

    std::size_t number = kFirstDescriptor;
    while (number < descriptors_.size() && descriptors_[number]) ++number;
    if (number >= descriptors_.size()) descriptors_.resize(number + 1);
    descriptors_[number] = std::make_unique<Descriptor>(Descriptor{std::move(node), 0, reads, writes});
    return static_cast<int>(number);
}

long MemoryFileSystem::Read(int descriptor, void *buffer, std::size_t count) {
    Descriptor *open = DescriptorAt(descriptor);
    if (!open || !open->reads) return Fail(EBADF);
    if (open->node->directory) return Fail(EISDIR);
    const Bytes &bytes = open->node->bytes;
    if (open->position >= bytes.size() || count == 0) return 0;
    const std::size_t n = std::min<std::uint64_t>(count, bytes.size() - open->position);
    std::memcpy(buffer, bytes.data() + open->position, n);
    open->position += n;
    return static_cast<long>(n);
}

long MemoryFileSystem::Write(int descriptor, const void *buffer, std::size_t count) {
    Descriptor *open = DescriptorAt(descriptor);
    if (!open || !open->writes) return Fail(EBADF);
    if (count == 0) return 0;
    Bytes &bytes = open->node->bytes;
    const std::uint64_t end = open->position + count;
    if (end > kMaxFileSize) return Fail(EFBIG);
    if (end > bytes.size()) bytes.resize(end, 0);
    std::memcpy(bytes.data() + open->position, buffer, count);
    open->position = end;
    return static_cast<long>(count);
}

std::int64_t MemoryFileSystem::Seek(int descriptor, std::int64_t position) {
    Descriptor *open = DescriptorAt(descriptor);
    if (!open) return Fail(EBADF);
    if (position < 0) return Fail(EINVAL);
    open->position = static_cast<std::uint64_t>(position);
    return position;
}

int MemoryFileSystem::Status(int descriptor, FileStatus &status) {
    const Descriptor *open = DescriptorAt(descriptor);
    if (!open) return Fail(EBADF);
    status.regular = !open->node->directory;
    status.size = open->node->directory ? kDirectorySize : open->node->bytes.size();
    return 0;
}

int MemoryFileSystem::Close(int descriptor) {
    if (!DescriptorAt(descriptor)) return Fail(EBADF);
    descriptors_[static_cast<std::size_t>(descriptor)].reset();
    return 0;
}

int MemoryFileSystem::Unlink(const char *path) {
    const Lookup found = Find(path ? std::string_view(path) : std::string_view());
    if (found.error) return Fail(found.error);
    if (!found.node) return Fail(ENOENT);
    if (found.node->directory) return Fail(EISDIR);
    found.parent->children.erase(found.name);
    return 0;
}

}  // namespace platform
