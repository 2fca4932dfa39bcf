/*
 * Works out what a calibration call did to its target directory by comparing two listings of that
 * directory, one taken before the call and one after. The earlier listing hashes the files whose
 * timestamps are too recent to reveal a rewrite, and the later one hashes the result file only if
 * the earlier one did. Both must therefore use the same hash and be taken in that order. The
 * outcome is then derived from the pair: a changed index text decides first, and the state of the
 * result file settles the remaining cases.
 */
#include "target_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "index_reader.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// A multiple of 8, so a full chunk splits into whole words and only the last chunk can leave a
// tail to pad.
constexpr std::size_t kHashChunk = 1 << 20;

// Reads until the buffer is full or the file ends, so that only the last chunk has a ragged end.
std::optional<std::size_t> ReadChunk(int fd, unsigned char *buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd, buffer + filled, size - filled);
        // A signal that interrupts the read before any data arrives is not a failure, so the read
        // is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

// A word at a time: each step (rotate, xor the word, multiply by an odd constant) is a bijection
// of both the running hash and the word, so a change in any single word always changes the result,
// and the rotation carries the high bits of one word into the low bits the next multiplication spreads.
std::uint64_t MixWord(std::uint64_t hash, std::uint64_t word) {
    return (std::rotl(hash, 23) ^ word) * 0x9E3779B97F4A7C15ull;
}

std::optional<std::uint64_t> ContentHash(const fs::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<unsigned char> chunk(kHashChunk);
    std::uint64_t hash = 14695981039346656037ull, length = 0;
    for (;;) {
        const std::optional<std::size_t> got = ReadChunk(fd, chunk.data(), chunk.size());
        if (!got) {
            ::close(fd);
            return std::nullopt;
        }
        std::size_t at = 0;
        // A 20-byte file gives two whole words here, then a 4-byte tail padded with zeros, and
        // finally the length 20 is mixed in.
        for (; at + 8 <= *got; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, chunk.data() + at, 8);
            hash = MixWord(hash, word);
        }
        if (at < *got) {
            std::uint64_t tail = 0;
            std::memcpy(&tail, chunk.data() + at, *got - at);
            hash = MixWord(hash, tail);
        }
        length += *got;
        // A short chunk means the end of the file. A file of exactly one chunk takes a second pass
        // that reads 0 bytes, mixes nothing and stops here.
        if (*got < chunk.size()) break;
    }
    ::close(fd);
    // The length tells a short zero tail from none.
    return MixWord(hash, length);
}

// A file that cannot be opened gives none while an empty one gives an empty vector, a difference
// DeriveOutcome relies on when it words its explanation.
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

// Size, time and inode of every regular file directly in the directory, and the index's text.
TargetSnapshot StatDirectory(const std::string &directory, const std::string &indexName) {
    TargetSnapshot snapshot;
    std::error_code error;
    // The error_code overloads keep a missing or unreadable directory from throwing; it yields an
    // empty snapshot instead.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file is listed with the size, time
        // and inode of its target. An entry that vanishes before this call is passed over.
        if (::stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        FileState state;
        state.size = static_cast<std::uint64_t>(info.st_size);
        state.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        state.inode = info.st_ino;
        snapshot.files[it->path().filename().string()] = state;
    }
    if (snapshot.files.count(indexName)) snapshot.indexText = ReadText(fs::path(directory) / indexName);
    return snapshot;
}

}  // namespace

std::int64_t FileClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// There is no upper bound, so times at or after callStart qualify too. With a 4 ms tick the window
// is 8 ms: a file stamped 5 ms before the call qualifies, one stamped 10 ms before does not. A
// time of exactly 5 s against a callStart of 6.5 s qualifies through the two-second window.
bool TimeWithinCallTick(std::int64_t modified, std::int64_t callStart) {
    static const std::int64_t tick = [] {
        timespec resolution{};
        if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return kWholeSecondsWindow;
        // The coarse clock lags the one callStart is read from by up to a tick; the second is margin.
        return 2 * (static_cast<std::int64_t>(resolution.tv_sec) * 1000000000 + resolution.tv_nsec);
    }();
    const std::int64_t window = modified % 1000000000 == 0 ? kWholeSecondsWindow : tick;
    return modified >= callStart - window;
}

TargetSnapshot TakeSnapshotBefore(const std::string &directory, const std::string &indexName, std::int64_t callStart) {
    TargetSnapshot snapshot = StatDirectory(directory, indexName);
    // Every recent file is hashed, because the name of the result is known only once the call has
    // returned, when the old contents may be gone.
    for (auto &[name, state] : snapshot.files)
        if (TimeWithinCallTick(state.modified, callStart)) state.contentHash = ContentHash(fs::path(directory) / name);
    return snapshot;
}

TargetSnapshot TakeSnapshotAfter(const std::string &directory, const std::string &indexName, const TargetSnapshot &before,
                                 const std::string &resultName) {
    TargetSnapshot snapshot = StatDirectory(directory, indexName);
    const auto was = before.files.find(resultName);
    const auto is = snapshot.files.find(resultName);
    if (was == before.files.end() || is == snapshot.files.end() || !was->second.contentHash) return snapshot;
    FileState &state = is->second;
    // If any of the three differs, the states already compare unequal and reading the file would
    // add nothing.
    if (state.size == was->second.size && state.modified == was->second.modified && state.inode == was->second.inode) {
        // Unreadable after the call: no hash, which differs from the one taken before, so it counts as changed.
        state.contentHash = ContentHash(fs::path(directory) / resultName);
    }
    return snapshot;
}

OutcomeReport DeriveOutcome(std::int16_t status, const std::string &sourceName, const std::string &resultName,
                            const TargetSnapshot &before, const TargetSnapshot &after) {
    if (status != 0) return {ObservedOutcome::None, "the call failed, so no outcome stands"};
    // An index that appears during the call also counts as changed, since none and a present text
    // compare unequal.
    if (before.indexText != after.indexText) {
        const bool hadUsableIndex = before.indexText && ReadIndexText(*before.indexText).usable;
        if (!hadUsableIndex)
            return {ObservedOutcome::NewIndex, before.indexText ? "the index file was empty or malformed; the copy was made, "
                                                                  "calibrated and recorded in a new index"
                                                                : "there was no index file; the copy was made, calibrated "
                                                                  "and recorded in a new index"};
        // If the old text had 100 bytes and the new one has 140, the first 100 must match for this
        // to be an append. The size test comes first because std::equal reads as many bytes from
        // the new text as the old one holds.
        const bool appended = after.indexText && after.indexText->size() > before.indexText->size() &&
                              std::equal(before.indexText->begin(), before.indexText->end(), after.indexText->begin());
        return {ObservedOutcome::NewRecord, appended ? "the index had no record of this key; the copy was made, "
                                                       "calibrated and its line appended"
                                                     : "the index had no record of this key; the copy was made and "
                                                       "calibrated, and the index was written anew without a record it gave up"};
    }
    // Tested before the file lookups, since the source need not lie in the target directory and
    // would then be reported as a missing copy.
    if (resultName == sourceName)
        return {ObservedOutcome::Skipped, "an adjustment value asked for no calibration; the source database is used "
                                          "and nothing was written"};
    const auto was = before.files.find(resultName);
    const auto is = after.files.find(resultName);
    if (is == after.files.end())
        return {ObservedOutcome::None, "the library handed back a copy that is not in the target directory"};
    if (was == before.files.end())
        return {ObservedOutcome::Rebuild, "the recorded copy was missing; it was made again under its recorded name"};
    // The comparison includes the content hash, so a rewrite that kept size, time and inode still
    // shows up when both snapshots hashed the file. Two absent hashes compare equal.
    if (!(was->second == is->second))
        return {ObservedOutcome::Rebuild, "the recorded copy was out of date; it was made again under its recorded name"};
    return {ObservedOutcome::Found, "the index records a current copy for this key; nothing was written"};
}

const char *OutcomeName(ObservedOutcome outcome) {
    // Without a default case, compilers can warn when a new enumerator is left out. None shares
    // the final return with values outside the enumeration.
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
