// The zero-byte searches: the first and the last non-zero byte of a stretch of a line, which is
// where a plane line's ink begins and ends. Blank stretches are the common case, so every form
// skips zero bytes as many at a time as its vectors hold; all forms give the same answers.
#pragma once

#include <cstdint>
#include <span>

#include "tiers.h"

// bytes from to to - 1 are searched; only they are read.
using ZeroSearch = int(const std::uint8_t *bytes, int from, int to);

// The first non-zero byte in bytes from to to - 1, or to when there is none.
int FirstNonZeroByte(const std::uint8_t *bytes, int from, int to);
// The last non-zero byte in bytes from to to - 1, or from - 1 when there is none.
int LastNonZeroByte(const std::uint8_t *bytes, int from, int to);

// The forms, portable first; the two above are the widest the processor has.
std::span<const TierForm<ZeroSearch>> FirstNonZeroByteForms();
std::span<const TierForm<ZeroSearch>> LastNonZeroByteForms();

int FirstNonZeroBytePortable(const std::uint8_t *bytes, int from, int to);
int LastNonZeroBytePortable(const std::uint8_t *bytes, int from, int to);
#if defined(BANDOUT_X86_TIERS)
int FirstNonZeroByteAvx2(const std::uint8_t *bytes, int from, int to);  // 128 bytes a step
int LastNonZeroByteAvx2(const std::uint8_t *bytes, int from, int to);
int FirstNonZeroByteAvx512Bw(const std::uint8_t *bytes, int from, int to);  // 256 bytes a step
int LastNonZeroByteAvx512Bw(const std::uint8_t *bytes, int from, int to);
#endif
