// The printer's command set: byte templates of the commands the module sends, and the writers that
// fill their variable bytes into the copy that goes out. The templates themselves never change, so
// sessions share them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Every command is ESC ( letter, a little-endian 16-bit parameter length, then the parameter.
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

// Pieces a skip of count bands takes.
constexpr std::int32_t SkipPieceCount(std::int32_t count) {
    const std::int32_t commands = SkipCommandCount(count);
    return commands > 0 ? (commands - 1) / kMaxSkipsPerPiece + 1 : 0;
}
// The most pieces any skip takes: one of 2^31 - 1 bands.
inline constexpr std::int32_t kMaxSkipPieces = SkipPieceCount(0x7FFFFFFF);

// Writes one raster skip of count bands at out and returns 7; for a count of 0 or less (taken as a
// signed 16-bit number) writes nothing and returns 0.
std::size_t WriteRasterSkip(std::uint16_t count, std::uint8_t *out);

// The page header for the given band height (only its low byte is sent).
PageHeader MakePageHeader(std::int16_t linesPerBand);

// The planes a band's blocks are sent for: none yet, the first plane alone (a band with ink in K
// only), or all planes of the page.
enum class PlaneSelection : std::uint8_t { kNone, kFirstPlane, kAllPlanes };

// The selection command of a selection (none for kNone): all planes are four, or seven on a
// seven-plane page.
std::span<const std::uint8_t> PlaneSelectionCommand(PlaneSelection selection, bool sevenPlanes);
