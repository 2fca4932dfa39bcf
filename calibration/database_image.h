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
    OwnedBuffer buffer;          // the block the file is read into; a null data means none
    std::uint32_t capacity;      // bytes the block holds
    std::uint32_t size;          // the file's size when it was read
    std::uint32_t changedFrom;   // the stores' stretch [changedFrom, changedTo); none when equal
    std::uint32_t changedTo;
    bool held;                   // the block holds the file's bytes
};

// Takes over buffer, a block of capacity bytes whose contents do not matter, for a later
// ReadImage to read into; buffer is left empty. Any block held before is freed.
void KeepImageBlock(DatabaseImage &image, OwnedBuffer &buffer, std::uint32_t capacity);

// Reads the whole open file into image, into the block already there when the file fits in it:
// kOk, kFileFailed (the size cannot be had, a seek or read fails) or kOutOfMemory. After a
// failure no image is held.
[[nodiscard]] Status ReadImage(FileRef &file, DatabaseImage &image);

[[nodiscard]] inline bool HoldsImage(const DatabaseImage &image) { return image.held; }

[[nodiscard]] inline std::span<std::uint8_t> ImageBytes(const DatabaseImage &image) {
    return {image.buffer.data, image.held ? image.size : 0};
}

// Widens the changed stretch to cover length bytes from offset, which lie inside the image.
void MarkChanged(DatabaseImage &image, std::uint32_t offset, std::uint32_t length);

// Writes the changed stretch back over the same bytes of the file, in one write, and forgets it
// whether or not the write succeeded: kOk (also when nothing changed) or kFileFailed.
[[nodiscard]] Status WriteChanges(FileRef &file, DatabaseImage &image);

// Frees the image and its block, if any; the changes not written are lost.
void ReleaseImage(DatabaseImage &image);
