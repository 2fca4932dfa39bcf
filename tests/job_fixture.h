// Shared test fixtures for output sessions: job parameter records and the module that holds the
// built-in tables (the test program itself exports them, as the library does).
#pragma once

#include <cstdint>

#include "bandout.h"
#include "job_mode.h"
#include "session.h"
#include "test_platform.h"

namespace testing_support {

// The job record of a mode, with the tables of the test program unless another module is given.
inline JobParameters MakeJob(const host::JobMode &mode, void *module = ProgramModule()) {
    return host::ParametersFor(mode, module);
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
