// Instruction-set tiers of the kernels. Every kernel has a portable body that any processor runs
// and may have further bodies, one per tier, for x86-64 processors with wider vectors. A kernel
// lists its bodies in a table of forms; the widest form the processor has is chosen once, when
// the library is loaded, and every form stays callable by name, so that tests compare them all.
//
// Adding a tier: a new Tier value (widest last), its name and processor test in tiers.cpp, its
// target attribute below, and a form in the table of each kernel that gets a body for it.
#pragma once

#include <cstdint>
#include <span>

enum class Tier : std::uint8_t {
    kPortable,    // any processor
    kAvx2,        // 256-bit integer vectors, BMI2's bit fields and bit counts
    kAvx512Bw,    // 512-bit vectors with byte and word elements, BMI2's bit fields
    kAvx512Vbmi2, // ... and byte permutes, byte compress and expand
};

// The name a tier goes by in tests and benchmarks.
const char *TierName(Tier tier);

// Whether the processor running the library executes the tier's instructions (and the system
// keeps their registers); always for the portable tier.
bool ProcessorHas(Tier tier);

// A kernel's body for one tier.
template <typename Function>
struct TierForm {
    Tier tier;
    Function *function;
};

// The form of the widest tier the processor has. forms run from the portable one, which is
// first and always present, to the widest.
template <typename Function>
Function *ChooseForm(std::span<const TierForm<Function>> forms) {
    Function *chosen = forms.front().function;
    for (const TierForm<Function> &form : forms)
        if (ProcessorHas(form.tier)) chosen = form.function;
    return chosen;
}


// The x86-64 tiers are built wherever the compiler can target them; whether they run is decided on
// the processor.
#if defined(__x86_64__) && defined(__GNUC__)
#define BANDOUT_X86_TIERS 1
#define BANDOUT_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define BANDOUT_TARGET_AVX512BW __attribute__((target("avx512f,avx512bw,bmi,bmi2")))
#define BANDOUT_TARGET_AVX512VBMI2 \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
#endif
