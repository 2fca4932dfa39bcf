// The reader follows the container as the calibration module walks it, but it reads everything and
// keeps going past what the module would refuse, noting why, so that a person sees the whole file.
#include "database_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "builtin_tables.h"

namespace tools {

namespace {

// The slots are byte offsets in the file header. The mode and tone slots serve twice:
// ReadDirectory also compares them with the kind word of each entry, so changing one changes both
// meanings.
constexpr std::uint32_t kIdentSlot = 4;
constexpr std::uint32_t kModeSlot = 8;
constexpr std::uint32_t kToneSlot = 20;
constexpr std::size_t kHeaderSize = 24;
// Kind at 0, a 16-bit number at 4 and the section's offset at 8.
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kModeHeaderSize = 12;
constexpr std::size_t kCurveBytes = 512;
constexpr std::uint32_t kTaggedMagic = 0x50178516;
constexpr std::uint32_t kCurveDescriptor = 0x44000100;
constexpr std::size_t kTaggedHeaderSize = 16;
// The last field read from a sub-block is the word at 60, which ends exactly at 64.
constexpr std::size_t kSubBlockSize = 64;
// An exclusive limit: a count of 7 passes and 8 is refused.
constexpr std::int32_t kMaxSubBlocks = 8;

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Little-endian numbers at offsets inside one span; a read that would leave it fails.
class LittleEndian {
  public:
    explicit LittleEndian(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Subtracting after the first test, instead of adding offset and length, keeps a huge offset
    // from wrapping round. With 100 bytes, offset 96 and length 4 fit, while offset 97 leaves only
    // 3.
    bool Holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    // On failure the value is left as it was. Callers that drop the result have checked the whole
    // range with Holds beforehand.
    bool U32(std::uint64_t offset, std::uint32_t &value) const {
        if (!Holds(offset, 4)) return false;
        const std::uint8_t *p = bytes_.data() + offset;
        // Each byte is widened before the shift, because a plain byte becomes a signed int and a
        // high one shifted by 24 would reach the sign bit. The bytes 16 85 17 50 give 0x50178516.
        value = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        return true;
    }
    bool I32(std::uint64_t offset, std::int32_t &value) const {
        std::uint32_t word = 0;
        if (!U32(offset, word)) return false;
        value = static_cast<std::int32_t>(word);
        return true;
    }
    bool I16(std::uint64_t offset, std::int16_t &value) const {
        if (!Holds(offset, 2)) return false;
        const std::uint8_t *p = bytes_.data() + offset;
        // Going through 16 bits keeps the sign: the bytes FE FF make 0xFFFE, which becomes -2.
        value = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
        return true;
    }
    // One check covers the full 512 bytes, so a curve is either read whole or not touched.
    bool Curve(std::uint64_t offset, CurveEntries &curve) const {
        if (!Holds(offset, kCurveBytes)) return false;
        for (std::size_t i = 0; i < curve.size(); ++i) (void)I16(offset + 2 * i, curve[i]);
        return true;
    }
    // Has no bounds check of its own: call Holds for the same range first, since subspan past the
    // end is undefined.
    std::span<const std::uint8_t> Sub(std::uint64_t offset, std::uint64_t length) const {
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }
    std::size_t Size() const { return bytes_.size(); }

  private:
    // A view, not a copy: the bytes must outlive the reader and every span taken from it.
    std::span<const std::uint8_t> bytes_;
};

struct Entry {
    std::uint32_t kind;
    std::int16_t number;
    std::uint32_t offset;
};

const char *KindName(std::uint32_t slot) { return slot == kModeSlot ? "print-mode" : "tone"; }

// Collects the entries that belong to one directory. A directory that does not fit the file is an
// error and ends the read, whereas an entry of the wrong kind only adds a note and is left out.
bool ReadDirectory(const LittleEndian &file, std::uint32_t slot, DirectoryInfo &directory, std::vector<Entry> &entries,
                   DatabaseInfo &info, std::string &error) {
    (void)file.U32(slot, directory.offset);
    const std::string what = std::string(KindName(slot)) + " directory at " + Hex(directory.offset);
    if (!file.I32(directory.offset, directory.count)) {
        error = what + " lies past the end of the file (" + std::to_string(file.Size()) + " bytes)";
        return false;
    }
    // An empty directory is valid. Leaving here for negative counts too keeps the cast below from
    // turning them into huge ones.
    if (directory.count <= 0) return true;
    // The product is taken in 64 bits because a large count times 12 does not fit in 32. Passing
    // this test covers every read in the loop.
    if (!file.Holds(std::uint64_t{directory.offset} + 4, std::uint64_t{kEntrySize} * static_cast<std::uint32_t>(directory.count))) {
        error = what + " lists " + std::to_string(directory.count) + " entries, more than the file holds";
        return false;
    }
    for (std::int32_t e = 0; e < directory.count; ++e) {
        // Entries follow the four-byte count: in a directory at 0x100, entry 2 starts at 0x100 + 4
        // + 24 = 0x11C.
        const std::uint64_t at = std::uint64_t{directory.offset} + 4 + kEntrySize * static_cast<std::uint64_t>(e);
        Entry entry{};
        (void)file.U32(at, entry.kind);
        (void)file.I16(at + 4, entry.number);
        (void)file.U32(at + 8, entry.offset);
        if (entry.kind != slot) {
            info.notes.push_back(what + ", entry " + std::to_string(e) + " (number " + std::to_string(entry.number) +
                                 "): kind " + std::to_string(entry.kind) + " is not this directory's, so it is never read");
            continue;
        }
        entries.push_back(entry);
    }
    return true;
}

// The body of the section an entry points to.
bool SectionBody(const LittleEndian &file, const Entry &entry, std::uint32_t &size, std::string &error) {
    const std::string what = std::string(KindName(entry.kind)) + " section " + std::to_string(entry.number) + " at " + Hex(entry.offset);
    if (!file.U32(entry.offset, size)) {
        error = what + " lies past the end of the file";
        return false;
    }
    if (!file.Holds(std::uint64_t{entry.offset} + 4, size)) {
        error = what + " has a body of " + std::to_string(size) + " bytes, more than the file holds";
        return false;
    }
    return true;
}

// The answer only sets a flag; a section outside the list is still read in full.
bool IsWalked(std::int16_t number) {
    for (std::size_t i = 0; i < kModeSectionNumbers.size(); ++i)
        if (ModeSectionNumber(i) == number) return true;
    return false;
}

// Only the low 16 bits choose the layout, so 0x00010001 counts as 1 and gives 296. Zero means an
// unknown layout, which ReadModeSection takes as a reason to skip the records. A new layout also
// needs a case in the switch there that finds the tone table id.
std::size_t RecordSize(std::uint32_t layout) {
    switch (layout & 0xFFFF) {
        case 0: return 164;
        case 1: return 296;
        case 2: return 300;
        default: return 0;
    }
}

bool ReadModeSection(const LittleEndian &file, const Entry &entry, ModeSectionInfo &mode, std::string &error) {
    mode.number = entry.number;
    mode.offset = entry.offset;
    mode.walked = IsWalked(entry.number);
    if (!SectionBody(file, entry, mode.size, error)) return false;
    // From here on offsets count from the start of the body, so a bad one cannot reach into a
    // neighbouring section.
    const LittleEndian body(file.Sub(std::uint64_t{entry.offset} + 4, mode.size));
    const std::string what = "print-mode section " + std::to_string(entry.number);
    // The third header word is not used, but it has to be present because the records start after
    // it, at 12.
    if (!body.U32(0, mode.layout) || !body.I32(4, mode.recordCount) || !body.Holds(8, 4)) {
        error = what + ": its body of " + std::to_string(mode.size) + " bytes is too short for the record header";
        return false;
    }
    mode.recordSize = RecordSize(mode.layout);
    // With an unknown layout or no records, the section is still listed with its header values and
    // is not an error.
    if (mode.recordSize == 0 || mode.recordCount <= 0) return true;
    const std::uint64_t need = std::uint64_t{mode.recordSize} * static_cast<std::uint32_t>(mode.recordCount);
    if (!body.Holds(kModeHeaderSize, need)) {
        error = what + ": " + std::to_string(mode.recordCount) + " records of " + std::to_string(mode.recordSize) +
                " bytes do not fit its body of " + std::to_string(mode.size) + " bytes";
        return false;
    }
    for (std::int32_t r = 0; r < mode.recordCount; ++r) {
        // In layout 2, record 2 starts at 12 + 2 * 300 = 612 in the body.
        const std::uint64_t record = kModeHeaderSize + mode.recordSize * static_cast<std::uint64_t>(r);
        std::int32_t id = 0;
        // The id sits at a different place in each layout. The default case can only be layout 2,
        // as unknown ones have returned above; its id is 16 bits wide and is sign-extended.
        switch (mode.layout & 0xFFFF) {
            case 0: (void)body.I32(record + 64, id); break;
            case 1: (void)body.I32(record + 36, id); break;
            default: {
                std::int16_t narrow = 0;
                (void)body.I16(record + 22, narrow);
                id = narrow;
            }
        }
        ModeRecordInfo &info = mode.records.emplace_back();
        // Stored as a position in the file, not in the body: record 0 of a section at 0x200 is at
        // 0x200 + 4 + 12 = 0x210.
        info.offset = static_cast<std::uint32_t>(std::uint64_t{entry.offset} + 4 + record);
        info.toneTableId = id;
        for (std::size_t w = 0; w < info.leading.size(); ++w) (void)body.I32(record + 4 * w, info.leading[w]);
        // The two vectors run in parallel, in order of first appearance, and must grow together.
        // Ids 1200, 1300, 1200 give the ids 1200, 1300 with the counts 2, 1.
        const auto found = std::find(mode.toneTableIds.begin(), mode.toneTableIds.end(), id);
        if (found == mode.toneTableIds.end()) {
            mode.toneTableIds.push_back(id);
            mode.recordsPerId.push_back(1);
        } else {
            ++mode.recordsPerId[static_cast<std::size_t>(found - mode.toneTableIds.begin())];
        }
    }
    return true;
}

// Has two ways to reject. Returning false with an error means the bytes do not fit, and that stops
// the whole read; returning true with a refusal set keeps the table in the result with the reason.
// The number and size must be filled in beforehand, as the messages use them.
bool ReadTaggedTable(const LittleEndian &body, ToneTableInfo &tone, std::string &error) {
    const std::string what = "tone section " + std::to_string(tone.number);
    if (!body.Holds(0, kTaggedHeaderSize)) {
        error = what + ": its body of " + std::to_string(tone.size) + " bytes is too short for the tagged header";
        return false;
    }
    (void)body.I32(8, tone.entryCount);
    // A negative count is handled as zero entries, which also keeps the cast from making it
    // enormous.
    const std::uint64_t entries = tone.entryCount > 0 ? static_cast<std::uint64_t>(tone.entryCount) : 0;
    if (!body.Holds(kTaggedHeaderSize, 8 * entries)) {
        error = what + ": " + std::to_string(tone.entryCount) + " entries do not fit its body of " + std::to_string(tone.size) + " bytes";
        return false;
    }
    std::vector<std::uint32_t> offsets;
    // Stops at the first refusal, so a later entry cannot replace the reason.
    for (std::uint64_t e = 0; e < entries && tone.refusal.empty(); ++e) {
        std::uint32_t tagWord = 0, value = 0;
        (void)body.U32(kTaggedHeaderSize + 8 * e, tagWord);
        (void)body.U32(kTaggedHeaderSize + 8 * e + 4, value);
        // The tag is the top byte; the lower 24 bits are ignored, so 0xDC000001 reads as 0xDC.
        const std::uint32_t tag = tagWord >> 24;
        const std::string entry = "entry " + std::to_string(e) + ": ";
        if (tag == 0xF8) {
            tone.subBlockCount = static_cast<std::int32_t>(value);
            if (tone.subBlockCount >= kMaxSubBlocks) tone.refusal = entry + "a count of " + std::to_string(tone.subBlockCount) + " sub-blocks (at most 7)";
        } else if (tag == 0xDC) {
            // The negative case has to come first: cast to size_t, a negative count would look
            // huge and let any number of sub-blocks through.
            if (tone.subBlockCount < 0) tone.refusal = entry + "a sub-block before any count";
            else if (offsets.size() >= static_cast<std::size_t>(tone.subBlockCount)) tone.refusal = entry + "more sub-blocks than the count";
            else offsets.push_back(value);
        } else if (tag != 0x9A) {
            // An entry tagged 0x9A is accepted and its value is not used.
            tone.refusal = entry + "unknown tag " + Hex(tag);
        }
    }
    if (!tone.refusal.empty()) return true;
    // A later count tag may lower the count after sub-blocks were collected. Three sub-blocks
    // followed by a new count of 1 leave only the first in use.
    const std::size_t used = std::min<std::size_t>(offsets.size(), tone.subBlockCount > 0 ? static_cast<std::size_t>(tone.subBlockCount) : 0);
    for (std::size_t s = 0; s < used; ++s) {
        const std::string sub = what + ", sub-block at " + Hex(offsets[s]);
        if (!body.Holds(offsets[s], kSubBlockSize)) {
            error = sub + " lies past the end of its body";
            return false;
        }
        std::uint32_t tagWord = 0, descriptor = 0, curveOffset = 0;
        CurveInTable curve;
        (void)body.U32(offsets[s] + 24, tagWord);
        (void)body.I32(offsets[s] + 28, curve.colour);
        (void)body.U32(offsets[s] + 56, descriptor);
        (void)body.U32(offsets[s] + 60, curveOffset);
        // A refusal from here on keeps the curves already read, so a refused table can list fewer
        // curves than its count.
        if (tagWord >> 24 != 0xF8) {
            tone.refusal = "sub-block at " + Hex(offsets[s]) + ": tag word " + Hex(tagWord) + " is not a count tag";
            return true;
        }
        if (descriptor != kCurveDescriptor) {
            tone.refusal = "sub-block at " + Hex(offsets[s]) + ": curve descriptor " + Hex(descriptor) + " is not 0x44000100";
            return true;
        }
        // The curve's offset counts from its sub-block: 0x40 in a sub-block at 0x40 puts the curve
        // at 0x80. The sum may wrap in 32 bits, so the next test looks for that before the curve
        // is read.
        curve.offset = offsets[s] + curveOffset;
        if (curveOffset > 0xFFFFFFFFu - offsets[s] || !body.Curve(curve.offset, curve.entries)) {
            error = sub + ": its curve lies past the end of the body";
            return false;
        }
        // Added in step with the offsets, one curve per sub-block in use. The overlap check below
        // relies on curves[s] belonging to offsets[s].
        tone.curves.push_back(curve);
    }
    // A calibration writes every curve: one that would overwrite the header, the entries or a listed
    // sub-block (the copy would no longer read as this table) is refused. Curves may share bytes.
    const std::uint64_t entriesEnd = kTaggedHeaderSize + 8 * entries;
    for (std::size_t s = 0; s < used; ++s) {
        const std::uint64_t curveAt = tone.curves[s].offset;
        const std::string curve = "sub-block at " + Hex(offsets[s]) + ": its curve at " + Hex(curveAt);
        if (curveAt < entriesEnd) {
            tone.refusal = curve + " overwrites the table's entries";
            return true;
        }
        for (std::size_t t = 0; t < used; ++t) {
            // Ranges that merely touch do not overlap. A curve at 0x80 ends at 0x280, so a
            // sub-block at 0x40, which ends at 0x80, is fine, and one at 0x27F is not.
            if (curveAt >= std::uint64_t{offsets[t]} + kSubBlockSize || offsets[t] >= curveAt + kCurveBytes) continue;
            tone.refusal = curve + (t == s ? " overwrites its own sub-block" : " overwrites the sub-block at " + Hex(offsets[t]));
            return true;
        }
    }
    return true;
}

// The first word of the body decides the layout. Only the tagged one has a marker; anything else
// is taken as plain, and its curve count then comes from the section number.
bool ReadToneTable(const LittleEndian &file, const Entry &entry, ToneTableInfo &tone, std::string &error) {
    tone.number = entry.number;
    tone.offset = entry.offset;
    if (!SectionBody(file, entry, tone.size, error)) return false;
    const LittleEndian body(file.Sub(std::uint64_t{entry.offset} + 4, tone.size));
    std::uint32_t first = 0;
    if (!body.U32(0, first)) {
        error = "tone section " + std::to_string(entry.number) + ": its body of " + std::to_string(tone.size) +
                " bytes is too short to tell its layout";
        return false;
    }
    if (first == kTaggedMagic) {
        tone.layout = ToneLayout::Tagged;
        return ReadTaggedTable(body, tone, error);
    }
    tone.layout = ToneLayout::Plain;
    const std::optional<std::size_t> count = PlainCurveCount(entry.number);
    if (!count) {
        // A refusal and not an error, so the remaining tables are still read.
        tone.refusal = "a plain table numbered outside 1200 to 1499 has no known curve count";
        return true;
    }
    if (!body.Holds(0, *count * kCurveBytes)) {
        error = "tone section " + std::to_string(entry.number) + ": " + std::to_string(*count) + " curves do not fit its body of " +
                std::to_string(tone.size) + " bytes";
        return false;
    }
    for (std::size_t k = 0; k < *count; ++k) {
        CurveInTable curve;
        curve.colour = static_cast<std::int32_t>(k);
        // Plain curves lie back to back from the start of the body, and their position is their
        // colour: colour 3 starts at 1536.
        curve.offset = static_cast<std::uint32_t>(k * kCurveBytes);
        (void)body.Curve(curve.offset, curve.entries);
        tone.curves.push_back(curve);
    }
    // Cannot go below zero, since the curves were just found to fit. A body of 3100 bytes with 6
    // curves leaves 3100 - 3072 = 28.
    tone.trailingBytes = tone.size - static_cast<std::uint32_t>(*count * kCurveBytes);
    return true;
}

}  // namespace

// Both ends of each range are included; a number outside them gives no value, which callers must
// test before use.
std::optional<std::size_t> PlainCurveCount(std::int32_t number) {
    if (number >= 1200 && number <= 1299) return 4;
    if (number >= 1300 && number <= 1399) return 6;
    if (number >= 1400 && number <= 1499) return 7;
    return std::nullopt;
}

// Reads the header, the identification, both directories and then the sections they list. When it
// returns false, info still holds what was read up to that point, so it is incomplete.
bool ReadDatabase(std::span<const std::uint8_t> bytes, DatabaseInfo &info, std::string &error) {
    info = DatabaseInfo{};
    info.fileSize = bytes.size();
    const LittleEndian file(bytes);
    // This one check covers the reads of all three slots, the last of which ends at 24.
    if (!file.Holds(0, kHeaderSize)) {
        error = "too short for a table database header (" + std::to_string(bytes.size()) + " bytes, at least 24 needed)";
        return false;
    }
    (void)file.U32(kIdentSlot, info.identBlock);
    if (!file.I32(std::uint64_t{info.identBlock} + 4, info.identLength)) {
        error = "identification block at " + Hex(info.identBlock) + " lies past the end of the file";
        return false;
    }
    // The text follows the length word, at 8 in the block. A zero or negative length is accepted
    // and leaves the identification empty.
    if (info.identLength > 0) {
        if (!file.Holds(std::uint64_t{info.identBlock} + 8, static_cast<std::uint32_t>(info.identLength))) {
            error = "identification string of " + std::to_string(info.identLength) + " characters runs past the end of the file";
            return false;
        }
        const auto text = file.Sub(std::uint64_t{info.identBlock} + 8, static_cast<std::uint32_t>(info.identLength));
        // Copies exactly the given length, so any zero bytes inside the text are kept.
        info.ident.assign(text.begin(), text.end());
    }

    std::vector<Entry> modeEntries, toneEntries;
    if (!ReadDirectory(file, kModeSlot, info.modeDirectory, modeEntries, info, error) ||
        !ReadDirectory(file, kToneSlot, info.toneDirectory, toneEntries, info, error))
        return false;

    for (std::size_t e = 0; e < modeEntries.size(); ++e) {
        ModeSectionInfo mode;
        if (!ReadModeSection(file, modeEntries[e], mode, error)) return false;
        // The first entry with a number wins and later ones are marked: of 5, 6, 5 only the third
        // is shadowed. Entries of the wrong kind never count, because ReadDirectory left them out.
        for (std::size_t earlier = 0; earlier < e; ++earlier)
            if (modeEntries[earlier].number == mode.number) mode.shadowed = true;
        info.modes.push_back(std::move(mode));
    }
    // As with the modes, the first table that does not fit ends the read, and the tables before it
    // stay in info.
    for (std::size_t e = 0; e < toneEntries.size(); ++e) {
        ToneTableInfo tone;
        if (!ReadToneTable(file, toneEntries[e], tone, error)) return false;
        for (std::size_t earlier = 0; earlier < e; ++earlier)
            if (toneEntries[earlier].number == tone.number) tone.shadowed = true;
        info.tones.push_back(std::move(tone));
    }
    return true;
}

// Binary mode matters, because text mode can alter bytes on some platforms and shift every offset.
// After a failed read, bytes may hold the part that did arrive.
bool ReadWholeFile(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error) {
    bytes.clear();
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": cannot read (" + std::strerror(errno) + ")";
        return false;
    }
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int code = errno;
    std::fclose(file);
    if (failed) {
        error = path + ": cannot read (" + std::strerror(code) + ")";
        return false;
    }
    return true;
}

bool ReadDatabaseFile(const std::string &path, DatabaseInfo &info, std::string &error) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) return false;
    if (!ReadDatabase(bytes, info, error)) {
        // ReadDatabase does not know the path, so it is added here; ReadWholeFile puts it in its
        // own messages.
        error = path + ": damaged table database: " + error;
        return false;
    }
    return true;
}

}  // namespace tools
