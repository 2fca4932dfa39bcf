// A console reporter that also remembers the time per iteration of every run (the median when the
// runs are repeated), so that a benchmark program can print, after the runs, how its subjects
// compare with the baselines measured in the same process on the same bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        // CPU time: the machine is shared, and time spent waiting for a core is not the code's.
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            const std::string name = run.run_name.str();
            const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            if (run.run_type == Run::RT_Aggregate) {
                // With repetitions only the median counts; the spread is reported beside it.
                if (run.aggregate_name == "median") {
                    medians_[name] = seconds;
                    for (const auto &[counter, value] : run.counters) counters_[{name, counter}] = value.value;
                }
                if (run.aggregate_name == "cv") {
                    spreads_[name] = run.cpu_accumulated_time;
                    for (const auto &[counter, value] : run.counters) counterSpreads_[{name, counter}] = value.value;
                }
            } else {
                singles_[name].push_back(seconds);
                // A repeated run's median replaces this when the aggregates come.
                for (const auto &[counter, value] : run.counters) counters_.try_emplace({name, counter}, value.value);
            }
        }
    }

    // Seconds per iteration of a run: its median over repetitions, or the single run's time.
    std::optional<double> Seconds(const std::string &name) const {
        if (const auto found = medians_.find(name); found != medians_.end()) return found->second;
        const auto found = singles_.find(name);
        if (found == singles_.end() || found->second.empty()) return std::nullopt;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

    // The coefficient of variation over repetitions, when aggregates were reported.
    std::optional<double> Spread(const std::string &name) const {
        const auto found = spreads_.find(name);
        if (found == spreads_.end()) return std::nullopt;
        return found->second;
    }

    // A counter of a run: its median over repetitions, or the first run's value.
    std::optional<double> Counter(const std::string &name, const std::string &counter) const {
        const auto found = counters_.find({name, counter});
        if (found == counters_.end()) return std::nullopt;
        return found->second;
    }

    // The coefficient of variation of a counter over repetitions, when aggregates were reported.
    std::optional<double> CounterSpread(const std::string &name, const std::string &counter) const {
        const auto found = counterSpreads_.find({name, counter});
        if (found == counterSpreads_.end()) return std::nullopt;
        return found->second;
    }

  private:
    std::map<std::pair<std::string, std::string>, double> counters_;
    std::map<std::pair<std::string, std::string>, double> counterSpreads_;
    std::map<std::string, double> medians_;
    std::map<std::string, double> spreads_;
    std::map<std::string, std::vector<double>> singles_;
};

// "  2.31 (cv 4%)" or "   n/a" when either run is missing.
inline std::string RatioText(const RatioReporter &reporter, const std::string &subject, const std::string &base) {
    const auto s = reporter.Seconds(subject);
    const auto b = reporter.Seconds(base);
    if (!s || !b || *b <= 0) return "n/a";
    char text[64];
    const auto spread = reporter.Spread(subject);
    if (spread)
        std::snprintf(text, sizeof text, "%6.2f (cv %2.0f%%)", *s / *b, *spread * 100);
    else
        std::snprintf(text, sizeof text, "%6.2f", *s / *b);
    return text;
}

// "  2.31" or "n/a" when the run or its counter is missing.
inline std::string CounterText(const RatioReporter &reporter, const std::string &name, const std::string &counter) {
    const auto value = reporter.Counter(name, counter);
    if (!value) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%6.2f", *value);
    return text;
}

}  // namespace bench
