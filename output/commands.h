// The printer's command set: byte templates of the commands the module sends, and the writers that
// fill their variable bytes into the copy that goes out. The templates themselves never change, so
// sessions share them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "session.h"

inline constexpr std::uint8_t kEscape = 0x1B;
inline constexpr std::uint8_t kCommandOpener = 0x28;  // '('

// Every command is ESC ( letter, a little-endian 16-bit parameter length, then the parameter.
inline constexpr std::size_t kCommandFrameSize = 5;

inline constexpr std::array<std::uint8_t, 6> kStartCommand = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01};
inline constexpr std::array<std::uint8_t, 6> kBandHeightCommand = {0x1B, 0x28, 0x4A, 0x01, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 6> kSelectFirstPlane = {0x1B, 0x28, 0x4C, 0x01, 0x00, 'K'};
inline constexpr std::array<std::uint8_t, 9> kSelectFourPlanes = {0x1B, 0x28, 0x4C, 0x04, 0x00, 'K', 'Y', 'M', 'C'};
inline constexpr std::array<std::uint8_t, 12> kSelectSevenPlanes = {0x1B, 0x28, 0x4C, 0x07, 0x00, 'K', 'Y',
                                                                    'M',  'C',  'y',  'm',  'c'};
inline constexpr std::array<std::uint8_t, 7> kRasterSkipCommand = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x00};

// Where the variable bytes stand in their templates.
inline constexpr std::size_t kBandHeightOffset = 5;
inline constexpr std::size_t kSkipCountOffset = 5;  // high byte first

// The page header: ESC ( I then ESC ( J, handed out as one piece.
inline constexpr std::size_t kPageHeaderSize = kStartCommand.size() + kBandHeightCommand.size();
using PageHeader = std::array<std::uint8_t, kPageHeaderSize>;

// The largest count one raster skip command carries.
inline constexpr std::int32_t kMaxSkipPerCommand = 0x7FFF;
inline constexpr std::size_t kRasterSkipSize = kRasterSkipCommand.size();

// Commands a skip of count bands takes: 32767 bands each, the last one the remainder.
constexpr std::int32_t SkipCommandCount(std::int32_t count) {
    return count > 0 ? (count - 1) / kMaxSkipPerCommand + 1 : 0;
}

// Consecutive skip commands share one piece while its 16-bit length can describe it, so even a skip
// of 2^31 bands takes eight pieces of the command list.
inline constexpr std::int32_t kMaxSkipsPerPiece = 0xFFFF / kRasterSkipSize;

// Writes one raster skip of count bands at out and returns 7; for a count of 0 or less (taken as a
// signed 16-bit number) writes nothing and returns 0.
std::size_t WriteRasterSkip(std::uint16_t count, std::uint8_t *out);

// Hands out count blank bands as raster skips of at most 32767 bands each, the commands in as few
// pieces as the piece length allows. False when a small-command node or a list entry could not be
// had.
[[nodiscard]] bool SendRasterSkip(OutputSession &session, std::int32_t count);

// The page header for the given band height (only its low byte is sent).
PageHeader MakePageHeader(std::int16_t linesPerBand);

// The plane selection for one of the selections sent: the first plane alone, or all planes of the
// page (seven-plane mode when lightSplit is set).
std::span<const std::uint8_t> PlaneSelection(SelectedPlanes selection, bool sevenPlanes);
