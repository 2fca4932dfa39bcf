// What the processor running the module offers beyond the x86-64 base. The searches, the split and
// the coder keep a path for such processors beside the one every x86-64 processor runs, chosen per
// call from these answers, which are found once when the module is loaded.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define BANDOUT_WIDE_VECTORS 1
#define BANDOUT_WIDE_TARGET __attribute__((target("avx2")))
// 512-bit vectors with byte permutes and byte compress and expand, and the bit deposit of BMI2.
#define BANDOUT_COMPRESS_VECTORS 1
#define BANDOUT_COMPRESS_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
#endif

struct VectorSupport {
    bool wide;      // 256-bit integer vectors
    bool compress;  // 512-bit vectors with byte compress (and what goes with it, as above)
};
extern const VectorSupport kVectorSupport;

inline bool HasWideVectors() { return kVectorSupport.wide; }
inline bool HasCompressVectors() { return kVectorSupport.compress; }
