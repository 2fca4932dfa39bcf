// Colour separation: 8-bit RGB or grey into the coverage of the four inks K, C, M and Y, the
// continuous tone that the halftoning then turns into dots. Every host of the printer (the bandout
// program, the CUPS filter, the printer application) separates through this one rule.
//
// The inks are chosen so that paper times (1 - coverage) of every ink gives the colour back, the
// model the decoder's preview composites with. Tones lighter than a 40 % grey print without black,
// whose dots would show as noise there; below it grey is taken out of C, M and Y into K along a
// curve that starts flat and reaches full black at black, and equal C, M and Y stay equal, so a
// neutral grey stays neutral at every level. Black and the few levels of grey next to it, the
// black of text and rules, print in K alone. Where a dark colour would take more ink than the
// media's limit, more of it is printed in K; a tone curve per ink follows, and last the limit,
// which scales C, M and Y back (K is kept) wherever the four together still exceed it, so no pixel
// is ever printed above the limit.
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
// Every limit lies above the most ink a neutral grey takes (225 %), so a grey ramp is never limited.
[[nodiscard]] int InkLimitPercent(std::int16_t media);

class InkSeparation {
  public:
    explicit InkSeparation(int inkLimitPercent = 400, const ToneCurves &curves = ToneCurves::Identity());

    void Pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t *kcmy) const;
    // rgb holds 3 bytes a pixel, kcmy receives 4; as many pixels as both hold.
    void RgbLine(std::span<const std::uint8_t> rgb, std::span<std::uint8_t> kcmy) const;
    // Grey (0 black to 255 white), one byte a pixel, printed in K alone: C, M and Y stay 0 (the
    // monochrome jobs, whose pages are meant in black ink).
    void GreyLine(std::span<const std::uint8_t> grey, std::span<std::uint8_t> kcmy) const;

    int InkLimit() const { return limit_; }  // in coverage units: 255 a full ink

  private:
    // The tables of the grey-component rule depend on nothing a separation is made with; they are
    // shared. The curves, the limit and the K that fits a colour under the limit, by the sum of
    // its R, G and B, are a separation's own.
    ToneCurves curves_;
    int limit_;
    std::array<std::uint8_t, 3 * 255 + 1> limitBlack_{};
    bool curvesRaise_ = false;
};

}  // namespace render
