// The table database container. Every offset, count and size comes from the file, so each is
// checked against the file's size before it is used: nothing is read past the file's data, and
// nothing is allocated for more than the file could hold.
#include "database_container.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Reads a 32-bit file word at position into host order.
Status ReadWordAt(FileRef &file, std::uint64_t position, std::uint8_t hostOrder, std::uint32_t &word) {
    if (position > static_cast<std::uint64_t>(INT32_MAX)) return kFileFailed;
    std::array<std::uint8_t, 4> bytes{};
    if (SeekTo(file, static_cast<std::int32_t>(position)) != kOk || ReadBytes(file, bytes) != kOk) return kFileFailed;
    word = FileWord32(bytes.data(), hostOrder);
    return kOk;
}

// True when count bytes from position lie inside a file of size bytes.
bool InsideFile(std::uint64_t position, std::uint64_t count, std::int32_t size) {
    return size >= 0 && position <= static_cast<std::uint64_t>(size) &&
           count <= static_cast<std::uint64_t>(size) - position;
}

void SetRequest(SectionRequest &request, std::string_view tag, std::int16_t number, std::uint32_t directorySlot) {
    std::memset(request.tag, 0, sizeof request.tag);
    tag = tag.substr(0, sizeof request.tag - 1);
    std::memcpy(request.tag, tag.data(), tag.size());
    request.number = number;
    request.directorySlot = directorySlot;
}

}  // namespace

Status ReadDatabaseIdent(std::string_view fileName, const WCHAR *directory, IdentBuffer ident,
                         std::uint8_t hostOrder) {
    FileRef file{};
    if (OpenFile(file, directory, fileName, kOpenForReading) != kOk) return kFileFailed;
    const std::int32_t size = GetSize(file);
    std::uint32_t block = 0, length = 0;
    Status status = size < 0 ? kFileFailed : ReadWordAt(file, kIdentOffsetSlot, hostOrder, block);
    if (status == kOk) status = ReadWordAt(file, std::uint64_t{block} + 4, hostOrder, length);
    const auto signedLength = static_cast<std::int32_t>(length);
    if (status == kOk && signedLength > 0) {
        const std::uint64_t text = std::uint64_t{block} + 8;
        if (!InsideFile(text, static_cast<std::uint32_t>(signedLength), size)) {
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
    CloseFile(file);
    return status;
}

std::int32_t LocateSection(FileRef &database, const SectionRequest &request, std::uint8_t hostOrder) {
    const std::int32_t fileSize = GetSize(database);
    if (fileSize < 0) return kFileFailed;
    std::uint32_t directory = 0, rawCount = 0;
    if (ReadWordAt(database, request.directorySlot, hostOrder, directory) != kOk ||
        ReadWordAt(database, directory, hostOrder, rawCount) != kOk) {
        return kFileFailed;
    }
    const auto count = static_cast<std::int32_t>(rawCount);
    if (count <= 0) return kFileFailed;
    // A count whose entries would run past the end of the file is refused before anything is
    // allocated for it.
    const std::uint64_t entriesSize = std::uint64_t{kDirectoryEntrySize} * static_cast<std::uint32_t>(count);
    if (!InsideFile(std::uint64_t{directory} + 4, entriesSize, fileSize)) return kFileFailed;

    OwnedBuffer entries{};
    if (AllocateBuffer(static_cast<std::uint32_t>(entriesSize), entries) != kOk) return kOutOfMemory;
    if (ReadBytes(database, {entries.data, static_cast<std::size_t>(entriesSize)}) != kOk) {
        ReleaseBuffer(entries);
        return kFileFailed;
    }
    bool found = false;
    std::uint32_t offset = 0;
    for (std::int32_t i = 0; i < count && !found; ++i) {
        const std::uint8_t *entry = entries.data + static_cast<std::size_t>(i) * kDirectoryEntrySize;
        if (FileWord32(entry, hostOrder) == request.directorySlot &&
            static_cast<std::int16_t>(FileWord16(entry + 4, hostOrder)) == request.number) {
            offset = FileWord32(entry + 8, hostOrder);
            found = true;
        }
    }
    ReleaseBuffer(entries);
    if (!found) return kFileFailed;

    std::uint32_t size = 0;
    if (ReadWordAt(database, offset, hostOrder, size) != kOk) return kFileFailed;
    if (!InsideFile(std::uint64_t{offset} + 4, size, fileSize)) return kFileFailed;
    // The body ends inside a file of less than 2 GiB, so its size is a positive 32-bit value.
    return static_cast<std::int32_t>(size);
}

Status FindSection(CalibrationContext &context, std::string_view tag, std::int16_t number,
                   std::uint32_t directorySlot) {
    SectionRequest request{};
    SetRequest(request, tag, number, directorySlot);
    const std::int32_t located = LocateSection(context.database, request, context.hostOrder);
    return located < 0 ? static_cast<Status>(located) : kOk;
}

Status LoadSection(CalibrationContext &context, std::string_view tag, std::int16_t number,
                   std::uint32_t directorySlot) {
    SectionRequest &request = context.database.section;
    // At most one body is held: one still loaded is given up rather than lost.
    ReleaseSection(context);
    SetRequest(request, tag, number, directorySlot);
    const std::int32_t located = LocateSection(context.database, request, context.hostOrder);
    if (located < 0) return static_cast<Status>(located);
    const auto size = static_cast<std::uint32_t>(located);

    // An empty body still has an address, so that a held body is never a null pointer.
    if (!AllocateBlock(request.block, std::max<std::uint32_t>(size, 1))) return kOutOfMemory;
    request.data = static_cast<std::uint8_t *>(LockBlock(request.block));
    request.block.lockCount = 0;
    if (ReadBytes(context.database, {request.data, size}) != kOk) {
        UnlockBlock(request.block);
        ReleaseBlock(request.block);
        request.data = nullptr;
        return kFileFailed;
    }
    request.size = size;
    context.sectionData = request.data;
    context.sectionSize = size;
    return kOk;
}

Status StoreSection(CalibrationContext &context, std::string_view tag, std::int16_t number,
                    std::uint32_t directorySlot) {
    SectionRequest &request = context.database.section;
    SetRequest(request, tag, number, directorySlot);
    request.data = context.sectionData;
    if (!request.data) return kFileFailed;
    const std::int32_t located = LocateSection(context.database, request, context.hostOrder);
    if (located < 0 || static_cast<std::uint32_t>(located) != context.sectionSize) return kFileFailed;
    return WriteBytes(context.database, {request.data, context.sectionSize}) == kOk ? kOk : kFileFailed;
}

void ReleaseSection(CalibrationContext &context) {
    if (!context.sectionData) return;
    SectionRequest &request = context.database.section;
    UnlockBlock(request.block);
    ReleaseBlock(request.block);
    request.data = nullptr;
    context.sectionData = nullptr;
}
