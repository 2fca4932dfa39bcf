#include "vector_support.h"

namespace {
#if defined(BANDOUT_WIDE_VECTORS)
const bool kWideVectors = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
const bool kCompressVectors = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}();
#else
constexpr bool kWideVectors = false;
constexpr bool kCompressVectors = false;
#endif
}  // namespace

bool HasWideVectors() { return kWideVectors; }
bool HasCompressVectors() { return kCompressVectors; }
