// What the processor running the code executes beyond the base instruction set, found once, for
// every part that chooses among bodies written for wider vectors (the output library's kernel tiers,
// the rendering library's diffusion forms). Header only, so that each library compiles its own copy
// and depends on nothing but the runtime.
#pragma once

namespace platform {

struct ProcessorFeatures {
    bool avx2 = false;
    bool bmi = false;
    bool bmi2 = false;
    bool popcnt = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512vbmi = false;
    bool avx512vbmi2 = false;
};

inline ProcessorFeatures ProbeProcessor() {
    ProcessorFeatures features;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    features.avx2 = __builtin_cpu_supports("avx2");
    features.bmi = __builtin_cpu_supports("bmi");
    features.bmi2 = __builtin_cpu_supports("bmi2");
    features.popcnt = __builtin_cpu_supports("popcnt");
    features.avx512f = __builtin_cpu_supports("avx512f");
    features.avx512bw = __builtin_cpu_supports("avx512bw");
    features.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
    features.avx512vbmi2 = __builtin_cpu_supports("avx512vbmi2");
#endif
    return features;
}

// Found on first use: the kernels choose their forms while a library is being loaded, in an order
// between files that nothing fixes.
inline const ProcessorFeatures &Processor() {
    static const ProcessorFeatures features = ProbeProcessor();
    return features;
}

}  // namespace platform
