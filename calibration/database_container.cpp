// The table database container. Every offset, count and size comes from the file, so each is
// checked against the file's size before it is used: nothing is read past the file's data, and
// nothing is allocated for more than the file could hold.
#include "database_container.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "database_image.h"

namespace {

// Reads a 32-bit file word at position into host order.
Status ReadWordAt(const OwnedFile &file, std::uint64_t position, HostOrder hostOrder, std::uint32_t &word) {
    if (position > static_cast<std::uint64_t>(INT32_MAX)) return kFileFailed;
    std::array<std::uint8_t, 4> bytes{};
    if (SeekTo(file, static_cast<std::int32_t>(position)) != kOk || ReadBytes(file, bytes) != kOk) return kFileFailed;
    word = FileWord32(bytes.data(), hostOrder);
    return kOk;
}

// True when count bytes from position lie inside a file of size bytes.
bool InsideFile(std::uint64_t position, std::uint64_t count, std::uint64_t size) {
    return position <= size && count <= size - position;
}

// The section offset of the first of the entries that matches the request, in directory order.
bool FindEntry(std::span<const std::uint8_t> entries, const SectionRequest &request, HostOrder hostOrder,
               std::uint32_t &offset) {
    for (std::size_t at = 0; at + kDirectoryEntrySize <= entries.size(); at += kDirectoryEntrySize) {
        const std::uint8_t *entry = entries.data() + at;
        if (FileWord32(entry, hostOrder) == request.directorySlot &&
            static_cast<std::int16_t>(FileWord16(entry + 4, hostOrder)) == request.number) {
            offset = FileWord32(entry + 8, hostOrder);
            return true;
        }
    }
    return false;
}

}  // namespace

Status ReadDatabaseIdent(FileName fileName, const WCHAR *directory, IdentBuffer ident,
                         HostOrder hostOrder) {
    OwnedFile file;
    if (OpenFile(file, directory, fileName, OpenMode::Reading) != kOk) return kFileFailed;
    const Result<std::uint32_t> size = GetSize(file);
    std::uint32_t block = 0, length = 0;
    Status status = !size.Ok() ? kFileFailed : ReadWordAt(file, kIdentOffsetSlot, hostOrder, block);
    if (status == kOk) status = ReadWordAt(file, std::uint64_t{block} + 4, hostOrder, length);
    const auto signedLength = static_cast<std::int32_t>(length);
    if (status == kOk && signedLength > 0) {
        const std::uint64_t text = std::uint64_t{block} + 8;
        if (!InsideFile(text, static_cast<std::uint32_t>(signedLength), *size)) {
            status = kFileFailed;
        } else {
            // The buffer keeps its last byte for the terminating zero.
            const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(signedLength), ident.size() - 1);
            if (SeekTo(file, static_cast<std::int32_t>(text)) != kOk ||
                ReadBytes(file, {reinterpret_cast<std::uint8_t *>(ident.data()), kept}) != kOk) {
                status = kFileFailed;
            } else {
                ident[kept] = '\0';
            }
        }
    } else if (status == kOk) {
        ident[0] = '\0';
    }
    return status;
}

Result<std::uint32_t> LocateSection(const OwnedFile &database, const SectionRequest &request, HostOrder hostOrder) {
    const Result<std::uint32_t> fileSize = GetSize(database);
    if (!fileSize.Ok()) return Failed{kFileFailed};
    std::uint32_t directory = 0, rawCount = 0;
    if (ReadWordAt(database, request.directorySlot, hostOrder, directory) != kOk ||
        ReadWordAt(database, directory, hostOrder, rawCount) != kOk) {
        return Failed{kFileFailed};
    }
    const auto count = static_cast<std::int32_t>(rawCount);
    if (count <= 0) return Failed{kFileFailed};
    // A count whose entries would run past the end of the file is refused before anything is
    // allocated for it.
    const std::uint64_t entriesSize = std::uint64_t{kDirectoryEntrySize} * static_cast<std::uint32_t>(count);
    if (!InsideFile(std::uint64_t{directory} + 4, entriesSize, *fileSize)) return Failed{kFileFailed};

    std::uint32_t offset = 0;
    {
        OwnedBlock entries;
        if (!entries.Allocate(static_cast<std::size_t>(entriesSize))) return Failed{kOutOfMemory};
        const std::span<std::uint8_t> bytes(entries.As<std::uint8_t>(), static_cast<std::size_t>(entriesSize));
        if (ReadBytes(database, bytes) != kOk || !FindEntry(bytes, request, hostOrder, offset)) {
            return Failed{kFileFailed};
        }
    }

    std::uint32_t size = 0;
    if (ReadWordAt(database, offset, hostOrder, size) != kOk) return Failed{kFileFailed};
    if (!InsideFile(std::uint64_t{offset} + 4, size, *fileSize)) return Failed{kFileFailed};
    return size;
}

namespace {

// A 32-bit word of the image into host order; false when its four bytes are not all inside.
bool ImageWordAt(std::span<const std::uint8_t> image, std::uint64_t position, HostOrder hostOrder,
                 std::uint32_t &word) {
    if (!InsideFile(position, 4, image.size())) return false;
    word = FileWord32(image.data() + position, hostOrder);
    return true;
}

// Where a located body lies: its size, and in the image its offset. (A body located in the file is
// found with the file positioned at its first byte.)
struct BodyPlace {
    std::uint32_t size;
    std::uint32_t at;
};

// LocateSection over the walk's image: the same checks in the same order, the body's offset instead
// of a file position, and no entry buffer, since the entries are read in place.
Result<BodyPlace> LocateInImage(const DatabaseImage &image, const SectionRequest &request, HostOrder hostOrder) {
    const std::span<const std::uint8_t> bytes = ImageBytes(image);
    std::uint32_t directory = 0, rawCount = 0;
    if (!ImageWordAt(bytes, request.directorySlot, hostOrder, directory) ||
        !ImageWordAt(bytes, directory, hostOrder, rawCount)) {
        return Failed{kFileFailed};
    }
    const auto count = static_cast<std::int32_t>(rawCount);
    if (count <= 0) return Failed{kFileFailed};
    const std::uint64_t entriesSize = std::uint64_t{kDirectoryEntrySize} * static_cast<std::uint32_t>(count);
    if (!InsideFile(std::uint64_t{directory} + 4, entriesSize, bytes.size())) return Failed{kFileFailed};
    std::uint32_t offset = 0, size = 0;
    if (!FindEntry(bytes.subspan(std::size_t{directory} + 4, static_cast<std::size_t>(entriesSize)), request, hostOrder,
                   offset) ||
        !ImageWordAt(bytes, offset, hostOrder, size) || !InsideFile(std::uint64_t{offset} + 4, size, bytes.size())) {
        return Failed{kFileFailed};
    }
    return BodyPlace{size, offset + 4};
}

// Finds the section in the walk's image while one is held, else in the open file, which is then
// positioned at the body.
Result<BodyPlace> Locate(const CalibrationContext &context, const SectionRequest &request) {
    if (HoldsImage(context.image)) return LocateInImage(context.image, request, context.hostOrder);
    const Result<std::uint32_t> size = LocateSection(context.database, request, context.hostOrder);
    if (!size.Ok()) return Failed{size.Failure()};
    return BodyPlace{*size, 0};
}

}  // namespace

Status FindSection(CalibrationContext &context, std::string_view tag, std::int16_t number,
                   std::uint32_t directorySlot) {
    return Locate(context, {tag, number, directorySlot}).Failure();
}

Status LoadSection(CalibrationContext &context, std::string_view tag, std::int16_t number,
                   std::uint32_t directorySlot) {
    LoadedSection &section = context.section;
    // At most one body is held: one still loaded is given up rather than lost.
    section = LoadedSection{};
    section.request = {tag, number, directorySlot};
    const Result<BodyPlace> place = Locate(context, section.request);
    if (!place.Ok()) return place.Failure();
    const std::uint32_t size = place->size;

    // An empty body still has an address, so that a held body is never a null pointer. The body is
    // a copy even when an image is held: the walk converts print-mode bodies in place, and those
    // bytes must not reach the file.
    if (!section.body.AllocateToFill(std::max<std::uint32_t>(size, 1))) return kOutOfMemory;
    section.size = size;
    if (HoldsImage(context.image)) {
        if (size) std::memcpy(section.body.Address(), ImageBytes(context.image).data() + place->at, size);
    } else if (ReadBytes(context.database, section.Bytes()) != kOk) {
        ReleaseSection(context);
        return kFileFailed;
    }
    return kOk;
}

Status StoreSection(CalibrationContext &context, std::string_view tag, std::int16_t number,
                    std::uint32_t directorySlot) {
    const LoadedSection &section = context.section;
    if (!section.body) return kFileFailed;
    const Result<BodyPlace> place = Locate(context, {tag, number, directorySlot});
    if (!place.Ok() || place->size != section.size) return kFileFailed;
    if (HoldsImage(context.image)) {
        if (section.size) std::memcpy(ImageBytes(context.image).data() + place->at, section.body.Address(), section.size);
        MarkChanged(context.image, place->at, section.size);
        return kOk;
    }
    return WriteBytes(context.database, section.Bytes()) == kOk ? kOk : kFileFailed;
}

void ReleaseSection(CalibrationContext &context) { context.section = LoadedSection{}; }
