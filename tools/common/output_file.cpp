/*
 * Writes output to a temporary file beside the target and renames it into place only on Commit, so
 * a failed or abandoned job leaves an existing target untouched. A non-null file_ marks a write in
 * progress; Open, Write and Commit must follow in that order.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>

namespace tools {

// After a Commit file_ is null, so this removes nothing; otherwise the partial file is deleted.
OutputFile::~OutputFile() { Abandon(); }

void OutputFile::Abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
        std::remove(temporary_.c_str());
    }
}

bool OutputFile::Open(const std::string &path, std::string &error) {
    Abandon();
    path_ = path;
    // The same directory keeps the rename within one file system.
    temporary_ = path + ".partial";
    written_ = 0;
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (!file_) {
        error = path + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool OutputFile::Write(std::span<const std::uint8_t> bytes, std::string &error) {
    if (!file_) {
        error = path_ + ": not open for writing";
        return false;
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        error = path_ + ": write failed (" + std::strerror(errno) + ")";
        // Ends the whole job: later Write or Commit calls report that the file is not open.
        Abandon();
        return false;
    }
    written_ += bytes.size();
    return true;
}

bool OutputFile::Commit(std::string &error) {
    if (!file_) {
        error = path_ + ": not open for writing";
        return false;
    }
    const bool flushed = std::fflush(file_) == 0;
    // Closed even when the flush failed, so the handle is not leaked; buffered data may only fail
    // to reach the disk here.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        error = path_ + ": write failed (" + std::strerror(errno) + ")";
        std::remove(temporary_.c_str());
        return false;
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = path_ + ": cannot put the file in place (" + std::strerror(errno) + ")";
        std::remove(temporary_.c_str());
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string &path, std::span<const std::uint8_t> bytes, std::string &error) {
    OutputFile file;
    // Stops at the first failure, and the destructor clears up whatever is still open.
    return file.Open(path, error) && file.Write(bytes, error) && file.Commit(error);
}

}  // namespace tools
