// What a calibration left in its target directory, seen from outside: the library does not report
// which way it went, so the host compares the directory before and after the call. The index file
// tells a new index from an added record, and the copy's file tells a current copy from one made
// again under its recorded name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct FileState {
    std::uint64_t size = 0;
    std::uint64_t contentHash = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::uint64_t inode = 0;
    bool operator==(const FileState &) const = default;
};

struct TargetSnapshot {
    std::map<std::string, FileState> files;  // the regular files directly in the directory
    std::optional<std::vector<std::uint8_t>> indexText;  // none when there is no index file
};

[[nodiscard]] TargetSnapshot TakeSnapshot(const std::string &directory, const std::string &indexName);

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
