// A progress line on a terminal for long jobs: shown on standard error only when it is a terminal,
// redrawn at most a few times a second, and cleared when the job is done.
#pragma once

#include <chrono>
#include <string>

namespace tools {

class Progress {
  public:
    Progress();
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // done out of total units of work, with a label such as "page 2 of 3".
    void Update(const std::string &label, long long done, long long total);
    void Finish();

  private:
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace tools
