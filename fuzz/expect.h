// The fuzz targets' check: a broken expectation is named on standard error before the process
// stops, so that a finding says what went wrong and where.
#pragma once

#include <cstdio>

namespace fuzzing {

inline void Check(bool holds, const char *file, int line, const char *expectation) {
    if (holds) return;
    std::fprintf(stderr, "%s:%d: expected %s\n", file, line, expectation);
    __builtin_trap();
}

}  // namespace fuzzing

#define Expect(condition) ::fuzzing::Check((condition), __FILE__, __LINE__, #condition)
