// A session set up for one page, as the exports leave it, for tests of the per-line operations.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "bandout.h"
#include "job_mode.h"
#include "mode_tables.h"
#include "session.h"
#include "test_platform.h"

class PageSession {
  public:
    // Quality 0 with media 0 gives a seven-plane page, quality 10 with media 0 ternary M and C,
    // quality 5 plain 2-bit colour planes.
    PageSession(std::int16_t quality, std::int16_t media, std::int16_t resolution = 600) {
        EXPECT_EQ(OutputOpen(&handle_), kOutputSessionCreated);
        // The test program carries the tables itself.
        const JobParameters params = host::ParametersFor(
            {.quality = quality, .media = media, .resolution = resolution, .version = kFirstParameterVersion},
            testing_support::ProgramModule());
        EXPECT_EQ(OutputInit(&handle_, &params), kOutputOk);
    }
    ~PageSession() { OutputClose(&handle_); }
    PageSession(const PageSession &) = delete;
    PageSession &operator=(const PageSession &) = delete;

    OutputSession &operator*() const { return *SessionOf(const_cast<OutputHandle *>(&handle_)); }
    OutputSession *operator->() const { return &**this; }

  private:
    OutputHandle handle_ = nullptr;
};

// The bytes of a command-list entry.
inline std::vector<std::uint8_t> EntryBytes(const CommandList &list, int k) {
    const CommandEntry &entry = list.entry[k];
    return {entry.bytes, entry.bytes + entry.length};
}
