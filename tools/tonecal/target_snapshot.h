// What a calibration left in its target directory, seen from outside: the library does not report
// which way it went, so the host compares the directory before and after the call. The index file
// tells a new index from an added record, and the copy's file tells a current copy from one made
// again under its recorded name. Size, time and inode decide almost every case; contents are
// hashed only where a rewrite could have left all three as they were.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct FileState {
    std::uint64_t size = 0;
    std::optional<std::uint64_t> contentHash;  // only where size, time and inode cannot decide
    std::int64_t modified = 0;  // nanoseconds
    std::uint64_t inode = 0;
    bool operator==(const FileState &) const = default;
};

struct TargetSnapshot {
    std::map<std::string, FileState> files;  // the regular files directly in the directory
    std::optional<std::vector<std::uint8_t>> indexText;  // none when there is no index file
};

// A file system stamps files from a clock that advances in ticks, so a file written in the tick a
// call starts in and rewritten during the call keeps its time: such a file has its contents hashed.
// The tick is the kernel's coarse clock's on file systems that keep nanoseconds; one that keeps
// whole seconds only (its times end in zero nanoseconds) may round to two.
constexpr std::int64_t kWholeSecondsWindow = 2'000'000'000;  // nanoseconds

// Whether a file of this time may be rewritten during a call starting at callStart without its
// time changing.
[[nodiscard]] bool TimeWithinCallTick(std::int64_t modified, std::int64_t callStart);

// The directory before a call starting at callStart (nanoseconds of the real-time clock).
[[nodiscard]] TargetSnapshot TakeSnapshotBefore(const std::string &directory, const std::string &indexName,
                                                std::int64_t callStart);

// The directory after the call: contents are hashed only for resultName, the one file the outcome
// rests on, and only when its size, time and inode are unchanged and its contents were hashed before.
[[nodiscard]] TargetSnapshot TakeSnapshotAfter(const std::string &directory, const std::string &indexName,
                                               const TargetSnapshot &before, const std::string &resultName);

// The real-time clock the file system stamps files with, in nanoseconds.
[[nodiscard]] std::int64_t FileClockNow();

enum class ObservedOutcome { None, Skipped, Found, NewIndex, NewRecord, Rebuild };

struct OutcomeReport {
    ObservedOutcome outcome = ObservedOutcome::None;
    std::string explanation;
};

// The outcome of a call that returned status and handed back resultName, from the directory
// before and after it.
[[nodiscard]] OutcomeReport DeriveOutcome(std::int16_t status, const std::string &sourceName, const std::string &resultName,
                                          const TargetSnapshot &before, const TargetSnapshot &after);

[[nodiscard]] const char *OutcomeName(ObservedOutcome outcome);

}  // namespace tools
