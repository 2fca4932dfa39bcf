// Reads a table database file for a person to look at: the header, the identification string, both
// section directories, the print-mode record sections with the tone tables their records name, and
// the tone tables with their curves. Every read is checked against the file's size, so a damaged
// file gives one message naming the damage instead of a crash.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tools {

using CurveEntries = std::array<std::int16_t, 256>;

struct CurveInTable {
    std::int32_t colour = 0;   // plain layout: the slot; tagged layout: the sub-block's colour index
    std::uint32_t offset = 0;  // in the section body
    CurveEntries entries{};
};

struct DirectoryInfo {
    std::uint32_t offset = 0;
    std::int32_t count = 0;  // as stored; 0 or less holds no sections
};

struct ModeRecordInfo {
    std::uint32_t offset = 0;  // of the record, in the file
    std::int32_t toneTableId = 0;
    std::array<std::int32_t, 3> leading{};  // its first three 32-bit words, which name a print mode
};

struct ModeSectionInfo {
    std::int16_t number = 0;
    std::uint32_t offset = 0;  // of the size word
    std::uint32_t size = 0;    // of the body
    std::uint32_t layout = 0;
    std::int32_t recordCount = 0;
    std::size_t recordSize = 0;                 // 0 for a layout the module does not know
    std::vector<std::int32_t> toneTableIds;     // distinct, in first-seen order
    std::vector<std::int32_t> recordsPerId;     // how many records name each of them
    std::vector<ModeRecordInfo> records;        // every record, in order (none for an unknown layout)
    bool walked = false;                        // among the sections a calibration reads
    bool shadowed = false;                      // an earlier entry has the same number: this one is never read
};

enum class ToneLayout { Plain, Tagged };

struct ToneTableInfo {
    std::int16_t number = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    ToneLayout layout = ToneLayout::Plain;
    std::vector<CurveInTable> curves;
    std::uint32_t trailingBytes = 0;  // plain layout: bytes after the curves
    std::int32_t entryCount = 0;      // tagged layout: entries in its header
    std::int32_t subBlockCount = -1;  // tagged layout: the count entry's value; -1 when there is none
    std::string refusal;              // why a calibration would refuse the table; empty when it would not
    bool shadowed = false;
};

struct DatabaseInfo {
    std::uint64_t fileSize = 0;
    std::uint32_t identBlock = 0;
    std::int32_t identLength = 0;
    std::string ident;
    DirectoryInfo modeDirectory;
    DirectoryInfo toneDirectory;
    std::vector<ModeSectionInfo> modes;
    std::vector<ToneTableInfo> tones;
    std::vector<std::string> notes;  // entries that are read by neither kind, and the like
};

// Fills info from the bytes of a database; false with a one-line description of the damage.
[[nodiscard]] bool ReadDatabase(std::span<const std::uint8_t> bytes, DatabaseInfo &info, std::string &error);
// The same for a file; the message names the file.
[[nodiscard]] bool ReadDatabaseFile(const std::string &path, DatabaseInfo &info, std::string &error);

// The whole of a file; false with a one-line message naming it.
[[nodiscard]] bool ReadWholeFile(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error);

// The number of curves a plain tone table holds, by its section number; none outside 1200 to 1499.
[[nodiscard]] std::optional<std::size_t> PlainCurveCount(std::int32_t number);

}  // namespace tools
