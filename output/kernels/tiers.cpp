#include "tiers.h"

namespace {

struct ProcessorTiers {
    bool avx2;
    bool avx512Bw;
    bool avx512Vbmi2;
};

ProcessorTiers FindProcessorTiers() {
#if defined(BANDOUT_X86_TIERS)
    __builtin_cpu_init();
    const bool avx512Bw = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    const bool avx512Vbmi2 = avx512Bw && __builtin_cpu_supports("avx512vbmi") &&
                             __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
    // Every processor with 256-bit integer vectors has the bit instructions too; a virtual machine
    // that hides them gets the portable forms.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("popcnt");
    return {avx2, avx512Bw, avx512Vbmi2};
#else
    return {false, false, false};
#endif
}

}  // namespace

const char *TierName(Tier tier) {
    switch (tier) {
        case Tier::kPortable: return "portable";
        case Tier::kAvx2: return "avx2";
        case Tier::kAvx512Bw: return "avx512bw";
        case Tier::kAvx512Vbmi2: return "avx512vbmi2";
    }
    return "unknown";
}

bool ProcessorHas(Tier tier) {
    // Found on first use: the kernels choose their forms while the library is being loaded, in an
    // order between files that nothing fixes.
    static const ProcessorTiers tiers = FindProcessorTiers();
    switch (tier) {
        case Tier::kPortable: return true;
        case Tier::kAvx2: return tiers.avx2;
        case Tier::kAvx512Bw: return tiers.avx512Bw;
        case Tier::kAvx512Vbmi2: return tiers.avx512Vbmi2;
    }
    return false;
}

