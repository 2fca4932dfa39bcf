// The run-length code of a line's bytes: literals of 1 to 128 bytes (a control byte of length - 1,
// then the bytes) and repeats of 2 to 128 equal bytes (a control byte of 1 - length, then the
// byte). The coder writes the code of bytes it is given; where a line begins and ends in a block is
// the stream format's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tiers.h"

inline constexpr int kMaxRunLength = 128;

// The code of n zero bytes (1 to 32767); returns the bytes written, 0 for n below 1.
std::size_t EncodeZeroRun(std::uint8_t *out, int n);

// The code of the n bytes at in (1 to 32767); returns the length of the code, 0 for n below 1.
// The coder reads only the n bytes, but it may write up to kCodeSlack bytes of scratch past the
// code, so out needs the code's longest length (n + n / 126 + 1) plus kCodeSlack bytes.
using ByteCoder = std::size_t(std::uint8_t *out, const std::uint8_t *in, int n);
std::size_t EncodeBytes(std::uint8_t *out, const std::uint8_t *in, int n);
inline constexpr std::uint32_t kCodeSlack = 16;

// The forms of the coder, portable first, which write the same bytes; EncodeBytes is the widest
// the processor has.
std::span<const TierForm<ByteCoder>> EncodeBytesForms();
std::size_t EncodeBytesPortable(std::uint8_t *out, const std::uint8_t *in, int n);
#if defined(BANDOUT_X86_TIERS)
// Tells the tokens of 64 bytes apart at once and writes them with byte shuffles.
std::size_t EncodeBytesAvx2(std::uint8_t *out, const std::uint8_t *in, int n);
// Works out all the tokens of 64 bytes at once with byte compress.
std::size_t EncodeBytesAvx512Vbmi2(std::uint8_t *out, const std::uint8_t *in, int n);
#endif
