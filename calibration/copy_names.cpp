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

Status MakeCopyName(CalibrationContext &context, Outcome outcome) {
    const std::string_view source = NameInField(context.names->sourceName);
    char *copy = context.copyName;
    std::memset(copy, 0, kDatabaseNameSize);
    for (std::size_t i = 0; i < source.size(); ++i) copy[i] = Lower(source[i]);
    const std::size_t varied = VariedPosition(source);

    if (outcome != Outcome::NewRecord) {
        // A new index holds no records: the first candidate that names neither the source nor the
        // index file.
        std::size_t first = 0;
        do {
            copy[varied] = kCopyNameCandidates[first];
        } while (IsReservedCopyName(context, NameInField(copy, kDatabaseNameSize)) && ++first < kCopyNameCandidates.size());
        return kOk;
    }

    // A candidate that would name the source database or the index file counts as taken.
    std::array<bool, kCopyNameCandidates.size()> taken{};
    std::array<bool, kCopyNameCandidates.size()> reserved{};
    for (std::size_t c = 0; c < kCopyNameCandidates.size(); ++c) {
        copy[varied] = kCopyNameCandidates[c];
        reserved[c] = taken[c] = IsReservedCopyName(context, NameInField(copy, kDatabaseNameSize));
    }
    IndexRecord *topSimilar = nullptr;  // nearest the top among those holding a usable candidate
    bool dropped = false;
    for (std::int16_t i = 0; i < context.recordCount; ++i) {
        IndexRecord &record = context.records[i];
        if (record.sequence == kDroppedRecord || !IsSimilar(record, source, varied)) continue;
        const std::size_t candidate = CandidateIndex(record.name[varied]);
        if (candidate == std::string_view::npos) continue;
        taken[candidate] = true;
        if (reserved[candidate]) continue;
        if (!topSimilar || record.sequence < topSimilar->sequence) topSimilar = &record;
    }
    std::size_t free = 0;
    while (free < taken.size() && taken[free]) ++free;
    if (free < taken.size()) {
        copy[varied] = kCopyNameCandidates[free];
    } else {
        // Only a record that holds a candidate is given up, so the reused character is always one.
        topSimilar->sequence = kDroppedRecord;
        copy[varied] = topSimilar->name[varied];
        dropped = true;
    }

    // A line added after the last one that is read would never be found: every later call for its
    // key would copy again and add yet another. The top record makes room instead.
    if (!dropped && static_cast<std::size_t>(context.recordCount) >= kMaxIndexRecords) {
        context.records[0].sequence = kDroppedRecord;
    }
    return kOk;
}
