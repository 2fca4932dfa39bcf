// The byte form of a print job that the output module's fuzz target plays: job parameters, then a
// sequence of calls with their arguments. Reading never fails: bytes missing at the end read as
// zero, so every byte string is a job. The seed generator writes the same form from whole test-page
// jobs, so the fuzzer starts from jobs a real host would give.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzzing {

// The calls of a job script; an operation byte selects one modulo kOperationCount.
enum Operation : std::uint8_t {
    kProduce = 0,
    kFlush = 1,
    kFormFeed = 2,
    kComplete = 3,
    kInitPart = 4,
    kInit = 5,
    kFailAllocation = 6,
    kOperationCount = 7,
};

// What follows a list-producing call: the acknowledgement a host might give.
enum Acknowledge : std::uint8_t { kCompleteOnce = 0, kNoComplete = 1, kCompleteTwice = 2 };

inline constexpr int kScriptPlanes = 7;

// Header: version, quality, media, resolution, continuous, extraLevels (each 16 bits), then a byte
// that chooses OutputInitTwo (odd) over OutputInit, and the version given to it (16 bits).
// kProduce: line number (32 bits), a byte whose bit j gives entry j bytes, for each of the seven
//   entries width, leftSkip, rightSkip (16 bits each); for each entry with bytes a 16-bit count n and
//   n bytes, repeated over the line's length (zeros when n is 0); then an Acknowledge byte.
// kFlush: an Acknowledge byte. kFormFeed: the length (32 bits), an Acknowledge byte.
// kInitPart: a byte; when odd, new quality, media, resolution and continuous (16 bits each).
// kInit: as the header. kFailAllocation: the allocation (1 to 256) of the next call that fails.
class ScriptReader {
  public:
    explicit ScriptReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool AtEnd() const { return at_ >= bytes_.size(); }
    std::uint8_t U8() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::int16_t I16() {
        const unsigned low = U8();
        return static_cast<std::int16_t>(low | (static_cast<unsigned>(U8()) << 8));
    }
    std::int32_t I32() {
        const auto low = static_cast<std::uint16_t>(I16());
        return static_cast<std::int32_t>(low | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(I16())) << 16));
    }
    std::span<const std::uint8_t> Bytes(std::size_t n) {
        const std::size_t take = std::min(n, bytes_.size() - std::min(at_, bytes_.size()));
        const auto piece = bytes_.subspan(std::min(at_, bytes_.size()), take);
        at_ += n;
        return piece;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

class ScriptWriter {
  public:
    void U8(std::uint8_t value) { bytes_.push_back(value); }
    void I16(std::int16_t value) {
        U8(static_cast<std::uint8_t>(value & 0xFF));
        U8(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
    }
    void I32(std::int32_t value) {
        I16(static_cast<std::int16_t>(value & 0xFFFF));
        I16(static_cast<std::int16_t>(static_cast<std::uint32_t>(value) >> 16));
    }
    void Bytes(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    const std::vector<std::uint8_t> &Result() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace fuzzing
