// The copy held in memory for the length of one walk. It is read with one read; the walk finds,
// loads and stores its sections in memory, and the stretch that the stores changed goes back to the
// file in one write. A walk over the file itself would cost several system calls per section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "file_access.h"
#include "status.h"

struct DatabaseImage {
    OwnedBlock block;               // the block the file is read into; empty when none
    std::uint32_t capacity = 0;     // bytes the block holds
    std::uint32_t size = 0;         // the file's size when it was read
    std::uint32_t changedFrom = 0;  // the stores' stretch [changedFrom, changedTo); none when equal
    std::uint32_t changedTo = 0;
    bool held = false;              // the block holds the file's bytes
};

// Takes over block, of capacity bytes whose contents do not matter, for a later ReadImage to read
// into. Any block held before is freed.
void KeepImageBlock(DatabaseImage &image, OwnedBlock block, std::uint32_t capacity);

// Reads the whole open file into image, into the block already there when the file fits in it:
// kOk, kFileFailed (the size cannot be had, a seek or read fails) or kOutOfMemory. After a
// failure no image is held.
[[nodiscard]] Status ReadImage(const OwnedFile &file, DatabaseImage &image);

[[nodiscard]] inline bool HoldsImage(const DatabaseImage &image) { return image.held; }

[[nodiscard]] inline std::span<std::uint8_t> ImageBytes(const DatabaseImage &image) {
    return {image.block.As<std::uint8_t>(), image.held ? image.size : 0};
}

// Widens the changed stretch to cover length bytes from offset, which lie inside the image.
void MarkChanged(DatabaseImage &image, std::uint32_t offset, std::uint32_t length);

// Writes the changed stretch back over the same bytes of the file, in one write, and forgets it
// whether or not the write succeeded: kOk (also when nothing changed) or kFileFailed.
[[nodiscard]] Status WriteChanges(const OwnedFile &file, DatabaseImage &image);

// Frees the image and its block, if any; the changes not written are lost.
void ReleaseImage(DatabaseImage &image);
