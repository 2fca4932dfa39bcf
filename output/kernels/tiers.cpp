/*
 * Tells which kernel tiers can run here: the processor's feature flags are combined once into one
 * flag per vector tier, which ProcessorHas reads when ChooseForm picks a form.
 */
#include "tiers.h"

#include "processor_features.h"

namespace {

struct ProcessorTiers {
    bool avx2;
    bool avx512Bw;
    bool avx512Vbmi2;
};

ProcessorTiers FindProcessorTiers() {
#if defined(BANDOUT_X86_TIERS)
    const platform::ProcessorFeatures &cpu = platform::Processor();
    // Each test asks for every feature its tier's BANDOUT_TARGET attribute enables, as a body may
    // use any of them; this attribute has no popcnt, so none is asked for.
    const bool avx512Bw = cpu.avx512f && cpu.avx512bw && cpu.bmi && cpu.bmi2;
    const bool avx512Vbmi2 = avx512Bw && cpu.avx512vbmi && cpu.avx512vbmi2 && cpu.popcnt;
    // Every processor with 256-bit integer vectors has the bit instructions too; a virtual machine
    // that hides them gets the portable forms.
    const bool avx2 = cpu.avx2 && cpu.bmi && cpu.bmi2 && cpu.popcnt;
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
    // Set on the first call, so ChooseForm gets valid answers even while other files' globals are
    // being initialised.
    static const ProcessorTiers tiers = FindProcessorTiers();
    switch (tier) {
        case Tier::kPortable: return true;
        case Tier::kAvx2: return tiers.avx2;
        case Tier::kAvx512Bw: return tiers.avx512Bw;
        case Tier::kAvx512Vbmi2: return tiers.avx512Vbmi2;
    }
    return false;
}

