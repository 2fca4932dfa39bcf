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

// Gives the -1 that each descriptor call returns on failure; it widens to long or std::int64_t for
// Read, Write and Seek. errno is left alone on success, so it means something only after a -1.
int Fail(int error) {
    errno = error;
    return -1;
}

}  // namespace

// A directory knows its parent, for "..": directories have one name each, so the tree has no
// other way up. The root is its own parent.
struct MemoryFileSystem::Node : std::enable_shared_from_this<Node> {
    bool directory = false;
    // The content belongs to the node, not to a descriptor, so every descriptor open on one file
    // sees a write or truncation at once.
    Bytes bytes;
    // Owns the children. The transparent std::less<> lets find() take a string_view without
    // building a string.
    std::map<std::string, std::shared_ptr<Node>, std::less<>> children;
    // Raw, because an owning pointer up the tree would form a cycle with children and never be
    // freed. It is followed only in walks that start at the root, so a node kept alive by a
    // descriptor after its directory is gone never has it read.
    Node *parent = nullptr;
};

struct MemoryFileSystem::Descriptor {
    std::shared_ptr<Node> node;
    // Each open has its own offset. It may lie past the end of the file: Read then gives 0, and
    // Write fills the gap.
    std::uint64_t position = 0;
    bool reads = false;
    bool writes = false;
};

// Where a path leads. When error is 0, the path was resolved up to its last component: node is
// what it names (null when nothing has that name), and parent and name say where a new file of
// that name would go (no parent when the path ends in ".", ".." or is the root itself). The name
// points into the path.
struct MemoryFileSystem::Lookup {
    int error = 0;
    // This pointer and node borrow from the tree and own nothing, so they must not be used once
    // the entry they came from is erased.
    Node *parent = nullptr;
    std::string_view name;
    Node *node = nullptr;
    bool endsInSlash = false;  // the path names a directory, whatever its last component names
};

MemoryFileSystem::MemoryFileSystem() : root_(std::make_shared<Node>()) {
    root_->directory = true;
    root_->parent = root_.get();
}

// Defaulted here rather than in the class, because destroying the descriptor table needs the
// complete Descriptor type.
MemoryFileSystem::~MemoryFileSystem() = default;

// Walks from the root one component at a time, whether or not the path starts with '/'; empty
// components are skipped, so "a//b" equals "a/b". A missing last component is not an error: with
// "a" present and "new" absent, "a/new" gives node null, parent a and name "new", while "a/new/x"
// fails with ENOENT on reaching x.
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
    found.node = root_.get();
    std::size_t at = 0;
    while (at < path.size()) {
        // find() gives npos for the last component, which min() turns into the path's length.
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
        // Cleared for each component, so that a path such as "a/b/.." ends with no parent or name
        // left over from b.
        found.parent = nullptr;
        found.name = {};
        if (component == ".") continue;
        if (component == "..") {
            found.node = found.node->parent;
            continue;
        }
        Node *directory = found.node;
        const auto child = directory->children.find(component);
        found.parent = directory;
        found.name = component;
        found.node = child == directory->children.end() ? nullptr : child->second.get();
    }
    if (found.node && !found.node->directory && found.endsInSlash) found.error = ENOTDIR;
    return found;
}

// Null for a number out of range, closed or never opened. The table holds pointers, so the result
// survives a resize by Open, but not a Close of its number.
MemoryFileSystem::Descriptor *MemoryFileSystem::DescriptorAt(int descriptor) {
    if (descriptor < 0 || static_cast<std::size_t>(descriptor) >= descriptors_.size()) return nullptr;
    return descriptors_[static_cast<std::size_t>(descriptor)].get();
}

// The name must not be in the directory yet, or its node would be replaced; callers look it up
// first. Creation is counted here, so callers need not count it again.
MemoryFileSystem::Node &MemoryFileSystem::AddNode(Node &directory, std::string_view name, bool isDirectory) {
    auto node = std::make_shared<Node>();
    node->directory = isDirectory;
    node->parent = &directory;
    ++changes_;
    return *(directory.children[std::string(name)] = std::move(node));
}

// Creates each missing directory on the way and accepts those that exist. On failure, the
// directories already made stay.
bool MemoryFileSystem::MakeDirectories(std::string_view path) {
    if (path.empty() || path.size() > kPathMax) return false;
    Node *node = root_.get();
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view component = path.substr(at, end - at);
        at = end + 1;
        if (component.empty() || component == ".") continue;
        if (component.size() > kNameMax) return false;
        if (component == "..") {
            node = node->parent;
            continue;
        }
        const auto child = node->children.find(component);
        node = child == node->children.end() ? &AddNode(*node, component, true) : child->second.get();
        if (!node->directory) return false;
    }
    return true;
}

// Creates or overwrites a file, but does not create missing directories above it. An existing file
// keeps its node, so open descriptors see the new bytes at their old offsets.
bool MemoryFileSystem::PutFile(std::string_view path, std::span<const std::uint8_t> bytes) {
    const Lookup found = Find(path);
    if (found.error || found.endsInSlash || (found.node && found.node->directory) || (!found.node && !found.parent)) {
        return false;
    }
    Node &file = found.node ? *found.node : AddNode(*found.parent, found.name, false);
    file.bytes.assign(bytes.begin(), bytes.end());
    ++changes_;
    return true;
}

// Returns a copy. An empty file gives an empty value, not nullopt.
std::optional<MemoryFileSystem::Bytes> MemoryFileSystem::FileBytes(std::string_view path) const {
    const Lookup found = Find(path);
    if (found.error || !found.node || found.node->directory) return std::nullopt;
    return found.node->bytes;
}

bool MemoryFileSystem::IsDirectory(std::string_view path) const {
    const Lookup found = Find(path);
    return !found.error && found.node && found.node->directory;
}

bool MemoryFileSystem::Exists(std::string_view path) const {
    const Lookup found = Find(path);
    return !found.error && found.node;
}

MemoryFileSystem::Tree MemoryFileSystem::Below(std::string_view directory) const {
    Tree tree;
    const Lookup found = Find(directory);
    if (found.error || !found.node || !found.node->directory) return tree;
    // A std::function, because the lambda has to call itself by name.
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
    ++changes_;
    // With no parent, the path is the root or ends in "." or "..", so there is no entry to erase
    // and the directory is emptied instead.
    if (found.parent) {
        found.parent->children.erase(found.parent->children.find(found.name));
    } else {
        found.node->children.clear();
    }
}

// Meant for comparing two readings, not for counting operations: PutFile of a new file raises it
// by two, once in AddNode and once itself.
std::uint64_t MemoryFileSystem::Changes() const { return changes_; }

std::size_t MemoryFileSystem::OpenDescriptors() const {
    return static_cast<std::size_t>(std::count_if(descriptors_.begin(), descriptors_.end(), [](const auto &d) { return d != nullptr; }));
}

int MemoryFileSystem::Open(const char *path, int flags) {
    const Lookup found = Find(path ? std::string_view(path) : std::string_view());
    if (found.error) return Fail(found.error);
    const int access = flags & O_ACCMODE;
    const bool reads = access == O_RDONLY || access == O_RDWR;
    const bool writes = access == O_WRONLY || access == O_RDWR;
    Node *node = found.node;
    if (node) {
        // Tested before the directory case, so an exclusive create over a directory reports EEXIST
        // rather than EISDIR.
        if ((flags & O_CREAT) && (flags & O_EXCL)) return Fail(EEXIST);
        if (node->directory && ((flags & (O_CREAT | O_TRUNC)) || writes)) return Fail(EISDIR);
        // An already empty file is not counted as changed.
        if ((flags & O_TRUNC) && !node->bytes.empty()) {
            node->bytes.clear();
            ++changes_;
        }
    } else {
        if (!(flags & O_CREAT)) return Fail(ENOENT);
        if (found.endsInSlash) return Fail(EISDIR);
        if (!found.parent) return Fail(ENOENT);
        node = &AddNode(*found.parent, found.name, false);
    }

    // Takes the lowest free number, as POSIX requires. The first open finds an empty table,
    // resizes it to 4 and uses slot 3; slots 0 to 2 stay null.
    std::size_t number = kFirstDescriptor;
    while (number < descriptors_.size() && descriptors_[number]) ++number;
    if (number >= descriptors_.size()) descriptors_.resize(number + 1);
    // Find gives a raw pointer; shared_from_this turns it into a share of ownership, which works
    // because nodes are created with make_shared.
    descriptors_[number] = std::make_unique<Descriptor>(Descriptor{node->shared_from_this(), 0, reads, writes});
    return static_cast<int>(number);
}

long MemoryFileSystem::Read(int descriptor, void *buffer, std::size_t count) {
    Descriptor *open = DescriptorAt(descriptor);
    if (!open || !open->reads) return Fail(EBADF);
    if (open->node->directory) return Fail(EISDIR);
    const Bytes &bytes = open->node->bytes;
    // Returning at or past the end also keeps the subtraction below from wrapping.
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
    // For a 4-byte file at position 10, writing 3 bytes gives end 13: the file grows to 13 and
    // bytes 4 to 9 become zero.
    const std::uint64_t end = open->position + count;
    if (end > kMaxFileSize) return Fail(EFBIG);
    if (end > bytes.size()) bytes.resize(end, 0);
    // data() is read only after the resize, which may have moved the bytes.
    std::memcpy(bytes.data() + open->position, buffer, count);
    ++changes_;
    open->position = end;
    return static_cast<long>(count);
}

std::int64_t MemoryFileSystem::Seek(int descriptor, std::int64_t position) {
    Descriptor *open = DescriptorAt(descriptor);
    if (!open) return Fail(EBADF);
    if (position < 0) return Fail(EINVAL);
    // No check against the size, and the file does not grow until something is written there.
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
    // Drops this descriptor's share of the node, which frees an unlinked file if no other
    // descriptor holds it. The empty slot stays for Open to reuse.
    descriptors_[static_cast<std::size_t>(descriptor)].reset();
    return 0;
}

int MemoryFileSystem::Unlink(const char *path) {
    const Lookup found = Find(path ? std::string_view(path) : std::string_view());
    if (found.error) return Fail(found.error);
    if (!found.node) return Fail(ENOENT);
    if (found.node->directory) return Fail(EISDIR);
    // The parent is set here: a file is reached only through a named component, since "." and ".."
    // lead to directories. Erasing may destroy the node, so found.node must not be used
    // afterwards.
    found.parent->children.erase(found.parent->children.find(found.name));
    ++changes_;
    return 0;
}

}  // namespace platform
