// Builds the built-in tone curves, at compile time, from the few points that fix each one.
//
// The points are joined by monotone piecewise cubic Hermite interpolation (the Fritsch-Carlson
// family, with the Fritsch-Butland weighted harmonic mean for the slopes at interior points and a
// one-sided three-point slope at the two ends, limited so that it keeps the sign of the end
// segment and is at most three times its slope). Between rising points such a curve never falls
// and overshoots nowhere, and it has a continuous first derivative, so a curve passes through its
// points without the kinks of straight segments. Each entry is rounded to the nearest sixteenth; a
// last pass makes every entry at least its predecessor and sets the given points exactly, so that
// rounding can disturb neither. The tables that use the curves check both properties at compile
// time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tone_curve.h"

struct CurvePoint {
    std::int16_t input;   // 0 to 255, strictly increasing along a curve
    std::int16_t output;  // never decreasing along a curve
};

inline constexpr std::size_t kMaxCurvePoints = 20;

// The points that fix one curve, in increasing input order; the first is at input 0.
struct CurvePoints {
    std::array<CurvePoint, kMaxCurvePoints> points{};
    std::size_t count = 0;
};

namespace curve_detail {

constexpr int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
constexpr double Abs(double v) { return v < 0 ? -v : v; }

// The slope at an end point from the two segments next to it.
constexpr double EndSlope(double hNear, double hFar, double dNear, double dFar) {
    const double slope = ((2 * hNear + hFar) * dNear - hNear * dFar) / (hNear + hFar);
    if (Sign(slope) != Sign(dNear)) return 0;
    if (Sign(dNear) != Sign(dFar) && Abs(slope) > Abs(3 * dNear)) return 3 * dNear;
    return slope;
}

}  // namespace curve_detail

constexpr ToneCurve IdentityCurve() {
    ToneCurve curve{};
    for (std::size_t i = 0; i < kToneCurveEntries; ++i) curve[i] = static_cast<std::int16_t>(16 * i);
    return curve;
}

constexpr ToneCurve InterpolateCurve(const CurvePoints &fixed) {
    using namespace curve_detail;
    const std::size_t n = fixed.count;
    std::array<double, kMaxCurvePoints> x{}, y{}, h{}, d{}, m{};
    for (std::size_t k = 0; k < n; ++k) {
        x[k] = fixed.points[k].input;
        y[k] = fixed.points[k].output;
    }
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = x[k + 1] - x[k];
        d[k] = (y[k + 1] - y[k]) / h[k];
    }
    if (n == 2) {
        m[0] = m[1] = d[0];
    } else {
        for (std::size_t k = 1; k + 1 < n; ++k) {
            if (d[k - 1] * d[k] <= 0) {
                m[k] = 0;
            } else {
                const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
                m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
            }
        }
        m[0] = EndSlope(h[0], h[1], d[0], d[1]);
        m[n - 1] = EndSlope(h[n - 2], h[n - 3], d[n - 2], d[n - 3]);
    }

    ToneCurve curve{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < kToneCurveEntries; ++i) {
        while (k + 2 < n && static_cast<double>(i) > x[k + 1]) ++k;
        const double t = (static_cast<double>(i) - x[k]) / h[k];
        const double t2 = t * t, t3 = t2 * t;
        const double value = (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h[k] * m[k] +
                             (-2 * t3 + 3 * t2) * y[k + 1] + (t3 - t2) * h[k] * m[k + 1];
        const double clamped = value < 0 ? 0 : (value > 32767 ? 32767 : value);
        curve[i] = static_cast<std::int16_t>(clamped + 0.5);
    }
    for (std::size_t i = 1; i < kToneCurveEntries; ++i) {
        if (curve[i] < curve[i - 1]) curve[i] = curve[i - 1];
    }
    for (std::size_t p = 0; p < n; ++p) curve[static_cast<std::size_t>(fixed.points[p].input)] = fixed.points[p].output;
    return curve;
}

// A curve fixed by its start at 0 and its entries 64, 128 and 255.
constexpr CurvePoints ThreePointCurve(std::int16_t at64, std::int16_t at128, std::int16_t at255) {
    CurvePoints fixed;
    fixed.points[0] = {0, 0};
    fixed.points[1] = {64, at64};
    fixed.points[2] = {128, at128};
    fixed.points[3] = {255, at255};
    fixed.count = 4;
    return fixed;
}

// A curve fixed by its first eight and last eight entries besides the entries 64 and 128.
constexpr CurvePoints EndsFixedCurve(const std::array<std::int16_t, 8> &first, std::int16_t at64, std::int16_t at128,
                                     const std::array<std::int16_t, 8> &last) {
    CurvePoints fixed;
    for (std::size_t i = 0; i < 8; ++i) fixed.points[fixed.count++] = {static_cast<std::int16_t>(i), first[i]};
    fixed.points[fixed.count++] = {64, at64};
    fixed.points[fixed.count++] = {128, at128};
    for (std::size_t i = 0; i < 8; ++i) fixed.points[fixed.count++] = {static_cast<std::int16_t>(248 + i), last[i]};
    return fixed;
}

// True when a curve starts at 0, never decreases and passes through every given point.
constexpr bool CurveFollows(const ToneCurve &curve, const CurvePoints &fixed) {
    if (curve[0] != 0) return false;
    for (std::size_t i = 1; i < kToneCurveEntries; ++i)
        if (curve[i] < curve[i - 1]) return false;
    for (std::size_t p = 0; p < fixed.count; ++p)
        if (curve[static_cast<std::size_t>(fixed.points[p].input)] != fixed.points[p].output) return false;
    return true;
}
