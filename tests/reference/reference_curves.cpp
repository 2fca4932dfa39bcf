#include "reference/reference_curves.h"

#include <cmath>
#include <vector>

namespace reference {

namespace {

int SignOf(double v) { return (v > 0) - (v < 0); }

// The slope at an end point from the two segments next to it, kept to the sign of the nearer one
// and to three times its slope where the two segments turn different ways.
double EndTangent(double nearWidth, double farWidth, double nearSlope, double farSlope) {
    double tangent = ((2 * nearWidth + farWidth) * nearSlope - nearWidth * farSlope) / (nearWidth + farWidth);
    if (SignOf(tangent) != SignOf(nearSlope)) return 0;
    if (SignOf(nearSlope) != SignOf(farSlope) && std::fabs(tangent) > std::fabs(3 * nearSlope)) tangent = 3 * nearSlope;
    return tangent;
}

}  // namespace

ToneCurve MonotoneCurve(const CurvePoints &fixed) {
    const std::size_t n = fixed.count;
    std::vector<double> x(n), y(n), width(n - 1), slope(n - 1), tangent(n);
    for (std::size_t k = 0; k < n; ++k) {
        x[k] = fixed.points[k].input;
        y[k] = fixed.points[k].output;
    }
    for (std::size_t k = 0; k + 1 < n; ++k) {
        width[k] = x[k + 1] - x[k];
        slope[k] = (y[k + 1] - y[k]) / width[k];
    }
    if (n == 2) {
        tangent[0] = tangent[1] = slope[0];
    } else {
        // Inside: the weighted harmonic mean of the two slopes, or flat where they differ in sign
        // or one of them is flat.
        for (std::size_t k = 1; k + 1 < n; ++k) {
            if (SignOf(slope[k - 1]) * SignOf(slope[k]) <= 0) continue;
            const double before = width[k - 1], after = width[k];
            tangent[k] = 3 * (before + after) / ((2 * after + before) / slope[k - 1] + (after + 2 * before) / slope[k]);
        }
        tangent[0] = EndTangent(width[0], width[1], slope[0], slope[1]);
        tangent[n - 1] = EndTangent(width[n - 2], width[n - 3], slope[n - 2], slope[n - 3]);
    }

    ToneCurve curve{};
    for (int i = 0; i < static_cast<int>(kToneCurveEntries); ++i) {
        std::size_t k = 0;
        while (k + 2 < n && i > x[k + 1]) ++k;
        const double s = i - x[k], h = width[k];
        const double c2 = (3 * slope[k] - 2 * tangent[k] - tangent[k + 1]) / h;
        const double c3 = (tangent[k] + tangent[k + 1] - 2 * slope[k]) / (h * h);
        double value = y[k] + s * (tangent[k] + s * (c2 + s * c3));
        value = std::fmin(std::fmax(value, 0.0), 32767.0);
        curve[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::floor(value + 0.5));
    }
    for (std::size_t i = 1; i < kToneCurveEntries; ++i)
        if (curve[i] < curve[i - 1]) curve[i] = curve[i - 1];
    for (std::size_t p = 0; p < n; ++p) curve[static_cast<std::size_t>(fixed.points[p].input)] = fixed.points[p].output;
    return curve;
}

}  // namespace reference
