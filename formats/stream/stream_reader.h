// Reads a printer command stream back: splits it into its commands, checks every frame, length and
// parameter, and decodes the run-length code of raster blocks into lines. Built on the stream
// format alone, for tests, the decode tool and fuzzing; it never reads past its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace stream {

struct ReadError {
    std::size_t offset = 0;  // of the byte where reading failed, from the start of the input
    std::string message;
};

// Leaves where and why reading failed in error; false, so that a reader can return it.
bool Fail(ReadError &error, std::size_t offset, std::string message);

// Command letters of the stream.
inline constexpr char kStartLetter = 'I';
inline constexpr char kBandHeightLetter = 'J';
inline constexpr char kPlaneSelectionLetter = 'L';
inline constexpr char kRasterSkipLetter = 'e';
inline constexpr char kRasterBlockLetter = 'F';

struct Command {
    char letter = 0;
    std::size_t offset = 0;                   // of its escape byte
    std::span<const std::uint8_t> parameter;  // the bytes after the 5-byte frame; raster data for F
    int linesPerBand = 0;                     // ESC ( J
    std::string planes;                       // ESC ( L: "K", "KYMC" or "KYMCymc"
    int skipCount = 0;                        // ESC ( e: 1 to 32767
};

// The size of one command's frame: ESC ( letter and a 16-bit little-endian parameter length.
inline constexpr std::size_t kFrameSize = 5;

// Reads the command that begins at offset. False with the error when the bytes there are not one
// well-formed command; nothing beyond input is read.
[[nodiscard]] bool ReadCommand(std::span<const std::uint8_t> input, std::size_t offset, Command &command,
                               ReadError &error);

// Reads the whole input as a sequence of commands.
[[nodiscard]] bool ReadCommands(std::span<const std::uint8_t> input, std::vector<Command> &commands,
                                ReadError &error);

// Decodes raster data (the parameter of ESC ( F) into its lines, each ended by 0x80. Errors give
// offsets counted from dataOffset, the data's place in the input.
[[nodiscard]] bool DecodeRasterLines(std::span<const std::uint8_t> data, std::size_t dataOffset,
                                     std::vector<std::vector<std::uint8_t>> &lines, ReadError &error);

}  // namespace stream
