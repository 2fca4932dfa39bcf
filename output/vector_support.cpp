#include "vector_support.h"

namespace {
#if defined(BANDOUT_WIDE_VECTORS)
const bool kWideVectors = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
constexpr bool kWideVectors = false;
#endif
}  // namespace

bool HasWideVectors() { return kWideVectors; }
