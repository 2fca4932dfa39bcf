// The walk's image of the copy. The image is never larger than the file: the file's size is asked
// once, and a file that grows after the read is only seen up to that size.
#include "database_image.h"

#include <algorithm>
#include <utility>

void KeepImageBlock(DatabaseImage &image, OwnedBlock block, std::uint32_t capacity) {
    ReleaseImage(image);
    if (!block) return;
    image.block = std::move(block);
    image.capacity = capacity;
}

// A fresh block of two megabytes costs a page fault for each of its pages as the read fills it; a
// block that the copy was made from has had them already.
Status ReadImage(const OwnedFile &file, DatabaseImage &image) {
    image.held = false;
    image.size = 0;
    image.changedFrom = image.changedTo = 0;
    const Result<std::uint32_t> size = GetSize(file);
    if (!size.Ok()) {
        ReleaseImage(image);
        return kFileFailed;
    }
    const std::uint32_t needed = *size;
    if (image.block && image.capacity < needed) ReleaseImage(image);
    if (!image.block) {
        // An empty file still gets a block, so that a held image always has an address.
        if (!image.block.AllocateToFill(std::max<std::uint32_t>(needed, 1))) return kOutOfMemory;
        image.capacity = std::max<std::uint32_t>(needed, 1);
    }
    if (needed > 0 && (SeekTo(file, 0) != kOk || ReadBytes(file, {image.block.As<std::uint8_t>(), needed}) != kOk)) {
        ReleaseImage(image);
        return kFileFailed;
    }
    image.size = needed;
    image.held = true;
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
Status WriteChanges(const OwnedFile &file, DatabaseImage &image) {
    if (!image.held || image.changedFrom == image.changedTo) return kOk;
    const std::span<const std::uint8_t> changed =
        ImageBytes(image).subspan(image.changedFrom, image.changedTo - image.changedFrom);
    const bool written =
        SeekTo(file, static_cast<std::int32_t>(image.changedFrom)) == kOk && WriteBytes(file, changed) == kOk;
    image.changedFrom = image.changedTo = 0;
    return written ? kOk : kFileFailed;
}

void ReleaseImage(DatabaseImage &image) { image = DatabaseImage{}; }
