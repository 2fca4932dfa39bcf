// What the calibration fuzz targets check of one request, whatever holds its files: the request is
// played on a database and an index file written into fresh source and target directories, and the
// call must give one of its statuses, return every block and handle, hand back the source name on
// failure, never write the source, never create anything outside the target directory (the two
// directories lie deep enough below a watched root that a name climbing out of them lands inside
// it), and a request that succeeded must succeed again with the same name and without changing a
// byte of the target directory, also after a second printer calibrated into that directory.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace fuzzing {

using FileBytes = std::vector<std::uint8_t>;
// Everything below the watched root, by path relative to it; a directory's path ends in '/'.
using FileTree = std::map<std::string, FileBytes>;

// The files of a request: real directories, or the in-memory file system under the file calls.
// Paths are absolute, with '/' between directories.
class RequestFiles {
public:
    virtual ~RequestFiles() = default;
    virtual const std::string &Root() const = 0;
    // Removes everything below the root.
    virtual void Clear() = 0;
    virtual void MakeDirectories(const std::string &path) = 0;
    virtual void Write(const std::string &path, const FileBytes &bytes) = 0;
    // The bytes of a file; none when it is missing.
    virtual FileBytes Read(const std::string &path) const = 0;
    virtual bool Exists(const std::string &path) const = 0;
    virtual FileTree Tree() const = 0;
    // A count that grows with every change to the files: the same count twice means nothing
    // changed in between. Files that cannot tell give a new count every time.
    virtual std::uint64_t Changes() const = 0;
};

// Plays the request that the input describes (request_script.h) and checks what it did; a broken
// expectation stops the process with a message naming it.
void PlayRequest(RequestFiles &files, std::span<const std::uint8_t> input);

}  // namespace fuzzing
