/*
 * Works out what a calibration did by comparing its target directory before and after the call.
 * TakeSnapshot has to run once on each side of the call, with the same directory and index name;
 * DeriveOutcome then compares the two snapshots, looking at the index text first and at the copy's
 * file only when the index is unchanged. OutcomeName gives the result a printable name.
 */
#include "target_snapshot.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "index_reader.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// FNV-1a over the whole file: a copy rewritten with other bytes shows even when its size and
// time stamp would not.
std::uint64_t ContentHash(const fs::path &path) {
    std::uint64_t hash = 14695981039346656037ull;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    // 0 stands for a file that could not be opened. An empty file hashes to the start value above,
    // so the two differ.
    if (!file) return 0;
    unsigned char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        for (std::size_t i = 0; i < got; ++i) hash = (hash ^ chunk[i]) * 1099511628211ull;
    std::fclose(file);
    return hash;
}

// Keeps a file that cannot be opened (no value) apart from an empty one (an empty vector);
// DeriveOutcome words its explanation by that difference.
std::optional<std::vector<std::uint8_t>> ReadText(const fs::path &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> text;
    unsigned char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.insert(text.end(), chunk, chunk + got);
    std::fclose(file);
    return text;
}

}  // namespace

TargetSnapshot TakeSnapshot(const std::string &directory, const std::string &indexName) {
    TargetSnapshot snapshot;
    std::error_code error;
    // The error_code overloads keep a missing or unreadable directory from throwing: the loop then
    // does not run and the snapshot stays empty.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file is recorded with the state of
        // its target.
        if (::stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        FileState state;
        state.size = static_cast<std::uint64_t>(info.st_size);
        // Seconds and nanoseconds are joined into one count: 2 s and 5 ns become 2000000005.
        state.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        state.inode = info.st_ino;
        state.contentHash = ContentHash(it->path());
        snapshot.files[it->path().filename().string()] = state;
    }
    if (snapshot.files.count(indexName)) snapshot.indexText = ReadText(fs::path(directory) / indexName);
    return snapshot;
}

// The order of the tests carries the logic, since each one relies on the earlier ones having been
// ruled out.
OutcomeReport DeriveOutcome(std::int16_t status, const std::string &sourceName, const std::string &resultName,
                            const TargetSnapshot &before, const TargetSnapshot &after) {
    if (status != 0) return {ObservedOutcome::None, "the call failed, so no outcome stands"};
    // Compares optionals, so an index that appears, even an empty one, already counts as a change.
    if (before.indexText != after.indexText) {
        const bool hadUsableIndex = before.indexText && ReadIndexText(*before.indexText).usable;
        if (!hadUsableIndex)
            return {ObservedOutcome::NewIndex, before.indexText ? "the index file was empty or malformed; the copy was made, "
                                                                  "calibrated and recorded in a new index"
                                                                : "there was no index file; the copy was made, calibrated "
                                                                  "and recorded in a new index"};
        // An append leaves the old text as an exact prefix of a longer one: "AB" to "ABC"
        // qualifies, "AB" to "ACD" does not. The size test must stay in front, because std::equal
        // reads as many bytes from the new text as the old one has.
        const bool appended = after.indexText && after.indexText->size() > before.indexText->size() &&
                              std::equal(before.indexText->begin(), before.indexText->end(), after.indexText->begin());
        return {ObservedOutcome::NewRecord, appended ? "the index had no record of this key; the copy was made, "
                                                       "calibrated and its line appended"
                                                     : "the index had no record of this key; the copy was made and "
                                                       "calibrated, and the index was written anew without a record it gave up"};
    }
    if (resultName == sourceName)
        return {ObservedOutcome::Skipped, "an adjustment value asked for no calibration; the source database is used "
                                          "and nothing was written"};
    const auto was = before.files.find(resultName);
    const auto is = after.files.find(resultName);
    if (is == after.files.end())
        return {ObservedOutcome::None, "the library handed back a copy that is not in the target directory"};
    if (was == before.files.end())
        return {ObservedOutcome::Rebuild, "the recorded copy was missing; it was made again under its recorded name"};
    // FileState compares size, hash, time and inode, so a copy remade with identical bytes still
    // shows by its new time or inode.
    if (!(was->second == is->second))
        return {ObservedOutcome::Rebuild, "the recorded copy was out of date; it was made again under its recorded name"};
    return {ObservedOutcome::Found, "the index records a current copy for this key; nothing was written"};
}

// None leaves the switch and shares the final return with any value outside the enumeration.
const char *OutcomeName(ObservedOutcome outcome) {
    switch (outcome) {
        case ObservedOutcome::Skipped: return "Skipped";
        case ObservedOutcome::Found: return "Found";
        case ObservedOutcome::NewIndex: return "NewIndex";
        case ObservedOutcome::NewRecord: return "NewRecord";
        case ObservedOutcome::Rebuild: return "Rebuild";
        case ObservedOutcome::None: break;
    }
    return "none";
}

}  // namespace tools
