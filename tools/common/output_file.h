// An output file that appears under its name only when it is complete: bytes go to a temporary
// file beside it, which Commit renames into place. A failed or abandoned write removes the
// temporary file, so no half-written output is ever left looking like a finished one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace tools {

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // False with a one-line message when the temporary file cannot be created.
    [[nodiscard]] bool Open(const std::string &path, std::string &error);
    [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes, std::string &error);
    // Flushes, closes and renames the file into place.
    [[nodiscard]] bool Commit(std::string &error);
    std::uint64_t BytesWritten() const { return written_; }

  private:
    void Abandon();

    std::string path_;
    std::string temporary_;
    std::FILE *file_ = nullptr;
    std::uint64_t written_ = 0;
};

// The whole of bytes as the file path.
[[nodiscard]] bool WriteWholeFile(const std::string &path, std::span<const std::uint8_t> bytes, std::string &error);

}  // namespace tools
