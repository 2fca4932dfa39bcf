/*
 * Asks the processor for the features that the header's inline checks report.
 */
#include "vector_support.h"

namespace {

VectorSupport FindVectorSupport() {
#if defined(BANDOUT_WIDE_VECTORS)
    // Has to come before the queries, because this runs during static initialisation.
    __builtin_cpu_init();
    // Keep in step with BANDOUT_COMPRESS_TARGET: a feature left out here could let unsupported
    // instructions run.
    const bool compress = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                          __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                          __builtin_cpu_supports("popcnt");
    return {__builtin_cpu_supports("avx2") != 0, compress};
#else
    return {false, false};
#endif
}

}  // namespace

const VectorSupport kVectorSupport = FindVectorSupport();
