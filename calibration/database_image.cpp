// The walk's image of the copy. The image is never larger than the file: the file's size is asked
// once, and a file that grows after the read is only seen up to that size.
#include "database_image.h"

#include <algorithm>

Status ReadImage(FileRef &file, DatabaseImage &image) {
    ReleaseImage(image);
    const std::int32_t size = GetSize(file);
    if (size < 0) return kFileFailed;
    // An empty file still gets a block, so that a held image always has an address.
    if (AllocateBuffer(std::max<std::uint32_t>(static_cast<std::uint32_t>(size), 1), image.buffer) != kOk) {
        return kOutOfMemory;
    }
    image.size = static_cast<std::uint32_t>(size);
    image.changedFrom = image.changedTo = 0;
    if (size > 0 && (SeekTo(file, 0) != kOk || ReadBytes(file, {image.buffer.data, image.size}) != kOk)) {
        ReleaseImage(image);
        return kFileFailed;
    }
    return kOk;
}

void MarkChanged(DatabaseImage &image, std::uint32_t offset, std::uint32_t length) {
    if (length == 0) return;
    if (image.changedFrom == image.changedTo) {
        image.changedFrom = offset;
        image.changedTo = offset + length;
        return;
    }
    image.changedFrom = std::min(image.changedFrom, offset);
    image.changedTo = std::max(image.changedTo, offset + length);
}

// The stretch may hold bytes between two stored sections that no store touched; they are written
// back as they were read, one write being far cheaper than one per section.
Status WriteChanges(FileRef &file, DatabaseImage &image) {
    if (!HoldsImage(image) || image.changedFrom == image.changedTo) return kOk;
    const std::span<const std::uint8_t> changed =
        ImageBytes(image).subspan(image.changedFrom, image.changedTo - image.changedFrom);
    const bool written = SeekTo(file, static_cast<std::int32_t>(image.changedFrom)) == kOk && WriteBytes(file, changed) == kOk;
    image.changedFrom = image.changedTo = 0;
    return written ? kOk : kFileFailed;
}

void ReleaseImage(DatabaseImage &image) {
    ReleaseBuffer(image.buffer);
    image.size = 0;
    image.changedFrom = image.changedTo = 0;
}
