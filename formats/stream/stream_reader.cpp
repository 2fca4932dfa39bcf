// The stream reader: every length is checked against the bytes that are left before it is used.
#include "stream_reader.h"

#include <string_view>

namespace stream {

namespace {

inline constexpr std::uint8_t kEscape = 0x1B;
inline constexpr std::uint8_t kOpener = 0x28;
inline constexpr std::uint8_t kEndOfLine = 0x80;

// Writes two digits, so only the low byte of value shows.
std::string Hex(unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[(value >> 4) & 0xF] + kDigits[value & 0xF];
}

// Needs the letter, offset and parameter already set; it checks the parameter by the letter's
// rules and stores its decoded value in the command's matching field.
bool CheckParameter(Command &command, ReadError &error) {
    const auto &p = command.parameter;
    const std::size_t at = command.offset + kFrameSize;
    // The error points at the length field, 3 bytes into the frame; errors of value point at the
    // parameter itself.
    const auto wrongLength = [&](const char *expected) {
        return Fail(error, command.offset + 3,
                    std::string("ESC ( ") + command.letter + " has a parameter of " + std::to_string(p.size()) +
                        " bytes, expected " + expected);
    };
    switch (command.letter) {
    case kStartLetter:
        if (p.size() != 1) return wrongLength("1");
        if (p[0] != 0x01) return Fail(error, at, "ESC ( I parameter is " + Hex(p[0]) + ", expected 0x01");
        return true;
    case kBandHeightLetter:
        if (p.size() != 1) return wrongLength("1");
        if (p[0] != 1 && p[0] != 8 && p[0] != 16)
            return Fail(error, at, "ESC ( J band height " + std::to_string(p[0]) + " is not 1, 8 or 16");
        command.linesPerBand = p[0];
        return true;
    case kPlaneSelectionLetter: {
        if (p.size() != 1 && p.size() != 4 && p.size() != 7) return wrongLength("1, 4 or 7");
        const std::string_view planes(reinterpret_cast<const char *>(p.data()), p.size());
        // Each permitted selection is a prefix of the full one: 1 byte must be K, 4 must be KYMC.
        if (std::string_view("KYMCymc").substr(0, p.size()) != planes)
            return Fail(error, at, "ESC ( L selects planes that are not K, KYMC or KYMCymc");
        command.planes = std::string(planes);
        return true;
    }
    case kRasterSkipLetter: {
        if (p.size() != 2) return wrongLength("2");
        // Bytes 01 2C give 300. The frame's own length has the opposite byte order.
        const int count = p[0] << 8 | p[1];  // high byte first
        if (count < 1 || count > 0x7FFF)
            return Fail(error, at, "ESC ( e count " + std::to_string(count) + " is outside 1 to 32767");
        command.skipCount = count;
        return true;
    }
    // Raster data passes unread here; its run codes are checked when DecodeRasterLines expands
    // them.
    case kRasterBlockLetter:
        return true;
    default:
        return Fail(error, command.offset + 2, "unknown command letter " + Hex(static_cast<std::uint8_t>(command.letter)));
    }
}

}  // namespace

bool Fail(ReadError &error, std::size_t offset, std::string message) {
    error.offset = offset;
    error.message = std::move(message);
    return false;
}


// The checks run in byte order, so the error names the first byte that does not fit. The command
// is filled in only once the whole frame and its parameter are known to lie inside input.
bool ReadCommand(std::span<const std::uint8_t> input, std::size_t offset, Command &command, ReadError &error) {
    command = Command{};
    if (offset >= input.size()) return Fail(error, offset, "no command: the input ends here");
    // Cannot wrap below zero, as offset is already known to be less than the size.
    const std::size_t left = input.size() - offset;
    if (input[offset] != kEscape) return Fail(error, offset, "expected ESC (0x1B), found " + Hex(input[offset]));
    if (left < kFrameSize)
        return Fail(error, offset, "command frame cut short: " + std::to_string(left) + " of 5 bytes");
    if (input[offset + 1] != kOpener)
        return Fail(error, offset + 1, "expected '(' (0x28) after ESC, found " + Hex(input[offset + 1]));
    // Low byte first: 2C 01 is 300.
    const std::size_t length = input[offset + 3] | static_cast<std::size_t>(input[offset + 4]) << 8;
    if (length > left - kFrameSize)
        return Fail(error, offset + 3,
                    "parameter length " + std::to_string(length) + " runs past the end of the input (" +
                        std::to_string(left - kFrameSize) + " bytes left)");
    command.letter = static_cast<char>(input[offset + 2]);
    command.offset = offset;
    // A view, not a copy: input must outlive the command.
    command.parameter = input.subspan(offset + kFrameSize, length);
    return CheckParameter(command, error);
}

// Each command advances offset by at least the 5-byte frame, so the loop ends. On failure the
// commands before the bad one stay in the list.
bool ReadCommands(std::span<const std::uint8_t> input, std::vector<Command> &commands, ReadError &error) {
    commands.clear();
    for (std::size_t offset = 0; offset < input.size();) {
        Command command;
        if (!ReadCommand(input, offset, command, error)) return false;
        offset += kFrameSize + command.parameter.size();
        commands.push_back(std::move(command));
    }
    return true;
}

// Expands codes until an end byte closes the line. For example, 02 41 42 43 FE 00 80 gives one
// line of six bytes: 41 42 43 00 00 00. Empty data gives no lines and succeeds.
bool DecodeRasterLines(std::span<const std::uint8_t> data, std::size_t dataOffset,
                       std::vector<std::vector<std::uint8_t>> &lines, ReadError &error) {
    lines.clear();
    std::vector<std::uint8_t> line;
    bool lineOpen = false;
    for (std::size_t i = 0; i < data.size();) {
        const std::uint8_t control = data[i];
        if (control == kEndOfLine) {
            // An end byte with no codes before it adds an empty line, which keeps the line count
            // right for blank lines.
            lines.push_back(std::move(line));
            // The vector was just moved from; clearing it gives the next line a known empty start.
            line.clear();
            lineOpen = false;
            ++i;
            continue;
        }
        lineOpen = true;
        if (control < kEndOfLine) {
            // Controls 0x00 to 0x7F announce 1 to 128 literal bytes.
            const std::size_t count = control + 1u;
            if (count > data.size() - i - 1)
                return Fail(error, dataOffset + i,
                            "literal of " + std::to_string(count) + " bytes runs past the end of the block");
            line.insert(line.end(), data.begin() + static_cast<std::ptrdiff_t>(i + 1),
                        data.begin() + static_cast<std::ptrdiff_t>(i + 1 + count));
            i += 1 + count;
        } else {
            if (i + 1 >= data.size()) return Fail(error, dataOffset + i, "repeat code without its byte at the end of the block");
            // Controls 0x81 to 0xFF repeat the next byte 128 down to 2 times; 0xFE gives 3.
            line.insert(line.end(), 257u - control, data[i + 1]);
            i += 2;
        }
    }
    // Bytes gathered since the last end byte would otherwise be dropped without notice.
    if (lineOpen) return Fail(error, dataOffset + data.size(), "the last line of the block has no end byte 0x80");
    return true;
}

}  // namespace stream
