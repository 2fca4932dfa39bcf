// Whether the processor running the module has 256-bit integer vectors. The searches and the split
// keep a path for it beside the one every x86-64 processor runs, chosen per call from this answer,
// which is found once when the module is loaded.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define BANDOUT_WIDE_VECTORS 1
#define BANDOUT_WIDE_TARGET __attribute__((target("avx2")))
#endif

bool HasWideVectors();
