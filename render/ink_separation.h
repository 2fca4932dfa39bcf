// Colour separation: 8-bit RGB or grey into the coverage of the four inks K, C, M and Y, the
// continuous tone that the halftoning then turns into dots. Every host of the printer (the bandout
// program, the CUPS filter, the printer application) separates through this one rule.
//
// The inks are chosen so that paper times (1 - coverage) of every ink gives the colour back, the
// model the decoder's preview composites with. Grey is taken out of C, M and Y into K by a square
// law (K = grey^2), so light greys print in colour inks and dark tones in black, and equal C, M and
// Y stay equal: a neutral grey stays neutral at every level. A tone curve per ink follows, and last
// the media's total ink limit, which scales C, M and Y back (K is kept) wherever the four together
// would exceed it, so no pixel is ever printed above the limit.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace render {

// Offsets of the inks in a coverage pixel (four bytes a pixel, 0 no ink to 255 full).
inline constexpr int kInkK = 0, kInkC = 1, kInkM = 2, kInkY = 3, kInks = 4;

// A 256-entry curve per ink, applied to the separated coverage before the ink limit; the identity
// unless a host shapes the separation itself. A job's calibrated curves are applied later, at 12
// bits, as the coverage goes into the halftoning (ink_curves.h).
struct ToneCurves {
    std::array<std::array<std::uint8_t, 256>, kInks> ink{};
    static ToneCurves Identity();
};

// The total ink limit of a media code, in per cent of one ink's full coverage (400 = no limit).
// Every limit lies above the most ink a neutral grey takes (250 %), so a grey ramp keeps rising.
[[nodiscard]] int InkLimitPercent(std::int16_t media);

class InkSeparation {
  public:
    explicit InkSeparation(int inkLimitPercent = 400, const ToneCurves &curves = ToneCurves::Identity());

    void Pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t *kcmy) const;
    // rgb holds 3 bytes a pixel, kcmy receives 4; as many pixels as both hold.
    void RgbLine(std::span<const std::uint8_t> rgb, std::span<std::uint8_t> kcmy) const;
    // Grey (0 black to 255 white), one byte a pixel, printed in K alone: C, M and Y stay 0.
    void GreyLine(std::span<const std::uint8_t> grey, std::span<std::uint8_t> kcmy) const;

    int InkLimit() const { return limit_; }  // in coverage units: 255 a full ink

  private:
    // The tables of the grey-component rule depend on nothing a separation is made with; they are
    // shared. Only the curves and the limit are a separation's own.
    ToneCurves curves_;
    int limit_;
};

}  // namespace render
