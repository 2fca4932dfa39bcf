// Names of calibrated copies.
#include "copy_names.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "index_file.h"
#include "names.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A record is similar when its name equals the source name in every one of the source's characters
// but the varied one, letters compared without regard to case; what follows in the record's name
// is not compared.
bool IsSimilar(const IndexRecord &record, std::string_view source, std::size_t varied) {
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (i != varied && Lower(record.name[i]) != Lower(source[i])) return false;
    }
    return true;
}

// The candidate's place in kCopyNameCandidates, or npos for a character that is none.
std::size_t CandidateIndex(char c) { return kCopyNameCandidates.find(Lower(c)); }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace

bool NamesIndexFile(const CalibrationContext &context, std::string_view name) {
    return EqualIgnoringCase(name, NameInField(context.indexName));
}

bool IsReservedCopyName(const CalibrationContext &context, std::string_view name) {
    // The source's name is refused in whatever directory: the target may be the source's
    // directory under another spelling, and a copy under another name costs nothing.
    return NamesIndexFile(context, name) || EqualIgnoringCase(name, NameInField(context.names->sourceName));
}

std::size_t VariedPosition(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) return dot - 1;
    return name.size() < kDatabaseNameSize ? name.size() : kDatabaseNameSize - 1;
}

namespace {

// A candidate name is free for a new copy when it names neither the source nor the index and no file
// of that name lies in the target directory: one directory may serve several printers, each with an
// index of its own, and a file that this index does not record may be another index's copy.
bool IsFreeForNewCopy(const CalibrationContext &context, std::string_view name) {
    return !IsReservedCopyName(context, name) && !FileExists(context.targetDir, name);
}

// The copy name with the candidate character c at the varied position.
std::string_view WithCandidate(CalibrationContext &context, std::size_t varied, char c) {
    context.copyName[varied] = c;
    return CopyName(context);
}

// An index holds at most kMaxIndexRecords readable lines; a line added after them would never be
// found, and every later call for its key would copy again and add yet another. When the records
// that stay would fill the index, the top one among them makes room.
void MakeRoomForTheNewLine(CalibrationContext &context) {
    IndexRecord *top = nullptr;
    std::size_t kept = 0;
    for (IndexRecord &record : context.records.All()) {
        if (record.dropped) continue;
        if (!top) top = &record;
        ++kept;
    }
    if (kept >= kMaxIndexRecords) top->dropped = true;
}

}  // namespace

Status MakeCopyName(CalibrationContext &context, Outcome outcome) {
    const std::string_view source = NameInField(context.names->sourceName);
    char *copy = context.copyName;
    std::memset(copy, 0, kDatabaseNameSize);
    for (std::size_t i = 0; i < source.size(); ++i) copy[i] = Lower(source[i]);
    const std::size_t varied = VariedPosition(source);

    if (outcome != Outcome::NewRecord) {
        // A new index holds no records: the first free candidate.
        for (const char c : kCopyNameCandidates)
            if (IsFreeForNewCopy(context, WithCandidate(context, varied, c))) return kOk;
        return kFileFailed;
    }

    // Candidates that a similar record holds are taken; of those records, the one nearest the top
    // that holds a candidate the copy may take is the one given up when no candidate is free.
    std::array<bool, kCopyNameCandidates.size()> held{};
    IndexRecord *topSimilar = nullptr;
    for (IndexRecord &record : context.records.All()) {
        if (record.dropped || !IsSimilar(record, source, varied)) continue;
        const std::size_t candidate = CandidateIndex(record.name[varied]);
        if (candidate == std::string_view::npos) continue;
        held[candidate] = true;
        if (IsReservedCopyName(context, WithCandidate(context, varied, kCopyNameCandidates[candidate]))) continue;
        if (!topSimilar) topSimilar = &record;  // records are visited from the top
    }
    bool chosen = false;
    for (std::size_t c = 0; c < kCopyNameCandidates.size() && !chosen; ++c)
        chosen = !held[c] && IsFreeForNewCopy(context, WithCandidate(context, varied, kCopyNameCandidates[c]));
    if (!chosen) {
        // Every candidate is held by a record or by a file of another index. Only this index's own
        // copies are recycled; with none to recycle there is no name to write under.
        if (!topSimilar) return kFileFailed;
        topSimilar->dropped = true;
        copy[varied] = topSimilar->name[varied];
    }
    MakeRoomForTheNewLine(context);
    return kOk;
}
