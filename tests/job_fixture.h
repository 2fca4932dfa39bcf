// Shared test fixtures for output sessions: job parameter records and the module that holds the
// built-in tables (the test program itself exports them, as the library does).
#pragma once

#include <cstdint>

#include "bandout.h"
#include "output_session.h"
#include "session.h"
#include "test_platform.h"

namespace testing_support {

struct JobOptions {
    std::int16_t quality = 0;
    std::int16_t media = 0;
    std::int16_t resolution = 600;
    std::int16_t continuous = 0;
    std::int16_t extraLevels = 1;
    std::int16_t version = 135;
};

inline JobParameters MakeJob(const JobOptions &options, void *module = ProgramModule()) {
    return host::ParametersFor(
        {options.quality, options.media, options.resolution, options.continuous != 0, options.extraLevels}, module,
        options.version);
}

// An open session, closed when the fixture goes.
class OpenSession {
  public:
    OpenSession() { status = OutputOpen(&handle); }
    ~OpenSession() { OutputClose(&handle); }
    OpenSession(const OpenSession &) = delete;
    OpenSession &operator=(const OpenSession &) = delete;

    OutputSession &operator*() { return *SessionOf(&handle); }
    OutputSession *operator->() { return SessionOf(&handle); }

    OutputHandle handle = nullptr;
    std::uint16_t status = 0;
};

}  // namespace testing_support
